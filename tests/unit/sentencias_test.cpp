// SPDX-License-Identifier: MIT
// The sentences page's state, fed byte by byte through the real scanner.
#include "entorno.h"
#include "estado/sentencias.h"
#include "nmea/escaner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// "$body*hh" with its checksum, CR LF ended.
std::string Nmea(const std::string &cuerpo)
{
    return ConSuma(cuerpo) + "\r\n";
}

// The scanner and the page keep their state between calls, so both are reset together; otherwise a
// sentence left half read by one case would run into the next.
void Empieza()
{
    ReiniciaEscaner();
    EmpiezaSentencias();
}

// Feeds the bytes at tick `ahora`, each with the scanner's verdict.
void Alimenta(const std::string &bytes, uint32_t ahora = 0)
{
    // The scanner sees a byte once, and its verdict goes to the page along with that same byte, so
    // the two stay in step.
    for (char c : bytes)
        SentenciasByte(c, Escanea(c), ahora);
}

// Holds its own copy of a row, so rows compare by value and outlast later changes to the page.
// Bytes is nonzero only in the expected rows for binary data.
struct Fila {
    MarcaLinea marca;
    std::string texto;
    unsigned long bytes;
    bool operator==(const Fila &o) const
    {
        return marca == o.marca && texto == o.texto && bytes == o.bytes;
    }
};

// Lets a failed comparison print a row's fields in readable form instead of its raw bytes.
std::ostream &operator<<(std::ostream &os, const Fila &f)
{
    // Indexed by the mark's numeric value, so the names must stay in the order of the MarcaLinea
    // enumerators; a new mark needs its name here too.
    const char *marcas[] = {"BUENA", "MAL", "SIN_SUMA", "BINARIA"};
    return os << "{" << marcas[f.marca] << ", \"" << f.texto << "\", " << f.bytes << "}";
}

std::vector<Fila> Filas()
{
    std::vector<Fila> filas;
    for (int i = 0; i < NumLineasVistas(); i++) {
        const LineaVista &l = LineaVistaN(i);
        filas.push_back({l.marca, l.texto, l.bytes});
    }
    return filas;
}

const std::string GGA = Nmea("GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,");
// The page keeps a line without its ending, so the expected text drops the two bytes of CR LF. GGA
// must be defined first, as these constants are initialised in order.
const std::string GGA_TEXTO = GGA.substr(0, GGA.size() - 2);
const std::string RMC = Nmea("GNRMC,204221.00,A,4624.27601,N,11701.24518,W,0.045,,240324,,,A");
const std::string RMC_TEXTO = RMC.substr(0, RMC.size() - 2);
// The s suffix keeps the zero bytes: as a plain C string this would end after four bytes instead
// of eight.
const std::string UBX = "\xb5\x62\x01\x07\x00\x00\x08\x19"s;   // a UBX NAV-PVT poll, 8 bytes

struct CasoFilas {
    const char *nombre;
    std::string bytes;
    std::vector<Fila> filas;
};

// Rows pair a byte stream with what the page should list, oldest first. CR and LF never add to a
// binary count: "$GP" plus CR LF is 3 bytes. Binary runs with no sentence between them merge, so
// two UBX messages in a row make one row of 16.
TEST(SentencesPage, EachLineIsKeptWithItsMark)
{
    const CasoFilas casos[] = {
        {"good checksum", GGA, {{LINEA_BUENA, GGA_TEXTO, 0}}},
        {"bad checksum", "$GPGGA,1*00\r\n", {{LINEA_MAL, "$GPGGA,1*00", 0}}},
        {"no checksum", "$GPGGA,1\r\n", {{LINEA_SIN_SUMA, "$GPGGA,1", 0}}},
        {"no checksum, LF only", "$GPRMC,1\n", {{LINEA_SIN_SUMA, "$GPRMC,1", 0}}},
        {"star but no digits", "$GPGGA,1*\r\n", {{LINEA_MAL, "$GPGGA,1*", 0}}},
        {"AIS", "!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26\r\n",
         {{LINEA_BUENA, "!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26", 0}}},
        {"binary before a sentence is one row", UBX + GGA,
         {{LINEA_BINARIA, "", 8}, {LINEA_BUENA, GGA_TEXTO, 0}}},
        {"binary runs between sentences", RMC + UBX + UBX + GGA + UBX,
         {{LINEA_BUENA, RMC_TEXTO, 0}, {LINEA_BINARIA, "", 16}, {LINEA_BUENA, GGA_TEXTO, 0},
          {LINEA_BINARIA, "", 8}}},
        {"binary breaks a sentence", "$GPGSV,3,1" + UBX + "\r\n",
         {{LINEA_MAL, "$GPGSV,3,1", 0}, {LINEA_BINARIA, "", 8}}},
        {"a new start cuts a sentence", "$GPGSV,1" + GGA,
         {{LINEA_MAL, "$GPGSV,1", 0}, {LINEA_BUENA, GGA_TEXTO, 0}}},
        {"a start in binary data is binary", "\xb5$\x01!\x02$GP" + UBX + GGA,
         {{LINEA_BINARIA, "", 8 + 8}, {LINEA_BUENA, GGA_TEXTO, 0}}},
        {"a header cut short at the line's end is noise", "$GP\r\n",
         {{LINEA_BINARIA, "", 3}}},
        {"text after the checksum is outside", "$GPGGA,1*00 xy\r\n",
         {{LINEA_MAL, "$GPGGA,1*00", 0}, {LINEA_BINARIA, "", 3}}},
        {"empty lines show nothing", "\r\n\n\r\n", {}},
    };
    for (const CasoFilas &c : casos) {
        Empieza();
        Alimenta(c.bytes);
        EXPECT_EQ(Filas(), c.filas) << c.nombre;
    }
}

TEST(SentencesPage, KeepsTheLastTwelveNewestLastAndCutsLongOnes)
{
    Empieza();
    for (int i = 0; i < 20; i++)
        Alimenta(Nmea("GPTXT," + std::to_string(i)));
    ASSERT_EQ(NumLineasVistas(), SENTENCIAS_LINEAS);
    // Twenty sentences numbered 0 to 19 went in and twelve rows remain, so row 0 holds number 8
    // and row 11 holds number 19.
    for (int i = 0; i < SENTENCIAS_LINEAS; i++) {
        std::string esperada = Nmea("GPTXT," + std::to_string(8 + i));
        EXPECT_EQ(LineaVistaN(i).texto, esperada.substr(0, esperada.size() - 2)) << i;
    }
    const std::string largo = "$GPTXT," + std::string(200, 'x') + "\r\n";
    Alimenta(largo);
    const LineaVista &ultima = LineaVistaN(SENTENCIAS_LINEAS - 1);
    EXPECT_EQ(ultima.marca, LINEA_SIN_SUMA);
    // The kept text is the start of the line, one byte shorter than TEXTO_LINEA_SIZE to leave room
    // for the terminator. Cutting it does not change the mark.
    EXPECT_EQ(std::string(ultima.texto), largo.substr(0, TEXTO_LINEA_SIZE - 1));
}

// Unlike a sentence cut by a new start or by binary data, which stays as a bad row, one dropped
// through CortaSentencia leaves no row and no type. The scanner is reset as well, so the next
// bytes are read from a clean start.
TEST(SentencesPage, APartialSentenceDroppedIsNeitherKeptNorCounted)
{
    Empieza();
    Alimenta("$GPGGA,12351");
    CortaSentencia();
    ReiniciaEscaner();
    Alimenta(RMC);
    EXPECT_EQ(Filas(), (std::vector<Fila>{{LINEA_BUENA, RMC_TEXTO, 0}}));
    ASSERT_EQ(NumTiposVistos(), 1);
    EXPECT_STREQ(TipoVistoN(0).nombre, "$GNRMC");
}

struct Tipo {
    std::string nombre;
    unsigned long cuenta, fallos;
    bool operator==(const Tipo &o) const
    {
        return nombre == o.nombre && cuenta == o.cuenta && fallos == o.fallos;
    }
};

std::ostream &operator<<(std::ostream &os, const Tipo &t)
{
    return os << "{" << t.nombre << ", " << t.cuenta << ", " << t.fallos << "}";
}

std::vector<Tipo> Tipos()
{
    std::vector<Tipo> tipos;
    for (int i = 0; i < NumTiposVistos(); i++) {
        const TipoVisto &t = TipoVistoN(i);
        tipos.push_back({t.nombre, t.cuenta, t.fallos});
    }
    return tipos;
}

// A sentence that fails still counts for its type: $GNRMC has two good and one bad, giving 3 and
// 1, and the $GPGSV cut by binary gives 1 and 1.
TEST(SentencesPage, CountsEachTypeInTheOrderFirstSeen)
{
    Empieza();
    Alimenta(RMC + GGA + "$GNRMC,1*00\r\n" + "$PUBX,00,1\r\n" + GGA + "$GPGSV,3" + UBX + RMC);
    EXPECT_EQ(Tipos(), (std::vector<Tipo>{
                           {"$GNRMC", 3, 1}, {"$GPGGA", 2, 0}, {"$PUBX", 1, 0}, {"$GPGSV", 1, 1}}));
    EXPECT_EQ(Totales().fallos, 2u);
    EXPECT_EQ(Totales().fuera, UBX.size());
    // The types add up to seven sentences, but the stream holds six line ends, because the cut
    // $GPGSV has none.
    EXPECT_EQ(Totales().lineas, 6u);
}

TEST(SentencesPage, TypesPastTheTwentyFourthGoToOtros)
{
    Empieza();
    for (int i = 0; i < 30; i++) {
        char cuerpo[16];
        std::snprintf(cuerpo, sizeof cuerpo, "GPX%02d,1", i);
        Alimenta(Nmea(cuerpo));
        // Numbers 28 and 29 are sent a second time with a wrong checksum, to show that failures
        // are also gathered under otros.
        if (i >= 28)
            Alimenta("$" + std::string(cuerpo) + "*00\r\n");
    }
    // The table is full by now, but a type that already has its own entry goes on counting there.
    Alimenta(Nmea("GPX03,2"));
    std::vector<Tipo> tipos = Tipos();
    // Stops the test on a wrong size, since the indexes below would otherwise run past the end of
    // the vector.
    ASSERT_EQ(tipos.size(), size_t(SENTENCIAS_TIPOS + 1));
    EXPECT_EQ(tipos[0], (Tipo{"$GPX00", 1, 0}));
    EXPECT_EQ(tipos[3], (Tipo{"$GPX03", 2, 0}));
    EXPECT_EQ(tipos[SENTENCIAS_TIPOS - 1], (Tipo{"$GPX23", 1, 0}));
    // Types 24 to 29 bring six good sentences and two bad ones, hence 8 and 2.
    EXPECT_EQ(tipos[SENTENCIAS_TIPOS], (Tipo{NOMBRE_OTROS, 8, 2}));
}

struct CasoRitmo {
    const char *nombre;
    std::vector<uint32_t> ticks;   // one sentence at each
    uint32_t ahora;
    double ritmo;                  // sentences per second
};

// The rate is the count over the ten whole seconds before the current one, divided by ten. A
// sentence at 3200 belongs to second 3: it counts from 4000 to 13999, when the window is seconds 3
// to 12, and is gone at 14000. For 5 Hz at 15000 the window is seconds 5 to 14, which hold 25
// sentences, so 2.5.
TEST(SentencesPage, RatesCountTheLastTenWholeSecondsAndAge)
{
    std::vector<uint32_t> cadaSegundo;   // 1 Hz from 0.5 s to 29.5 s
    for (uint32_t t = 500; t < 30000; t += 1000)
        cadaSegundo.push_back(t);
    std::vector<uint32_t> cincoHz;       // 5 Hz during the first 10 s
    for (uint32_t t = 0; t < 10000; t += 200)
        cincoHz.push_back(t);
    const CasoRitmo casos[] = {
        {"nothing yet", {}, 5000, 0.0},
        {"1 Hz, steady", cadaSegundo, 30100, 1.0},
        {"the second under way is not counted", {3200}, 3900, 0.0},
        {"counted once it is over", {3200}, 4000, 0.1},
        {"still counted ten seconds on", {3200}, 13999, 0.1},
        {"aged out after ten seconds", {3200}, 14000, 0.0},
        {"5 Hz, steady", cincoHz, 10000, 5.0},
        {"5 Hz, half aged out", cincoHz, 15000, 2.5},
        {"5 Hz, all aged out", cincoHz, 20000, 0.0},
        {"long silence, slots reused", {500, 11500, 22500}, 23000, 0.1},
    };
    for (const CasoRitmo &c : casos) {
        Empieza();
        for (uint32_t t : c.ticks)
            Alimenta(GGA, t);
        // With no sentences there is no type 0 to ask about, so the rate is taken as zero.
        double ritmo = NumTiposVistos() > 0 ? RitmoTipo(0, c.ahora) : 0.0;
        EXPECT_DOUBLE_EQ(ritmo, c.ritmo) << c.nombre;
        // Only GGA is fed, so the byte rate is the sentence rate times its full length, CR LF
        // included.
        EXPECT_DOUBLE_EQ(RitmoBytes(c.ahora), c.ritmo * double(GGA.size())) << c.nombre;
    }
}

TEST(SentencesPage, RatesArePerTypeAndOtrosHasOne)
{
    Empieza();
    for (uint32_t s = 0; s < 10; s++) {
        Alimenta(GGA, s * 1000);
        Alimenta(RMC, s * 1000 + 100);
        Alimenta(RMC, s * 1000 + 600);
    }
    EXPECT_DOUBLE_EQ(RitmoTipo(0, 10000), 1.0);
    EXPECT_DOUBLE_EQ(RitmoTipo(1, 10000), 2.0);
    // GGA and RMC already hold two of the 24 entries, so 22 of these 25 new types get their own
    // and three share otros: 3 in ten seconds is 0.3.
    for (int i = 0; i < SENTENCIAS_TIPOS + 1; i++)
        Alimenta(Nmea("GPX" + std::to_string(i) + ",1"), 10500);
    EXPECT_DOUBLE_EQ(RitmoTipo(SENTENCIAS_TIPOS, 11000), 0.3);   // three types in otros
}

// The page needs redrawing when bytes have arrived since it was shown, or when a new second has
// moved counted bytes into or out of the rate window.
TEST(SentencesPage, ChangedWhenBytesCameOrTheirRatesAge)
{
    Empieza();
    EXPECT_TRUE(SentenciasCambiadas(0));   // never shown yet
    SentenciasMostradas(100);
    EXPECT_FALSE(SentenciasCambiadas(5000)) << "no bytes: nothing ages";
    // A lone CR makes no row, yet it is a byte received, so the byte rate changes and the page
    // with it.
    Alimenta("\r", 5100);
    EXPECT_TRUE(SentenciasCambiadas(5100));
    SentenciasMostradas(5100);
    EXPECT_FALSE(SentenciasCambiadas(5999));
    const struct {
        uint32_t ahora;
        bool cambia;
    } casos[] = {
        {6000, true},     // second 5 enters the window
        {6500, false},    // the same second as shown
        {15000, true},    // still in the window
        {16000, true},    // it leaves the window
        {17000, false},   // nothing left to age
        {40000, false},
    };
    for (const auto &c : casos) {
        EXPECT_EQ(SentenciasCambiadas(c.ahora), c.cambia) << c.ahora;
        // Marked as shown after the check, so the next case is judged against this tick; the order
        // of the cases therefore matters.
        SentenciasMostradas(c.ahora);
    }
}

}  // namespace
