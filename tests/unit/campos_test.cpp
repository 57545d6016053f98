// SPDX-License-Identifier: MIT
// split and insert on the working buffer and the field table; Trocea, the
// other pages' splitter, on sentences of every length.
#include "nmea/campos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Zeroing the whole buffer first ends the text with a zero and removes what an earlier case left
// behind it. The copy has no bound of its own, so a text must be shorter than VARI_SIZE; the
// longest used here has 99 characters.
void PonVARI(const std::string &texto)
{
    std::memset(VARI, 0, sizeof VARI);
    std::memcpy(VARI, texto.data(), texto.size());
}

// split leaves alone the fields its text does not reach, so a test needs this to start from known
// contents.
void LimpiaCampos() { std::memset(datosgps, 0, sizeof datosgps); }

// Reads each field as a C string: what lies behind its terminator does not show, and a test of
// those bytes must look at datosgps itself.
std::vector<std::string> Campos()
{
    std::vector<std::string> v;
    for (const DATOSGPS &d : datosgps)
        v.push_back(d.cadena);
    return v;
}

// Pads the list with empty strings up to NUM_CAMPOS, so a case names just the fields that hold
// something: {"q"} stands for "q" and 21 empty ones.
std::vector<std::string> Esperado(std::vector<std::string> primeros)
{
    primeros.resize(NUM_CAMPOS);
    return primeros;
}

// A case gives `antes` when it needs fields already filled: after "a,b,c,d", the text "x,y"
// replaces two fields and "c" and "d" stay.
struct CasoSplit {
    std::vector<std::string> antes;   // texts split first, in order
    std::string texto;
    std::vector<std::string> campos;  // every field after the last split
};

TEST(Split, FillsFieldsAndKeepsWhatLaterTextsDoNotReach)
{
    const std::string largo(40, 'x');
    const std::string sesenta = std::string(60, ',');
    const CasoSplit casos[] = {
        {{}, "$GPGGA,123519.00,4807.0380,N", {"$GPGGA", "123519.00", "4807.0380", "N"}},
        {{}, "A,,B", {"A", "", "B"}},
        {{}, "A,", {"A", ""}},
        {{}, "sin separador", {"sin separador"}},
        {{"a,b,c,d"}, "", {"", "b", "c", "d"}},
        {{"a,b,c,d"}, "x,y", {"x", "y", "c", "d"}},
        // a field of more than 15 characters keeps its first 15
        {{}, "a," + largo + ",b", {"a", std::string(15, 'x'), "b"}},
        {{}, "123456789012345,1234567890123456", {"123456789012345", "123456789012345"}},
        // 21 separators fill all 22 fields; more are not stored
        {{}, "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21",
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15",
          "16", "17", "18", "19", "20", "21"}},
        {{}, "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22",
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15",
          "16", "17", "18", "19", "20", "21"}},
        {{}, "q" + sesenta, {"q"}},
    };
    for (const CasoSplit &c : casos) {
        // Cleared once a case and not between its splits, or the contents that a later text should
        // leave in place would be lost.
        LimpiaCampos();
        for (const std::string &t : c.antes) {
            PonVARI(t);
            split(',');
        }
        PonVARI(c.texto);
        split(',');
        EXPECT_EQ(Campos(), Esperado(c.campos)) << "text: \"" << c.texto << "\"";
        // split must only read VARI, because the text is compared again after the fields were
        // taken from it.
        EXPECT_EQ(std::string(VARI), c.texto.substr(0, VARI_SIZE - 1)) << "split changed VARI";
    }
}

TEST(Split, BytesBehindAFieldKeepOlderContents)
{
    LimpiaCampos();
    PonVARI("abcdef");
    split(',');
    PonVARI("xy");
    split(',');
    // "xy" and its terminator overwrite three bytes of "abcdef", so bytes 3 to 5 still hold "def":
    // split does not clear the rest of a field.
    EXPECT_STREQ(datosgps[0].cadena, "xy");
    EXPECT_EQ(std::string(datosgps[0].cadena + 3, 3), "def");
}

TEST(Split, OverlongInputStaysInsideEveryField)
{
    // Writes outside the arrays are caught by the sanitizer build; here every
    // field must stay terminated within its 16 bytes.
    const std::string textos[] = {
        std::string(99, 'z'),
        std::string(99, ','),
        "a,bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb,c,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,dddddddddddddddddddddd",
    };
    for (const std::string &t : textos) {
        LimpiaCampos();
        PonVARI(t);
        split(',');
        // strnlen gives CAMPO_SIZE when it finds no terminator, so the comparison fails on an
        // unterminated field without reading beyond it.
        for (const DATOSGPS &d : datosgps)
            EXPECT_LT(strnlen(d.cadena, CAMPO_SIZE), size_t(CAMPO_SIZE)) << t;
    }
    // The fields still hold the last text: its b's are cut to 15, and its d's come after more
    // separators than there are fields, so field 21 is empty.
    EXPECT_STREQ(datosgps[1].cadena, "bbbbbbbbbbbbbbb");
    EXPECT_STREQ(datosgps[21].cadena, "");
}

// The insertions are done in order, and each position counts in the text the earlier ones left:
// "123519" becomes "12:3519" and then, with 5, "12:35:19".
struct CasoInsert {
    std::string texto;
    std::vector<std::pair<int, char>> inserciones;
    std::string resultado;
};

TEST(Insert, PutsTheCharacterAtItsPosition)
{
    // A position on the terminator appends, as 3 does in "abc". One beyond it leaves the visible
    // text as it was, as 2 does in "1", and -1 and 100, outside the buffer, are ignored.
    const CasoInsert casos[] = {
        {"123519", {{2, ':'}}, "12:3519"},
        {"123519", {{2, ':'}, {5, ':'}}, "12:35:19"},
        {"1235", {{2, ':'}, {5, ':'}}, "12:35:"},
        {"1", {{2, ':'}}, "1"},
        {"", {{2, ':'}, {5, ':'}}, ""},
        {"abc", {{0, '>'}}, ">abc"},
        {"abc", {{3, '!'}}, "abc!"},
        {"4807.0380'N 01131.0000'E", {{2, ' '}, {16, ' '}}, "48 07.0380'N 011 31.0000'E"},
        {"abc", {{-1, '!'}, {100, '!'}}, "abc"},
    };
    for (const CasoInsert &c : casos) {
        PonVARI(c.texto);
        for (auto [n, caracter] : c.inserciones)
            insert(n, caracter);
        EXPECT_EQ(std::string(VARI), c.resultado) << "text: \"" << c.texto << "\"";
    }
}

TEST(Insert, MovesTheWholeBufferAndDropsTheLastByte)
{
    // remains behind the terminator move along with the text
    PonVARI("abc");
    VARI[4] = 'r';
    VARI[VARI_SIZE - 1] = 'L';
    VARI[VARI_SIZE - 2] = 'K';
    // Everything from position 1 on moves up one byte: 'r' goes from 4 to 5, 'K' from the last
    // byte but one to the last, and 'L' drops out.
    insert(1, '-');
    EXPECT_STREQ(VARI, "a-bc");
    EXPECT_EQ(VARI[5], 'r');
    EXPECT_EQ(VARI[VARI_SIZE - 1], 'K');

    // past the end of the text: the text stays, the remains shift
    PonVARI("1");
    VARI[3] = 'x';
    // The zero at index 1 stays in front of the new ':', so the string still reads "1" although
    // the bytes from 2 on have moved.
    insert(2, ':');
    EXPECT_STREQ(VARI, "1");
    EXPECT_EQ(VARI[2], ':');
    EXPECT_EQ(VARI[4], 'x');

    // at 99 only the last byte changes
    PonVARI("texto");
    char copia[VARI_SIZE];
    std::memcpy(copia, VARI, sizeof copia);
    insert(VARI_SIZE - 1, '#');
    EXPECT_EQ(std::memcmp(copia, VARI, VARI_SIZE - 1), 0);
    EXPECT_EQ(VARI[VARI_SIZE - 1], '#');
}

TEST(Insert, AFullBufferTakesAnInsertionAtEveryPosition)
{
    for (int n = 0; n < VARI_SIZE; n++) {
        // The buffer has no terminator here, so the checks look at single bytes and not at a
        // string.
        std::memset(VARI, 'v', sizeof VARI);
        VARI[0] = 'a';
        insert(n, 'i');
        EXPECT_EQ(VARI[n], 'i');
        EXPECT_EQ(VARI[0], n == 0 ? 'i' : 'a');
        // At the last position there is no following byte to look at.
        if (n < VARI_SIZE - 1) {
            EXPECT_EQ(VARI[n + 1], n == 0 ? 'a' : 'v');
        }
    }
}

TEST(CopiaTexto, CutsAtTheRoomGivenAndLeavesTheRest)
{
    char destino[8];
    std::memset(destino, 'r', sizeof destino);
    // The size counts the terminator: 8 bytes hold seven characters. The 'r' left at index 3 shows
    // that a short text is not padded with zeros up to the end.
    CopiaTexto(destino, "ab", sizeof destino);
    EXPECT_STREQ(destino, "ab");
    EXPECT_EQ(destino[3], 'r');
    CopiaTexto(destino, "0123456789", sizeof destino);
    EXPECT_STREQ(destino, "0123456");
}

struct CasoTrocea {
    std::string linea;
    int maximo;
    std::vector<std::string> campos;   // the fields it has, in order
};

TEST(Trocea, CountsTheFieldsUpToTheChecksumAndEmptiesTheRest)
{
    const CasoTrocea casos[] = {
        {"$GPGSA,A,3,,*30", 8, {"$GPGSA", "A", "3", "", ""}},
        {"$GPRMC,1,V", 8, {"$GPRMC", "1", "V"}},            // no checksum: up to the end
        {"$GPGGA,1,2*00,3", 8, {"$GPGGA", "1", "2"}},       // nothing after the '*'
        {"", 4, {""}},
        {",", 4, {"", ""}},
        {"*", 4, {""}},
        {"a,b,c,d,e", 3, {"a", "b", "c"}},                  // past the maximum: not read
        {"a,b,c", 3, {"a", "b", "c"}},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.linea + " / " + std::to_string(c.maximo));
        Trozo t[8];
        for (Trozo &x : t)
            x = {"basura", 6};
        int n = Trocea(c.linea.c_str(), t, c.maximo);
        ASSERT_EQ(n, int(c.campos.size()));
        for (int i = 0; i < n; i++)
            EXPECT_EQ(std::string(t[i].p, t[i].n), c.campos[i]) << i;
        for (int i = n; i < c.maximo; i++)
            EXPECT_EQ(t[i].n, 0) << i;   // a field not sent reads as one sent empty
        for (int i = c.maximo; i < 8; i++)
            EXPECT_EQ(std::string(t[i].p, t[i].n), "basura") << i;   // nothing past the maximum
        for (int i = 0; i < c.maximo; i++) {   // every field lies within the line
            EXPECT_GE(t[i].p, c.linea.c_str());
            EXPECT_LE(t[i].p + t[i].n, c.linea.c_str() + c.linea.size());
        }
    }
}

}  // namespace
