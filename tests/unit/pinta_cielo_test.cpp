// SPDX-License-Identifier: MIT
// The satellites page's painters on a real display surface: a disc on the
// sky and a slot's bar at the exact pixels, used and unused, and the
// readouts drawn as the main page draws its value boxes.
#include "entorno.h"
#include "estado/cielo.h"
#include "fuentes/puerto.h"
#include "paginas/compo.h"
#include "paginas/grafi.h"
#include "paginas/pantalla.h"
#include "paginas/pinta_cielo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

const Rgb FONDO = {200, 0, 200};   // a colour no picture uses
const Rgb BLANCO = {255, 255, 255};

// "$body*hh" with its checksum.
std::string S(const std::string &cuerpo) { return ConSuma(cuerpo); }

// Hands the lines to a fresh state at tick 0.
void Alimenta(const std::vector<std::string> &lineas)
{
    ReiniciaCielo();
    for (const std::string &l : lineas)
        NotaCielo(l.c_str(), 0);
}

// A copy of the screen, to be freed.
SDL_Surface *Copia() { return SDL_ConvertSurface(screen, screen->format, SDL_SWSURFACE); }

// Pixels in which `a` and `b` differ outside the rectangle `dentro`.
int DistintosFuera(SDL_Surface *a, SDL_Surface *b, Zona dentro)
{
    int distintos = 0;
    for (int y = 0; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            bool en = x >= dentro.x && x < dentro.x + dentro.w && y >= dentro.y && y < dentro.y + dentro.h;
            distintos += !en && !(Pixel(a, x, y) == Pixel(b, x, y));
        }
    return distintos;
}

class SkyPainters : public ::testing::Test {
protected:
    void SetUp() override
    {
        ArrancaPantalla();
        LlenaTablas();
        static char ruta[] = "/dev/ttyACM0";
        MODEMDEVICE = ruta;   // another test may have left it pointing at its own array
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, FONDO.r, FONDO.g, FONDO.b));
    }
};

Rgb Color(Sistema s)
{
    return {COLOR_SISTEMA[s].r, COLOR_SISTEMA[s].g, COLOR_SISTEMA[s].b};
}

TEST_F(SkyPainters, ADiscAtItsPixelsFilledWhenUsedHollowWhenNot)
{
    struct {
        Satelite s;
        int x, y;   // its centre, worked out by hand
    } casos[] = {
        {{SIS_GPS, 5, 90, 0, 30, true}, 125, 250},          // overhead
        {{SIS_GLONASS, 70, 0, 90, 30, false}, 215, 250},    // on the horizon, east
        {{SIS_GALILEO, 7, 30, 180, 30, true}, 125, 310},    // 60 px south
        // 60 * sin 45 = 42.43, 60 * cos 45 = 42.43: rounded to 42
        {{SIS_BEIDOU, 9, 30, 315, 30, false}, 83, 208},
        // (90 - 45) * sin 200 = -15.39, * cos 200 = -42.29
        {{SIS_QZSS, 195, 45, 200, 30, true}, 110, 292},
    };
    for (auto &c : casos) {
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, FONDO.r, FONDO.g, FONDO.b));
        PintaSatelite(c.s);
        int distintos = 0;
        for (int dy = -7; dy <= 7; dy++)
            for (int dx = -7; dx <= 7; dx++) {
                int d2 = dx * dx + dy * dy;
                Rgb esperado = d2 > 25 ? FONDO : (!c.s.usado && d2 <= 4) ? BLANCO : Color(c.s.sistema);
                distintos += !(Pixel(screen, c.x + dx, c.y + dy) == esperado);
            }
        EXPECT_EQ(distintos, 0) << c.s.numero;
    }
}

TEST_F(SkyPainters, NoDiscWithoutElevationOrAzimuth)
{
    PintaSatelite({SIS_GPS, 5, -1, 90, 30, true});
    PintaSatelite({SIS_GPS, 6, 40, -1, 30, true});
    int pintados = 0;
    for (int y = CIELO_CY - 100; y <= CIELO_CY + 100; y++)
        for (int x = CIELO_CX - 100; x <= CIELO_CX + 100; x++)
            pintados += !(Pixel(screen, x, y) == FONDO);
    EXPECT_EQ(pintados, 0);
}

TEST_F(SkyPainters, ABarFillsItsSlotFromTheBaseUp)
{
    struct {
        int hueco;
        Satelite s;
        int h;
    } casos[] = {
        {0, {SIS_GPS, 5, 40, 90, 30, true}, 90},
        {3, {SIS_GLONASS, 70, 40, 90, 21, false}, 63},
        {31, {SIS_OTRO, 140, 40, 90, 60, true}, 165},    // 180 px cut to 165
        {7, {SIS_SBAS, 133, 40, 90, 99, false}, 165},
        {9, {SIS_NAVIC, 3, 40, 90, 0, false}, 0},
        {10, {SIS_GALILEO, 3, 40, 90, -1, true}, 0},      // no SNR: an empty slot
    };
    for (auto &c : casos) {
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, FONDO.r, FONDO.g, FONDO.b));
        PintaBarra(c.hueco, c.s);
        int x0 = 240 + 12 * c.hueco;
        int distintos = 0;
        for (int y = 338 - 170; y <= 337; y++)
            for (int x = x0 - 1; x <= x0 + 10; x++) {
                bool dentro = x >= x0 && x <= x0 + 9 && y >= 338 - c.h;
                bool borde = x == x0 || x == x0 + 9 || y == 338 - c.h || y == 337;
                Rgb esperado = !dentro ? FONDO : (c.s.usado || borde) ? Color(c.s.sistema) : BLANCO;
                distintos += !(Pixel(screen, x, y) == esperado);
            }
        EXPECT_EQ(distintos, 0) << c.s.numero;
        // the number below the slot, in black
        int negros = 0;
        for (int y = 338; y < 372; y++)
            for (int x = x0; x <= x0 + 9; x++)
                negros += Pixel(screen, x, y) == Rgb{0, 0, 0};
        EXPECT_GT(negros, 0) << c.s.numero;
    }
}

TEST_F(SkyPainters, ReadoutsAreValueBoxesAsOnTheMainPage)
{
    ReiniciaCielo();
    PintaCielo(0);
    for (int caja = 0; caja < NUM_CAJAS_CIELO; caja++) {
        const BUTTON &f = centrada[caja];
        EXPECT_TRUE(TextoEn("-", f.x + MARGEN_TEXTO, f.y + MARGEN_TEXTO, {f.x, f.y, f.w, f.h}))
            << caja;
        EXPECT_EQ(Pixel(screen, f.x + f.w - 1, f.y + f.h - 1), BLANCO) << caja;
        const BUTTON &t = ctexto[caja];
        EXPECT_TRUE(TextoEn(t.nombre, t.x + SANGRIA_TEXTO, t.y + MARGEN_TEXTO,
                            {t.x + SANGRIA_TEXTO, t.y, f.x - t.x - SANGRIA_TEXTO, t.h}))
            << t.nombre;
    }
    EXPECT_TRUE(CajaMuestra(CAJA_PUERTO, MODEMDEVICE));
}

// A refresh copies the background's pixels where a full repaint draws the
// picture through its colour key: the same only while no pixel is of that colour.
TEST_F(SkyPainters, TheBackgroundPictureHasNoPixelOfItsColourKey)
{
    ASSERT_NE(background->flags & SDL_SRCCOLORKEY, 0u);
    ASSERT_EQ(background->format->BytesPerPixel, 4);
    int transparentes = 0;
    SDL_LockSurface(background);
    for (int y = 0; y < background->h; y++) {
        const Uint32 *fila = reinterpret_cast<const Uint32 *>(static_cast<const Uint8 *>(background->pixels) +
                                                              y * background->pitch);
        for (int x = 0; x < background->w; x++)
            transparentes += fila[x] == background->format->colorkey;
    }
    SDL_UnlockSurface(background);
    EXPECT_EQ(transparentes, 0);
}

TEST_F(SkyPainters, ARefreshDrawsWhatAFullRepaintDraws)
{
    const char *const lineas[] = {
        "$GPGSV,1,1,02,05,40,090,35,10,20,200,12*77",
        "$GPGSA,A,3,05,,,,,,,,,,,,2.5,1.3,2.1*31",
        "$GPRMC,123519.00,A,4807.0380,N,01131.0000,E,10.0,271.54,230394,,*37",
    };
    ReiniciaCielo();
    PintaCielo(0);
    for (const char *l : lineas)
        ASSERT_NE(NotaCielo(l, 1000), CAMBIO_NADA) << l;
    for (Uint32 ahora : {1000u, 11000u}) {   // the satellites there, then aged out
        RefrescaCielo(ahora);
        SDL_Surface *refresco = SDL_ConvertSurface(screen, screen->format, SDL_SWSURFACE);
        PintaCielo(ahora);
        EXPECT_EQ(PixelesDistintos(screen, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, refresco, 0, 0), 0)
            << ahora;
        // satellite 5, used, overhead at 40 degrees east: 50 px right of the centre
        EXPECT_EQ(Pixel(refresco, CIELO_CX + 50, CIELO_CY) == Color(SIS_GPS), ahora == 1000u) << ahora;
        SDL_FreeSurface(refresco);
    }
}

// The page's small font cannot be opened (its file gone from the data
// folder): the main page's larger one draws the numbers and the legend. A
// refresh then still leaves nothing behind. The small font is opened on the
// page's first paint in the process, so this tests the larger one where it
// paints the page first: under ctest, which runs each test in a process of
// its own.
TEST_F(SkyPainters, WithTheMainFontARefreshLeavesNothingOfNumbersOrCounts)
{
    char antes[4096];
    ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
    ASSERT_EQ(chdir(DirectorioTemporal().c_str()), 0);   // no font file in it
    ReiniciaCielo();
    PintaCielo(0);
    // SBAS 133 and 138 on the bars, then aged out; four systems in the legend
    std::vector<std::string> lineas = {S("GPGSV,1,1,02,133,40,090,35,138,20,200,12"),
                                       S("GPGSA,A,3,133,138,,,,,,,,,,,2.5,1.3,2.1")};
    for (const char *t : {"GL", "GA", "GB"})
        lineas.push_back(S(std::string(t) + "GSA,A,3,1,2,3,4,5,6,7,8,9,10,11,12,2.5,1.3,2.1"));
    for (const std::string &l : lineas)
        ASSERT_NE(NotaCielo(l.c_str(), 1000), CAMBIO_NADA) << l;
    for (Uint32 ahora : {1000u, 11000u}) {
        RefrescaCielo(ahora);
        SDL_Surface *refresco = Copia();
        PintaCielo(ahora);
        EXPECT_EQ(PixelesDistintos(screen, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, refresco, 0, 0), 0)
            << ahora;
        SDL_FreeSurface(refresco);
    }
    ASSERT_EQ(chdir(antes), 0);
}

TEST_F(SkyPainters, NoLineOfTheBackgroundCrossesTheSatellitesNumbers)
{
    ReiniciaCielo();
    PintaCielo(0);
    int bajo = BARRA_BASE + 1;   // the row below the bars' base line, where the numbers start
    const int alto = 32;         // three digits, one under the other
    int distintos = 0;
    for (int y = bajo + 1; y < bajo + alto; y++)
        for (int x = BARRA_X; x < BARRA_X + BARRA_PASO * CIELO_HUECOS; x++)
            distintos += !(Pixel(screen, x, y) == Pixel(screen, x, bajo));
    EXPECT_EQ(distintos, 0);
}

TEST_F(SkyPainters, TheLongestTextsFitTheirBoxes)
{
    const struct {
        int caja;
        const char *texto;
    } casos[] = {
        {CIELO_FIJO, "sin fijo"}, {CIELO_CALIDAD, "RTK flotante"}, {CIELO_SATELITES, "128 de 128"},
        {CIELO_HDOP, "1234567"}, {CIELO_PDOP, "1234567"}, {CIELO_VDOP, "1234567"},
        {CIELO_FECHA, "2079-12-31"}, {CIELO_VELOCIDAD, "18519.9 km/h"}, {CIELO_RUMBO, "359.9"},
        {CIELO_PRIMER_FIJO, "esperando 86400 s"},
    };
    for (auto &c : casos) {
        int w = 0, h = 0;
        TTF_SizeText(font, c.texto, &w, &h);
        EXPECT_LE(MARGEN_TEXTO + w, centrada[c.caja].w) << c.texto;
    }
}

TEST_F(SkyPainters, TheSkyDrawsEverySatelliteInViewNotOnlyTheBars)
{
    // 36 satellites of three systems at 36 places of the sky, 11 px apart at least
    struct Sat {
        Sistema sistema;
        int numero, elevacion, azimut;
    };
    std::vector<Sat> sats;
    std::vector<std::string> lineas;
    const struct {
        const char *talker;
        Sistema sistema;
        int primero;
    } sistemas[] = {{"GP", SIS_GPS, 1}, {"GL", SIS_GLONASS, 65}, {"GB", SIS_BEIDOU, 1}};
    for (int k = 0; k < 3; k++) {
        std::vector<std::string> campos;
        for (int i = 0; i < 12; i++) {
            int lugar = k * 12 + i;
            Sat s = {sistemas[k].sistema, sistemas[k].primero + i, 15 * (lugar / 6), 60 * (lugar % 6)};
            sats.push_back(s);
            campos.push_back(std::to_string(s.numero) + "," + std::to_string(s.elevacion) + "," +
                             std::to_string(s.azimut) + "," + (k == 2 ? "30" : ""));
        }
        for (int m = 0; m < 3; m++) {
            std::string b = std::string(sistemas[k].talker) + "GSV,3," + std::to_string(m + 1) + ",12";
            for (int i = 0; i < 4; i++)
                b += "," + campos[4 * m + i];
            lineas.push_back(S(b));
        }
    }
    Alimenta(lineas);
    PintaCielo(0);
    for (const Sat &s : sats) {
        double a = s.azimut * M_PI / 180.0;
        int x = CIELO_CX + int(std::lround((90 - s.elevacion) * std::sin(a)));
        int y = CIELO_CY - int(std::lround((90 - s.elevacion) * std::cos(a)));
        // the ring of an unused disc, 4 px out from its centre
        EXPECT_EQ(Pixel(screen, x + 4, y), Color(s.sistema)) << s.numero << " of system " << s.sistema;
    }
}

TEST_F(SkyPainters, TextsStayInsideTheirBoxesAndARefreshIsAFullRepaint)
{
    const std::string gga = S("GPGGA,1,4807.0,N,01131.0,E,1,05,WWWWWWW,1,M,1,M,,");
    const std::string ggaCorta = S("GPGGA,1,4807.0,N,01131.0,E,1,05,1.0,1,M,1,M,,");
    const BUTTON &hdop = centrada[CIELO_HDOP];
    Alimenta({ggaCorta});
    PintaCielo(0);
    SDL_Surface *corta = Copia();
    Alimenta({gga});
    PintaCielo(0);
    SDL_Surface *larga = Copia();
    EXPECT_EQ(DistintosFuera(corta, larga, {hdop.x, hdop.y, hdop.w, hdop.h}), 0);
    EXPECT_GT(PixelesDistintos(corta, hdop.x, hdop.y, hdop.w, hdop.h, larga, hdop.x, hdop.y), 0);
    // from one to the other by a refresh: as the full repaint drew it
    NotaCielo(ggaCorta.c_str(), 0);
    RefrescaCielo(0);
    EXPECT_EQ(PixelesDistintos(screen, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, corta, 0, 0), 0);
    NotaCielo(gga.c_str(), 0);
    RefrescaCielo(0);
    EXPECT_EQ(PixelesDistintos(screen, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, larga, 0, 0), 0);
    SDL_FreeSurface(corta);
    SDL_FreeSurface(larga);

    // a DEVICE longer than its box
    static char larguisimo[] = "file:///home/usuario/grabaciones/receptor-del-tejado-2026-12-24.nmea";
    const BUTTON &puerto = nentrada[CAJA_PUERTO];
    PintaCielo(0);
    corta = Copia();
    MODEMDEVICE = larguisimo;
    PintaCielo(0);
    EXPECT_EQ(DistintosFuera(corta, screen, {puerto.x, puerto.y, puerto.w, puerto.h}), 0);
    SDL_FreeSurface(corta);
}

}  // namespace
