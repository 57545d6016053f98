// SPDX-License-Identifier: MIT
// Widget painters, table walkers, the button hit-test and the full repaint,
// read back from a real display surface.
#include "entorno.h"
#include "estado/ajustes.h"
#include "fuentes/puerto.h"
#include "paginas/compo.h"
#include "paginas/grafi.h"
#include "paginas/pantalla.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const Rgb FONDO = {200, 0, 200};   // a colour no picture uses
const Rgb BLANCO = {255, 255, 255};

class Painters : public ::testing::Test {
protected:
    void SetUp() override
    {
        ArrancaPantalla();
        LlenaTablas();
        Pinta(FONDO);
    }
    // Some tests light the lamp or name a device of their own.
    void TearDown() override { ComoAlArrancar(); }
    void Pinta(Rgb c) { SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, c.r, c.g, c.b)); }
};

// Pixels of the cell at (x, y), its leftmost `ancho` columns, that do not show
// the sprite-sheet cell `celda`, with FONDO where the cell is cyan.
int CeldaDistinta(int x, int y, const SDL_Rect &celda, int ancho = CELDA_W)
{
    // The result is a count of wrong pixels, so 0 means an exact match. It holds only if the area
    // was flooded with FONDO before painting, because under a cyan pixel of the sheet the flood
    // must still show through.
    int distintos = 0;
    for (int j = 0; j < CELDA_H; j++)
        for (int i = 0; i < ancho; i++) {
            Rgb hoja = Pixel(dots, celda.x + i, celda.y + j);
            Rgb esperado = hoja == Rgb{0, 255, 255} ? FONDO : hoja;
            // A true comparison adds 1 to the count.
            distintos += !(Pixel(screen, x + i, y + j) == esperado);
        }
    return distintos;
}

// Counts the cyan pixels of a cell. A result above zero shows that the check for cyan left out had
// something to check.
int Transparentes(const SDL_Rect &celda)
{
    int n = 0;
    for (int j = 0; j < CELDA_H; j++)
        for (int i = 0; i < CELDA_W; i++)
            n += Pixel(dots, celda.x + i, celda.y + j) == Rgb{0, 255, 255};
    return n;
}

// The captions are empty so that nothing but the cell reaches the surface. The rows also fix the
// fallbacks: any state other than 0 tried here (1 and 7) lights the lamp, and class 9 gets the
// same cell as class 2.
TEST_F(Painters, EachCellComesFromItsRectangleWithCyanLeftOut)
{
    struct {
        const char *nombre;
        void (*pinta)();
        const SDL_Rect *celda;
    } casos[] = {
        {"button released", [] { Paintbutton(100, 50, 89, 25, "", 0); }, &CELDA_SUELTO},
        {"button pressed", [] { Paintbutton(100, 50, 89, 25, "", 1); }, &CELDA_PULSADO},
        {"lamp off", [] { PaintLight(100, 50, 89, 25, "", 0, 3); }, &CELDA_APAGADA},
        {"lamp off, class 2", [] { PaintLight(100, 50, 89, 25, "", 0, 2); }, &CELDA_APAGADA},
        {"lamp lit, class 2", [] { PaintLight(100, 50, 89, 25, "", 1, 2); }, &CELDA_LUZ2},
        {"lamp lit, class 3", [] { PaintLight(100, 50, 89, 25, "", 7, 3); }, &CELDA_LUZ3},
        {"lamp lit, other class", [] { PaintLight(100, 50, 89, 25, "", 1, 9); }, &CELDA_LUZ2},
        // w and h neither scale nor clip the cell
        {"odd rectangle", [] { Paintbutton(100, 50, 5, 300, "", 0); }, &CELDA_SUELTO},
    };
    for (auto &c : casos) {
        Pinta(FONDO);
        c.pinta();
        EXPECT_EQ(CeldaDistinta(100, 50, *c.celda), 0) << c.nombre;
        // These two probes sit just left of the cell's first row and just right of its last row,
        // so a cell drawn too wide or shifted sideways shows up.
        EXPECT_EQ(Pixel(screen, 99, 50), FONDO) << c.nombre;
        EXPECT_EQ(Pixel(screen, 100 + CELDA_W, 50 + CELDA_H - 1), FONDO) << c.nombre;
    }
    // the cells have transparent parts, and the five cells differ
    EXPECT_GT(Transparentes(CELDA_SUELTO), 0);
    EXPECT_GT(Transparentes(CELDA_APAGADA), 0);
    Pinta(FONDO);
    // An unlit lamp has to differ from both lit cells. If the pictures were equal, the table above
    // would pass even with the wrong cell drawn.
    PaintLight(0, 0, 89, 25, "", 0, 3);
    EXPECT_GT(CeldaDistinta(0, 0, CELDA_LUZ3), 0);
    EXPECT_GT(CeldaDistinta(0, 0, CELDA_LUZ2), 0);
}

TEST_F(Painters, ValueBoxIsWhiteOverExactlyItsRectangle)
{
    PaintInput(30, 40, 50, 20, "", 0);
    SDL_Surface *blanco = Lienzo(50, 20, BLANCO);
    EXPECT_EQ(PixelesDistintos(screen, 30, 40, 50, 20, blanco, 0, 0), 0);
    SDL_FreeSurface(blanco);
    // The box covers x 30 to 79 and y 40 to 59, so the four probes at x 29, x 80, y 39 and y 60
    // are the nearest pixels outside each edge.
    EXPECT_EQ(Pixel(screen, 29, 40), FONDO);
    EXPECT_EQ(Pixel(screen, 80, 40), FONDO);
    EXPECT_EQ(Pixel(screen, 30, 39), FONDO);
    EXPECT_EQ(Pixel(screen, 30, 60), FONDO);
}

TEST_F(Painters, CaptionsLandAtTheirOffsets)
{
    int ancho_exit = 0, ancho_largo = 0, h = 0;
    const char *largo = "WWWWWWWWWWWWWWW";
    TTF_SizeText(font, "EXIT", &ancho_exit, &h);
    TTF_SizeText(font, largo, &ancho_largo, &h);
    // Makes sure the long caption really overflows its button. At 90 pixels the centred start, 10
    // + 45 - 45, is the button's left edge at 10. A wider text would start left of it, yet the
    // table expects it at 10.
    ASSERT_GE(ancho_largo, 90);
    const Zona zona = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    // The offsets differ by widget. Labels and lamps start 28 pixels in (10 + 28 = 38, 470 + 28 =
    // 498), value boxes 2 pixels in, and a button centres its caption around x + 45. All of them
    // start 2 pixels down.
    struct {
        const char *nombre;
        void (*pinta)();
        const char *texto;
        int x, y;
    } casos[] = {
        {"label", [] { PaintText(10, 160, 89, 25, "ALTITUD", 0, 5); }, "ALTITUD", 38, 162},
        {"lamp", [] { PaintLight(470, 277, 89, 25, "GPS ok", 1, 3); }, "GPS ok", 498, 279},
        {"value box", [] { PaintInput(190, 220, 160, 25, "LATITUD", 0); }, "LATITUD", 192, 222},
        {"button", [] { Paintbutton(10, 430, 89, 25, "EXIT", 0); }, "EXIT", 10 + 45 - ancho_exit / 2, 432},
        {"wide button caption", [] { Paintbutton(10, 100, 89, 25, "WWWWWWWWWWWWWWW", 1); }, largo, 10, 102},
    };
    for (auto &c : casos) {
        Pinta(FONDO);
        c.pinta();
        EXPECT_TRUE(TextoEn(c.texto, c.x, c.y, zona)) << c.nombre;
    }
}

TEST_F(Painters, LabelLooksTheSameLitOrNot)
{
    PaintTextos();
    // A copy is needed because screen itself is flooded and painted again below. The test owns the
    // copy and frees it at the end.
    SDL_Surface *antes = SDL_ConvertSurface(screen, screen->format, SDL_SWSURFACE);
    Pinta(FONDO);
    // Neither a lit state nor ESTADO_OCULTO may change a label: both paintings must match pixel
    // for pixel.
    ntexto[0].estado = 5;
    ntexto[1].estado = ESTADO_OCULTO;
    PaintTextos();
    EXPECT_EQ(PixelesDistintos(screen, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, antes, 0, 0), 0);
    EXPECT_TRUE(TextoEn("HORA UTC", 38, 162, {10, 160, 180, 25}));
    SDL_FreeSurface(antes);
}

TEST_F(Painters, HiddenBoxesAndButtonsAreNotDrawnButTextEntradaStillIs)
{
    nentrada[CAJA_SAT].estado = ESTADO_OCULTO;
    nboton[BOTON_EXIT].estado = ESTADO_OCULTO;
    // The hidden state is checked on both paths, the walker over the whole table and the painter
    // of a single row. HORA still shows, so the walker did paint the visible rows.
    PaintEntradas();
    PaintEntrada(CAJA_SAT, 0);
    PaintBotones();
    PaintBoton(BOTON_EXIT, 1);
    EXPECT_EQ(Pixel(screen, 195, 285), FONDO);
    EXPECT_EQ(Pixel(screen, 50, 440), FONDO);
    EXPECT_TRUE(CajaMuestra(CAJA_HORA, "HORA"));
    // TextEntrada paints the box whatever its state, so writing a value makes a hidden box appear.
    TextEntrada(CAJA_SAT, "07");
    EXPECT_TRUE(CajaMuestra(CAJA_SAT, "07"));
}

TEST_F(Painters, LampsFollowTheirState)
{
    const struct {
        char estado;
        // Lamps have no hidden state: ESTADO_OCULTO is simply not 0, so it draws the lit cell.
        const SDL_Rect *celda;
    } casos[] = {{0, &CELDA_APAGADA}, {1, &CELDA_LUZ3}, {ESTADO_OCULTO, &CELDA_LUZ3}};
    for (auto &c : casos) {
        Pinta(FONDO);
        nluz[LUZ_GPS].estado = c.estado;
        PaintLuces();
        // left of where the caption starts
        EXPECT_EQ(CeldaDistinta(470, 277, *c.celda, SANGRIA_TEXTO), 0) << int(c.estado);
        // the row behind the end marker is never drawn
        EXPECT_EQ(Pixel(screen, 105, 45), FONDO);
    }
}

TEST_F(Painters, EmptyTextLeavesABoxPlainWhiteAndLongTextRunsOver)
{
    TextEntrada(CAJA_SAT, "");
    EXPECT_TRUE(CajaMuestra(CAJA_SAT, ""));
    TextEntrada(CAJA_SAT, "123456789");
    const BUTTON &sat = nentrada[CAJA_SAT];
    EXPECT_TRUE(TextoEn("123456789", sat.x + 2, sat.y + 2, {sat.x, sat.y, 150, sat.h}));
    TextEntrada(CAJA_SAT, "");
    EXPECT_TRUE(CajaMuestra(CAJA_SAT, ""));
    // what ran past the box stays until something else covers it
    int tinta = 0;
    // Looks for caption-coloured pixels in the strip from the box's right edge to 150 pixels from
    // its left. Clearing the box whitens only its own rectangle, so the end of the long text must
    // remain there.
    for (int x = sat.x + sat.w; x < sat.x + 150; x++)
        for (int y = sat.y; y < sat.y + sat.h; y++)
            tinta += Pixel(screen, x, y) == Rgb{25, 25, 25};
    EXPECT_GT(tinta, 0);
}

TEST_F(Painters, FullRepaintShowsCaptionsDevicePathAndLamp)
{
    char ruta[] = "/dev/pts/42";
    MODEMDEVICE = ruta;
    nluz[LUZ_GPS].estado = 1;
    RepintarPantalla();
    const char *titulos[] = {"CADENA", "HORA", "ALTITUD", "LATITUD", "LONGITUD", "SAT", "CADENA2",
                             "COORDENADAS"};
    // The titles are listed in the order of the box indexes from 0 to CAJA_COORDENADAS, so
    // reordering those indexes means reordering this list too.
    for (int caja = 0; caja <= CAJA_COORDENADAS; caja++)
        EXPECT_TRUE(CajaMuestra(caja, titulos[caja]));
    EXPECT_TRUE(CajaMuestra(CAJA_PUERTO, "/dev/pts/42"));
    EXPECT_TRUE(TextoEn("ORVELA", 270, 1, {200, 0, 240, 30}));
    EXPECT_TRUE(TextoEn("N.SATELITES", 38, 282, {10, 280, 180, 25}));
    EXPECT_TRUE(TextoEn("GPS ok", 498, 279, {470, 277, 89, 25}));
    int ancho = 0, alto = 0;
    TTF_SizeText(font, "EXIT", &ancho, &alto);
    EXPECT_TRUE(TextoEn("EXIT", 10 + CENTRO_BOTON - ancho / 2, 432, {10, 430, 89, 25}));
    // lamp lit with its class-3 cell, caption drawn over it
    Rgb bombilla = Pixel(screen, 470 + 12, 277 + 12);
    EXPECT_EQ(bombilla, Pixel(dots, CELDA_LUZ3.x + 12, CELDA_LUZ3.y + 12));
    // nothing of the inert buttons behind the end marker
    EXPECT_EQ(Pixel(screen, 150 + 20, 430 + 12), Pixel(background, 150 + 20, 430 + 12));
    EXPECT_EQ(Pixel(screen, 500 + 44, 430 + 12), Pixel(background, 500 + 44, 430 + 12));
}

TEST_F(Painters, FullRepaintCutsTheDeviceTextAtItsBoxOnlyWhenStartedWithSettings)
{
    char ruta[] = "file:///home/usuario/grabaciones/salida-del-puerto.nmea";
    MODEMDEVICE = ruta;
    const BUTTON &puerto = nentrada[CAJA_PUERTO];
    const int finCaja = puerto.x + puerto.w;
    struct {
        bool conAjustes;
        bool pasaDeLaCaja;   // some of the text is drawn right of the box
    } casos[] = {
        {false, true},   // no ORVELA_* setting: as the main page always drew it
        {true, false},   // started with settings, as by the launcher
    };
    SDL_Surface *caja = Lienzo(puerto.w, puerto.h, FONDO);
    for (const auto &c : casos) {
        SCOPED_TRACE(c.conAjustes);
        ajustes.conAjustes = c.conAjustes;
        RepintarPantalla();
        int tinta = 0;
        for (int x = finCaja; x < SCREEN_WIDTH; x++)
            for (int y = puerto.y; y < puerto.y + puerto.h; y++)
                tinta += Pixel(screen, x, y) == Rgb{25, 25, 25};
        EXPECT_EQ(tinta > 0, c.pasaDeLaCaja);
        if (!c.pasaDeLaCaja) {   // right of the box, the background as it is
            EXPECT_EQ(PixelesDistintos(screen, finCaja, puerto.y, SCREEN_WIDTH - finCaja, puerto.h,
                                       background, finCaja, puerto.y), 0);
        }
        // inside the box, the same pixels either way
        SDL_Rect r = {static_cast<Sint16>(puerto.x), static_cast<Sint16>(puerto.y),
                      static_cast<Uint16>(puerto.w), static_cast<Uint16>(puerto.h)};
        if (!c.conAjustes)
            SDL_BlitSurface(screen, &r, caja, nullptr);
        else
            EXPECT_EQ(PixelesDistintos(screen, puerto.x, puerto.y, puerto.w, puerto.h, caja, 0, 0), 0);
    }
    SDL_FreeSurface(caja);
}

struct CasoToque {
    int x, y, boton;
};

// The edges do not count as hits. EXIT is at 10,430 and measures 89 by 25, so it answers for x 11
// to 98 and y 431 to 454, while x 10, x 99, y 430 and y 455 all give -1.
TEST_F(Painters, HitTestIsTheOpenRectangleOfLiveButtons)
{
    const CasoToque casos[] = {
        {10, 440, -1}, {50, 430, -1}, {99, 440, -1}, {50, 455, -1},
        {11, 431, 0},  {50, 440, 0},  {98, 454, 0},
        {160, 440, -1},  // where STOP would be
        {510, 440, -1},  // where START would be
        {20, 110, -1},   // the hidden row 3
    };
    for (const CasoToque &c : casos)
        EXPECT_EQ(DetecBotones(c.x, c.y), c.boton) << "(" << c.x << "," << c.y << ")";
}

TEST_F(Painters, HitTestSkipsHiddenRowsAndStopsAtTheLastRow)
{
    // A hidden row is stepped over and does not end the walk. Once row 1 is live, the search goes
    // past it and finds row 2 as well.
    nboton[0].estado = ESTADO_OCULTO;
    nboton[1].numero = 1;   // STOP made live
    EXPECT_EQ(DetecBotones(50, 440), -1);
    EXPECT_EQ(DetecBotones(160, 440), 1);
    EXPECT_EQ(DetecBotones(510, 440), 2);

    // a table with no end marker is walked through its last row
    for (int i = 0; i < NBOTON_FILAS; i++)
        nboton[i] = {1, "B", 0, i * 20, 0, 20, 20};
    // Row i starts at x = i * 20, so x 465 falls in row 23, the last one. At x 485 no row matches,
    // and the walk has to stop at the table's size because no marker ends it.
    EXPECT_EQ(DetecBotones(23 * 20 + 5, 5), 23);
    EXPECT_EQ(DetecBotones(24 * 20 + 5, 5), -1);
}

}  // namespace
