// SPDX-License-Identifier: MIT
// The precision page's painters on a real display surface: the samples,
// the cross and the strip at their pixels in their qualities' colours, the
// value boxes drawn as the main page draws its own and clipped to their
// boxes, and a refresh that draws what a full repaint draws, and only that.
#include "entorno.h"
#include "estado/ajustes.h"
#include "estado/precision.h"
#include "fuentes/puerto.h"
#include "paginas/compo.h"
#include "paginas/grafi.h"
#include "paginas/pantalla.h"
#include "paginas/pinta_precision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const double METROS_GRADO = M_PI / 180 * 6371008.8;
const double DIA = 1799971200;   // 2027-01-15 00:00:00 UTC
const Rgb BLANCO = {255, 255, 255};
const Rgb NEGRO = {0, 0, 0};
const Rgb MAGENTA = {200, 0, 200};   // a colour the page never draws

class PrecisionPainters : public ::testing::Test {
protected:
    void SetUp() override
    {
        ArrancaPantalla();
        LlenaTablas();
        static char ruta[] = "/dev/ttyACM0";
        MODEMDEVICE = ruta;   // another test may have left it pointing at its own array
        ajustes.todosEmisores = false;
        ReiniciaPrecision();
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, MAGENTA.r, MAGENTA.g, MAGENTA.b));
    }
    void TearDown() override { ReiniciaPrecision(); }
};

Rgb Color(int calidad)
{
    const SDL_Color &c = COLOR_CALIDAD[calidad - CALIDAD_MINIMA];
    return {c.r, c.g, c.b};
}

// A GGA of a sample `norte` and `este` metres from (0, 0).
std::string GgaMetros(double norte, double este, int calidad, const std::string &alt = "")
{
    char lat[40], lon[40];
    std::snprintf(lat, sizeof lat, "00%013.10f", std::fabs(norte) / METROS_GRADO * 60);
    std::snprintf(lon, sizeof lon, "000%013.10f", std::fabs(este) / METROS_GRADO * 60);
    return ConSuma(std::string("GPGGA,120000.00,") + lat + (norte < 0 ? ",S," : ",N,") + lon +
                   (este < 0 ? ",W," : ",E,") + std::to_string(calidad) + ",08,0.9," + alt +
                   ",M,46.9,M,,");
}

const std::string GST = ConSuma("GPGST,172814.0,0.006,0.023,0.020,273.6,0.023,0.020,0.031");

struct Punto {
    double norte, este;
    int calidad;
};

void Alimenta(const std::vector<Punto> &puntos, uint32_t ahora = 0)
{
    for (const Punto &p : puntos)
        ASSERT_TRUE(NotaPrecision(GgaMetros(p.norte, p.este, p.calidad).c_str(), ahora, DIA));
}

// One sample of each quality about the mean (0, 0); the largest distance
// 0.707 m, so the scale is 1 m; the last one at the centre.
const std::vector<Punto> CINCO = {
    {0.4, 0.3, 1}, {-0.4, -0.3, 2}, {0.1, -0.7, 3}, {-0.1, 0.7, 4}, {0, 0, 5},
};

bool EsColorDeCalidad(Rgb c)
{
    for (int q = CALIDAD_MINIMA; q <= CALIDAD_MAXIMA; q++)
        if (c == Color(q))
            return true;
    return false;
}

// Pixels of a quality's colour in the rectangle (x, y, w, h) of the screen.
int PixelesDeCalidad(int x, int y, int w, int h)
{
    int n = 0;
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            n += EsColorDeCalidad(Pixel(screen, i, j));
    return n;
}

TEST_F(PrecisionPainters, EachSampleAtItsPixelInItsQualitysColour)
{
    Alimenta(CINCO);
    PintaPrecision(0);
    const struct {
        int calidad;
        int x, y;   // 125 + round(este * 100 / 1), 270 - round(norte * 100 / 1)
    } casos[] = {
        {1, 155, 230}, {2, 95, 310}, {3, 55, 260}, {4, 195, 280},
    };
    for (const auto &c : casos)
        EXPECT_EQ(Pixel(screen, c.x, c.y), Color(c.calidad)) << c.calidad;
    // nothing else inside the frame in a quality's colour
    EXPECT_EQ(PixelesDeCalidad(25, 170, 201, 201), 4);
}

TEST_F(PrecisionPainters, TheLastSampleIsABlackCross)
{
    Alimenta(CINCO);
    PintaPrecision(0);
    int distintos = 0;
    for (int dy = -5; dy <= 5; dy++)
        for (int dx = -5; dx <= 5; dx++) {
            bool cruz = (dy == 0 && std::abs(dx) <= 3) || (dx == 0 && std::abs(dy) <= 3);
            distintos += cruz != (Pixel(screen, 125 + dx, 270 + dy) == NEGRO);
        }
    EXPECT_EQ(distintos, 0);
    // another last sample: the cross moves to it, the one at the centre is a sample again
    Alimenta({{0.15, 0.05, 2}});
    PintaPrecision(0);
    const Estadistica &e = EstadisticaPrecision();
    const Desvio &d = DesvioN(e.n - 1);
    int x = 125 + int(std::lround(d.este * 100 / e.escala));
    int y = 270 - int(std::lround(d.norte * 100 / e.escala));
    EXPECT_EQ(Pixel(screen, x, y), NEGRO);
    EXPECT_EQ(Pixel(screen, x + 3, y), NEGRO);
    EXPECT_EQ(Pixel(screen, x, y - 3), NEGRO);
    EXPECT_FALSE(Pixel(screen, x + 4, y) == NEGRO);
    EXPECT_FALSE(Pixel(screen, x + 1, y + 1) == NEGRO);
    const Desvio &centro = DesvioN(e.n - 2);
    EXPECT_EQ(Pixel(screen, 125 + int(std::lround(centro.este * 100 / e.escala)),
                    270 - int(std::lround(centro.norte * 100 / e.escala))),
              Color(5));
}

TEST_F(PrecisionPainters, TheStripShowsEachSamplesDistance)
{
    Alimenta(CINCO);
    PintaPrecision(0);
    const struct {
        int x, y, calidad;   // 330 + i, 370 - round(min(d, 1) * 200 / 1)
    } casos[] = {
        {330, 270, 1}, {331, 270, 2}, {332, 229, 3}, {333, 229, 4}, {334, 370, 5},
    };
    for (const auto &c : casos)
        EXPECT_EQ(Pixel(screen, c.x, c.y), Color(c.calidad)) << c.x;
    EXPECT_EQ(PixelesDeCalidad(330, 170, 300, 201), 5);
    EXPECT_EQ(Pixel(screen, 335, 370), Pixel(screen, 400, 370));   // the baseline beyond them
}

TEST_F(PrecisionPainters, TheStripHoldsTheLast300OldestAtTheLeft)
{
    // all at one point: every distance 0, on the baseline, in the quality of its sample
    std::vector<Punto> puntos;
    for (int k = 0; k <= 300; k++)
        puntos.push_back({0, 0, CALIDAD_MINIMA + k % 5});
    Alimenta(puntos);
    PintaPrecision(0);
    int distintos = 0;
    for (int i = 0; i < 300; i++)
        distintos += !(Pixel(screen, 330 + i, 370) == Color(CALIDAD_MINIMA + (i + 1) % 5));
    EXPECT_EQ(distintos, 0);
    EXPECT_FALSE(EsColorDeCalidad(Pixel(screen, 630, 370)));
}

TEST_F(PrecisionPainters, SamplesFartherThanTheLargestScale)
{
    // 15 km either side: the scale stops at 10 km; neither is drawn on the scatter,
    // both at the strip's top
    Alimenta({{15000, 0, 1}, {-15000, 0, 4}});
    PintaPrecision(0);
    EXPECT_EQ(PixelesDeCalidad(0, 0, TIRA_X - PANEL_MARGEN, 380), 0);   // left of the strip, above the legend
    EXPECT_EQ(Pixel(screen, 125, 270), Pixel(screen, 126, 270));   // no cross: the axis goes on
    EXPECT_EQ(Pixel(screen, 330, 170), Color(1));
    EXPECT_EQ(Pixel(screen, 331, 170), Color(4));
}

// True when every pixel of the UTF-8 caption's text is drawn at (x, y) in the text colour.
::testing::AssertionResult Titulo(const char *texto, int x, int y)
{
    SDL_Surface *imagen = TTF_RenderUTF8_Solid(font, texto, textColor);
    if (imagen == nullptr)
        return ::testing::AssertionFailure() << texto << " renders to nothing";
    int tinta = 0, fallos = 0;
    for (int j = 0; j < imagen->h; j++)
        for (int i = 0; i < imagen->w; i++)
            if (static_cast<Uint8 *>(imagen->pixels)[j * imagen->pitch + i] != 0) {
                tinta++;
                fallos += !(Pixel(screen, x + i, y + j) == Rgb{textColor.r, textColor.g, textColor.b});
            }
    SDL_FreeSurface(imagen);
    if (tinta > 0 && fallos == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << texto << ": " << fallos << " of " << tinta << " pixels missing";
}

TEST_F(PrecisionPainters, ValueBoxesAsTheMainPagesWithTheirCaptions)
{
    PintaPrecision(0);
    for (int i = 0; i < NUM_CAJAS_PRECISION; i++) {
        const BUTTON &t = TITULOS_PRECISION[i], &f = CAJAS_PRECISION[i];
        EXPECT_TRUE(CajaConTexto(f, i == PREC_MUESTRAS ? "0" : "-")) << i;
        EXPECT_TRUE(Titulo(t.nombre, t.x + SANGRIA_TEXTO, t.y + MARGEN_TEXTO)) << t.nombre;
        EXPECT_LE(f.y + f.h, 160) << t.nombre;
    }
    EXPECT_TRUE(CajaConTexto(nentrada[CAJA_PUERTO], MODEMDEVICE));
    Alimenta(CINCO);
    NotaPrecision(GST.c_str(), 0, DIA);
    PintaPrecision(0);
    EXPECT_TRUE(CajaConTexto(CAJAS_PRECISION[PREC_MUESTRAS], "5"));
    EXPECT_TRUE(CajaConTexto(CAJAS_PRECISION[PREC_LATITUD], "00 00.00000'N"));
    EXPECT_TRUE(CajaConTexto(CAJAS_PRECISION[PREC_GST], "0.02 / 0.02 / 0.03 m"));
    EXPECT_TRUE(CajaConTexto(CAJAS_PRECISION[PREC_ESCALA], "1 m"));
    EXPECT_TRUE(CajaConTexto(CAJAS_PRECISION[PREC_CEP50], "0.50 m"));
}

// True when the rectangle (x, y, w, h) of the screen shows the background picture.
::testing::AssertionResult Fondo(int x, int y, int w, int h)
{
    int distintos = PixelesDistintos(screen, x, y, w, h, background, x, y);
    if (distintos == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << distintos << " pixels are not the background's";
}

TEST_F(PrecisionPainters, ALongValueIsClippedToItsBox)
{
    // an altitude far wider than its box, and so is the device's path
    NotaPrecision(GgaMetros(0, 0, 1, "123456789012345.5").c_str(), 0, DIA);
    static char ruta[] = "/dev/serial/by-id/usb-u-blox_AG_-_www.u-blox.com_u-blox_GNSS_receiver-if00";
    MODEMDEVICE = ruta;
    PintaPrecision(0);
    const BUTTON &f = CAJAS_PRECISION[PREC_ALTITUD];
    EXPECT_TRUE(CajaConTexto(f, "123456789012345.5 m"));
    // between the box and the next column's caption, the background
    EXPECT_TRUE(Fondo(f.x + f.w, f.y, TITULOS_PRECISION[PREC_ULTIMO].x + SANGRIA_TEXTO - f.x - f.w, f.h));
    const BUTTON &p = nentrada[CAJA_PUERTO];
    EXPECT_TRUE(CajaConTexto(p, ruta));
    EXPECT_TRUE(Fondo(p.x + p.w, p.y, SCREEN_WIDTH - p.x - p.w, p.h));
}

TEST_F(PrecisionPainters, TheLongestUsualTextsFitTheirBoxes)
{
    const struct {
        int caja;
        const char *texto;
    } casos[] = {
        {PREC_MUESTRAS, "3600"}, {PREC_LATITUD, "89 59.99999'S"}, {PREC_LONGITUD, "179 59.99999'W"},
        {PREC_ALTITUD, "-1234.5 m"}, {PREC_ALTITUD, "8848.0 m"}, {PREC_SIGMA_ALT, "123.45 m"},
        {PREC_CEP50, "1234.56 m"}, {PREC_CEP95, "1234.56 m"}, {PREC_2DRMS, "1234.56 m"},
        {PREC_ULTIMO, "1234.56 m"}, {PREC_GST, "0.12 / 0.15 / 0.25 m"}, {PREC_GST, "- / - / - m"},
        {PREC_ESCALA, "10000 m"}, {PREC_RELOJ, "-43200.00 s"},
    };
    for (const auto &c : casos) {
        int w = 0, h = 0;
        TTF_SizeText(font, c.texto, &w, &h);
        EXPECT_LE(MARGEN_TEXTO + w, CAJAS_PRECISION[c.caja].w) << c.texto;
    }
    for (int i = 0; i < NUM_CAJAS_PRECISION; i++) {   // each caption ends before its box
        int w = 0, h = 0;
        TTF_SizeUTF8(font, TITULOS_PRECISION[i].nombre, &w, &h);
        EXPECT_LT(TITULOS_PRECISION[i].x + SANGRIA_TEXTO + w, CAJAS_PRECISION[i].x)
            << TITULOS_PRECISION[i].nombre;
    }
}

// A copy of the screen as it is.
SDL_Surface *Copia() { return SDL_ConvertSurface(screen, screen->format, SDL_SWSURFACE); }

TEST_F(PrecisionPainters, ARefreshDrawsWhatAFullRepaintDraws)
{
    PintaPrecision(0);
    const struct {
        const char *nombre;
        std::vector<Punto> puntos;   // fed at `ahora`
        bool gst;                    // and a GST
        bool vacia;                  // then the ring emptied
        uint32_t ahora;
    } pasos[] = {
        {"the first samples", CINCO, true, false, 1000},
        {"a wider one: another scale", {{30, -20, 4}}, false, false, 2000},
        {"the GST aged out", {}, false, false, 12000},
        {"emptied", {}, false, true, 13000},
        {"a sample after it", {{1, 1, 5}}, false, false, 14000},
    };
    for (const auto &p : pasos) {
        Alimenta(p.puntos, p.ahora);
        if (p.gst)
            NotaPrecision(GST.c_str(), p.ahora, DIA);
        if (p.vacia)
            VaciaPrecision();
        RefrescaPrecision(p.ahora);
        SDL_Surface *refresco = Copia();
        PintaPrecision(p.ahora);
        EXPECT_EQ(PixelesDistintos(screen, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, refresco, 0, 0), 0)
            << p.nombre;
        SDL_FreeSurface(refresco);
    }
}

// Marks the pixel (x, y) in magenta.
void Marca(int x, int y)
{
    SDL_Rect r = {Sint16(x), Sint16(y), 1, 1};
    SDL_FillRect(screen, &r, SDL_MapRGB(screen->format, MAGENTA.r, MAGENTA.g, MAGENTA.b));
}

TEST_F(PrecisionPainters, ARefreshRepaintsOnlyWhatChanged)
{
    Alimenta(CINCO);
    PintaPrecision(0);
    const BUTTON &gst = CAJAS_PRECISION[PREC_GST], &cep = CAJAS_PRECISION[PREC_CEP50];
    const int marcas[][2] = {{60, 200}, {400, 300}, {gst.x + gst.w - 2, gst.y + 1},
                             {cep.x + cep.w - 2, cep.y + 1}};
    for (auto &m : marcas)
        Marca(m[0], m[1]);
    RefrescaPrecision(500);   // nothing changed
    for (auto &m : marcas)
        EXPECT_EQ(Pixel(screen, m[0], m[1]), MAGENTA) << m[0] << "," << m[1];
    NotaPrecision(GST.c_str(), 1000, DIA);   // only the GST box changes
    RefrescaPrecision(1000);
    EXPECT_EQ(Pixel(screen, marcas[0][0], marcas[0][1]), MAGENTA);
    EXPECT_EQ(Pixel(screen, marcas[1][0], marcas[1][1]), MAGENTA);
    EXPECT_EQ(Pixel(screen, marcas[2][0], marcas[2][1]), BLANCO);
    EXPECT_EQ(Pixel(screen, marcas[3][0], marcas[3][1]), MAGENTA);
    Alimenta({{0.2, 0.2, 1}}, 1500);   // a sample: the panels and the boxes it changes
    RefrescaPrecision(1500);
    EXPECT_EQ(Pixel(screen, marcas[0][0], marcas[0][1]), BLANCO);
    EXPECT_EQ(Pixel(screen, marcas[1][0], marcas[1][1]), BLANCO);
    EXPECT_EQ(Pixel(screen, marcas[3][0], marcas[3][1]), BLANCO);
}

}  // namespace
