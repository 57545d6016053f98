// SPDX-License-Identifier: MIT
// The GGA handler on a real display surface: what each value box and the
// lamp show, what is left in VARI, what is logged and printed.
#include "entorno.h"
#include "nmea/campos.h"
#include "paginas/compo.h"
#include "paginas/gga.h"
#include "paginas/grafi.h"
#include "paginas/pantalla.h"
#include "salidas/registro.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Feeds NMEA lines to ProcesoEntradas and checks the outcome on the screen surface, in VARI, on
// standard output and in the log file. Each test starts from zeroed buffers, a fresh repaint and a
// log opened in a temporary directory. Maneja puts a line in VARI and runs the handler, which for
// a GGA leaves the coordinate text in that same buffer. almacen works as a one-shot request: a
// test raises it, and the next GGA logs and prints its position and lowers it. Parsed fields stay
// in datosgps between sentences, so the order of calls within a test matters.
const char *const COMPLETA = "$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69";

class Handler : public ::testing::Test {
protected:
    void SetUp() override
    {
        ArrancaPantalla();
        LlenaTablas();
        std::memset(VARI, 0, sizeof VARI);
        // A field missing from a sentence keeps its old value, so leftovers from an earlier test
        // would show up in the boxes.
        std::memset(datosgps, 0, sizeof datosgps);
        RepintarPantalla();
        almacen = 0;
        // Taken before the chdir below, because TearDown needs it to leave the temporary directory
        // again.
        ASSERT_EQ(getcwd(antes, sizeof antes), antes);
        dir = DirectorioTemporal();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // The log is created in the current directory, so opening it has to follow the chdir for
        // Registro to find it under dir.
        Salida(AbreRegistro);
        // Measured right after opening, so that Registros returns only what the handler appended.
        cabecera = Registro().size();
    }
    void TearDown() override
    {
        CierraRegistro();
        ComoAlArrancar();   // the fixes light the lamp
        ASSERT_EQ(chdir(antes), 0);
    }
    // Hands one line to the handler as the line assembly does; returns what it printed.
    std::string Maneja(const std::string &linea)
    {
        // VARI has to be refilled before every run, since a GGA replaces the sentence there with
        // its coordinates.
        CopiaTexto(VARI, linea.c_str(), VARI_SIZE);
        return Salida(ProcesoEntradas);
    }
    std::string Registro() { return LeeFichero(dir + "/" + REGISTRO); }
    std::string Registros() { return Registro().substr(cabecera); }
    bool Encendida()
    {
        // One pixel, 12 right and 12 down from the lamp's corner at (470, 277), stands for the
        // whole lamp; it is compared with the same offset inside the lit cell.
        Rgb bombilla = Pixel(screen, 470 + 12, 277 + 12);
        // Stored state and screen must agree. A mismatch is reported without ending the test, and
        // the caller still gets what the screen shows.
        EXPECT_EQ(nluz[LUZ_GPS].estado != 0,
                  bombilla == Pixel(dots, CELDA_LUZ3.x + 12, CELDA_LUZ3.y + 12));
        return bombilla == Pixel(dots, CELDA_LUZ3.x + 12, CELDA_LUZ3.y + 12);
    }
    char antes[4096];
    std::string dir;
    size_t cabecera = 0;
};

struct Pantalla {
    const char *cajas[8];   // value boxes 0 to 7
    bool luz;
};

void EsperaPantalla(const Pantalla &p, const std::string &linea)
{
    for (int caja = 0; caja < 8; caja++)
        EXPECT_TRUE(CajaMuestra(caja, p.cajas[caja])) << "after " << linea;
    // Stricter than Encendida, which takes any nonzero state as lit: here it must be exactly 1.
    EXPECT_EQ(nluz[LUZ_GPS].estado, p.luz ? 1 : 0) << "after " << linea;
}

struct CasoGGA {
    const char *linea;
    Pantalla pantalla;
    const char *vari;
    const char *registro;   // the log line with the store flag set
};

TEST_F(Handler, SentencesFillEveryBox)
{
    // Box 0 gets characters 0 to 41 and box 6 those from 43 on, so character 42 appears in
    // neither. In COMPLETA that is the quality digit 1, hence box 6 starts at ",08"; in the second
    // sentence it is the 0 of "0.9", leaving ".9". The time is cut into pairs: "1235" gives
    // "12:35:", while an empty time gives no colons at all.
    const CasoGGA casos[] = {
        {COMPLETA,
         {{"$GPGGA,123519.00,4807.0380,N,01131.0000,E,", "12:35:19", "545.4", "4807.0380",
           "01131.0000", "08", ",08,0.9,545.4,M,46.9,M,,*69", "48 07.0380'N 011 31.0000'E"},
          true},
         "48 07.0380'N 011 31.0000'E", "12:35:19  48 07.0380'N 011 31.0000'E\n"},
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
         {{"$GPGGA,123519,4807.038,N,01131.000,E,1,08,", "12:35:19", "545.4", "4807.038",
           "01131.000", "08", ".9,545.4,M,46.9,M,,*47", "48 07.038'N 011 31.000'E"},
          true},
         "48 07.038'N 011 31.000'E", "12:35:19  48 07.038'N 011 31.000'E\n"},
        {"$GPGGA,123519.00,4807.03801,N,01131.00002,E,2,08,0.9,545.4,M,46.9,M,,*69",
         {{"$GPGGA,123519.00,4807.03801,N,01131.00002,", "12:35:19", "545.4", "4807.03801",
           "01131.00002", "08", ",2,08,0.9,545.4,M,46.9,M,,*69", "48 07.03801'N 011 31.00002'E"},
          true},
         "48 07.03801'N 011 31.00002'E", "12:35:19  48 07.03801'N 011 31.00002'E\n"},
        {"$GPGGA,094104.00,3351.1234,S,07012.5678,W,6,07,1.2,655.3,M,51.2,M,,*75",
         {{"$GPGGA,094104.00,3351.1234,S,07012.5678,W,", "09:41:04", "655.3", "3351.1234",
           "07012.5678", "07", ",07,1.2,655.3,M,51.2,M,,*75", "33 51.1234'S 070 12.5678'W"},
          true},
         "33 51.1234'S 070 12.5678'W", "09:41:04  33 51.1234'S 070 12.5678'W\n"},
        {"$GPGGA,123521.00,,,,,0,00,99.99,,,,,,*60",
         {{"$GPGGA,123521.00,,,,,0,00,99.99,,,,,,*60", "12:35:21", "", "", "", "00", "", "'  '"},
          false},
         "'  '", "12:35:21  '  '\n"},
        {"$GPGGA,1235,4807.0380,N,01131.0000,E,,08,0.9,545.4,M,46.9,M,,*69",
         {{"$GPGGA,1235,4807.0380,N,01131.0000,E,,08,0", "12:35:", "545.4", "4807.0380",
           "01131.0000", "08", "9,545.4,M,46.9,M,,*69", "48 07.0380'N 011 31.0000'E"},
          true},
         "48 07.0380'N 011 31.0000'E", "12:35:  48 07.0380'N 011 31.0000'E\n"},
        {"$GPGGA,,4807.0380,N,01131.0000,E,0,08,0.9,545.4,M,46.9,M,,*69",
         {{"$GPGGA,,4807.0380,N,01131.0000,E,0,08,0.9,", "", "545.4", "4807.0380", "01131.0000",
           "08", "45.4,M,46.9,M,,*69", "48 07.0380'N 011 31.0000'E"},
          false},
         "48 07.0380'N 011 31.0000'E", "  48 07.0380'N 011 31.0000'E\n"},
        // any sixth character: still taken for GGA
        {"$GPGGX,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
         {{"$GPGGX,123519,4807.038,N,01131.000,E,1,08,", "12:35:19", "545.4", "4807.038",
           "01131.000", "08", ".9,545.4,M,46.9,M,,*47", "48 07.038'N 011 31.000'E"},
          true},
         "48 07.038'N 011 31.000'E", "12:35:19  48 07.038'N 011 31.000'E\n"},
    };
    for (const CasoGGA &c : casos) {
        // Makes the cases independent of their order, as no field can be inherited from the
        // previous sentence.
        std::memset(datosgps, 0, sizeof datosgps);
        // The log keeps growing through the loop, so only the part after this point belongs to the
        // current case.
        size_t antes_registro = Registro().size();
        // Must be raised again for each case, because the handler lowers it after every GGA it
        // stores.
        almacen = 1;
        std::string salida = Maneja(c.linea);
        EsperaPantalla(c.pantalla, c.linea);
        EXPECT_EQ(Encendida(), c.pantalla.luz) << c.linea;
        EXPECT_STREQ(VARI, c.vari) << c.linea;
        EXPECT_EQ(almacen, 0) << c.linea;
        // Standard output gets the coordinates alone; only the log line has the time and two
        // spaces in front.
        EXPECT_EQ(salida, std::string(c.vari) + "\n") << c.linea;
        EXPECT_EQ(Registro().substr(antes_registro), c.registro) << c.linea;
    }
}

// Only a leading '0' turns the lamp off: "05" counts as no fix, while an empty quality lights it.
// The cases go from lit to dark and back, so a lamp that merely kept its state would fail.
TEST_F(Handler, QualityDigitDecidesTheLamp)
{
    const struct {
        const char *calidad;
        bool luz;
    } casos[] = {{"", true}, {"0", false}, {"1", true}, {"2", true}, {"6", true}, {"05", false}};
    for (auto &c : casos) {
        std::string linea = std::string("$GPGGA,123519,4807.038,N,01131.000,E,") + c.calidad +
                            ",08,0.9,545.4,M,46.9,M,,*47";
        Maneja(linea);
        EXPECT_EQ(Encendida(), c.luz) << linea;
    }
}

TEST_F(Handler, CoordinatesKeepEveryDecimalOfTheMinutes)
{
    // The degrees end two digits before the decimal point: "807.038" splits as "8 07.038" and
    // "131.5" as "1 31.5". Without two minute digits behind at least one degree digit, a space
    // goes in at a fixed position of the joined text. "07.5" thus becomes "07 .5", and "01131"
    // after "48 07.0380'N " is split at position 16 into "011 31". With "4807" and "01131" the
    // text is only 15 characters long, so position 16 is never reached and "01131" stays whole.
    const struct {
        const char *latitud, *ns, *longitud, *ew;
        const char *texto;   // box 7, the log's coordinates and standard output
    } casos[] = {
        // degrees and minutes apart, whatever the number of decimals
        {"4807.0380", "N", "01131.0000", "E", "48 07.0380'N 011 31.0000'E"},
        {"4527.458", "S", "16709.165", "E", "45 27.458'S 167 09.165'E"},
        {"4624.27688", "N", "11701.24371", "W", "46 24.27688'N 117 01.24371'W"},
        {"2037.760123", "N", "08704.073731", "W", "20 37.760123'N 087 04.073731'W"},
        {"4807.0", "N", "01131.0", "E", "48 07.0'N 011 31.0'E"},
        {"4807.", "N", "01131.", "E", "48 07.'N 011 31.'E"},
        {"807.038", "N", "1131.000", "E", "8 07.038'N 11 31.000'E"},
        // one coordinate of each form and an empty hemisphere
        {"4527.458", "S", "16709.1650", "E", "45 27.458'S 167 09.1650'E"},
        {"4807.0380", "", "01131.0000", "E", "48 07.0380' 011 31.0000'E"},
        // the longest fields there are: 15 characters each
        {"4807.0380123456", "NNNNNNNNNNNNNNN", "01131.000012345", "EEEEEEEEEEEEEEE",
         "48 07.0380123456'NNNNNNNNNNNNNNN 011 31.000012345'EEEEEEEEEEEEEEE"},
        // no minutes to find: the spaces at positions 2 and 16, as ever
        {"", "", "", "", "'  '"},
        {"4807", "N", "01131", "E", "48 07'N 01131'E"},
        {"4807.0380", "N", "01131", "E", "48 07.0380'N 011 31'E"},
        {"07.5", "N", "131.5", "E", "07 .5'N 1 31.5'E"},
        {"", "", "01131.0000", "E", "'  011 31.0000'E"},
    };
    for (const auto &c : casos) {
        std::string linea = std::string("$GPGGA,123519.00,") + c.latitud + "," + c.ns + "," +
                            c.longitud + "," + c.ew + ",1,08,0.9,545.4,M,46.9,M,,*69";
        size_t antes_registro = Registro().size();
        almacen = 1;
        EXPECT_EQ(Maneja(linea), std::string(c.texto) + "\n") << linea;
        EXPECT_STREQ(VARI, c.texto) << linea;
        EXPECT_TRUE(CajaMuestra(CAJA_COORDENADAS, c.texto)) << linea;
        EXPECT_EQ(Registro().substr(antes_registro), std::string("12:35:19  ") + c.texto + "\n")
            << linea;
    }
}

TEST_F(Handler, WithTheFlagDownNothingIsLoggedOrPrinted)
{
    almacen = 1;
    EXPECT_EQ(Maneja(COMPLETA), "48 07.0380'N 011 31.0000'E\n");
    // The first sentence used up the flag, so this one must leave output and log alone yet still
    // update the boxes.
    EXPECT_EQ(Maneja("$GPGGA,123520.00,4807.0390,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69"), "");
    EXPECT_EQ(Registros(), "12:35:19  48 07.0380'N 011 31.0000'E\n");
    EXPECT_TRUE(CajaMuestra(CAJA_HORA, "12:35:20"));
}

// The second sentence stops after the longitude hemisphere, so altitude, satellites and the
// quality behind the lamp come from COMPLETA. Its checksum has no comma before it and becomes part
// of the last field, which is why the coordinates end in "E*68".
TEST_F(Handler, AShortSentenceKeepsFieldsOfTheLongerOneBefore)
{
    Maneja(COMPLETA);
    Maneja("$GPGGA,123522.00,4807.0380,N,01131.0000,E*68");
    EsperaPantalla({{"$GPGGA,123522.00,4807.0380,N,01131.0000,E*", "12:35:22", "545.4", "4807.0380",
                     "01131.0000", "08", "8", "48 07.0380'N 011 31.0000'E*68"},
                    true},
                   "the cut sentence");
}

TEST_F(Handler, ExactlyFortyThreeCharactersLoseTheLastOne)
{
    // Character 42 is the final 1, which neither box shows, and box 6 would start at index 43,
    // exactly on the terminator.
    const std::string linea = "$GPGGA,123519.00,4807.0380,N,01131.0000,E,1";
    ASSERT_EQ(linea.size(), 43u);
    Maneja(COMPLETA);
    Maneja(linea);
    EXPECT_TRUE(CajaMuestra(CAJA_CADENA, linea.substr(0, 42).c_str()));
    EXPECT_TRUE(CajaMuestra(CAJA_CADENA2, ""));
}

TEST_F(Handler, ASentenceTooShortForBoxSixLeavesItBlank)
{
    // remains of an earlier, longer text lie behind the terminator
    Maneja(COMPLETA);
    // This line has 40 characters, so index 43 lies beyond its terminator; reading from there
    // without checking the length could show old text.
    Maneja("$GPGGA,123521.00,,,,,0,00,99.99,,,,,,*60");
    EXPECT_TRUE(CajaMuestra(CAJA_CADENA2, ""));
}

TEST_F(Handler, OtherLinesOnlyRepaintTheLamps)
{
    almacen = 1;
    Maneja(COMPLETA);
    // The GGA above lowered the flag; raising it again shows that the lines below neither use it
    // up nor cause a log entry.
    almacen = 1;
    DATOSGPS campos[NUM_CAMPOS];
    std::memcpy(campos, datosgps, sizeof campos);
    // Reference picture with the lamp lit, compared with the whole screen after each line.
    SDL_Surface *antes_pantalla = SDL_ConvertSurface(screen, screen->format, SDL_SWSURFACE);
    // The second line is a GGA with another talker and quality 0: had it been handled, the lamp
    // would go out and the boxes change. The last two are too short to hold a full sentence name.
    const char *lineas[] = {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
                            "$GNGGA,123519.00,4807.0380,N,01131.0000,E,0,08,0.9,545.4,M,46.9,M,,*69",
                            "", "$GPG"};
    for (const char *l : lineas) {
        // take the lamp off the screen so that its repaint shows
        SDL_Rect lampara = {470, 277, 89, 25};
        SDL_BlitSurface(background, &lampara, screen, &lampara);
        // Confirms that the lamp is really gone; otherwise the final comparison would pass even if
        // nothing had been repainted.
        ASSERT_GT(PixelesDistintos(screen, 470, 277, 89, 25, antes_pantalla, 470, 277), 0);
        EXPECT_EQ(Maneja(l), "") << l;
        EXPECT_EQ(std::memcmp(campos, datosgps, sizeof campos), 0) << l;
        EXPECT_STREQ(VARI, l);
        EXPECT_EQ(almacen, 1);
        EXPECT_EQ(nluz[LUZ_GPS].estado, 1);
        // Covers the whole surface, so the lamp must be back and no box may have been touched.
        EXPECT_EQ(PixelesDistintos(screen, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, antes_pantalla, 0, 0), 0)
            << l;
    }
    SDL_FreeSurface(antes_pantalla);
    EXPECT_EQ(Registros(), "12:35:19  48 07.0380'N 011 31.0000'E\n");
}

// Field text must never serve as a printf format: %s would read and %n would write through
// arguments that were not passed.
TEST_F(Handler, FormatCharactersInASentenceAreShownAsText)
{
    almacen = 1;
    std::string salida = Maneja("$GPGGA,%s%n%x,%s%n,%d,%n%n%n,E,1,08,0.9,%s,M,46.9,M,,*69");
    EXPECT_EQ(salida, std::string(VARI) + "\n");
    // With no decimal point in either coordinate, the fixed positions apply: one space after "%s"
    // at position 2 and one at position 16, just before the E.
    EXPECT_STREQ(VARI, "%s %n'%d %n%n%n' E");
    EXPECT_TRUE(CajaMuestra(CAJA_HORA, "%s:%n:%x"));
    EXPECT_TRUE(CajaMuestra(CAJA_ALTITUD, "%s"));
}

}  // namespace
