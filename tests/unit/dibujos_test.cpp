// SPDX-License-Identifier: MIT
// Where only what changed is presented, a value box or a lamp asked to show
// what it already shows is left alone, and one whose drawing anything has
// touched since is drawn again: the screen ends as drawing it every time
// would leave it.
#include "entorno.h"
#include "estado/ajustes.h"
#include "paginas/dibujos.h"
#include "paginas/grafi.h"
#include "paginas/pantalla.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const Rgb FONDO = {200, 0, 200};    // a colour no picture uses
const Rgb MARCA = {0, 200, 0};      // drawn into the box behind the painters' back
const SDL_Rect CAJA = {100, 100, 120, 25};
const SDL_Rect VECINA = {100, 140, 60, 25};   // below CAJA, clear of it
const SDL_Rect LUZ = {300, 100, CELDA_W, CELDA_H};
const std::string LARGO(30, 'W');   // runs far past VECINA's right edge, over nothing of CAJA

class Drawings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ArrancaPantalla();
        LlenaTablas();
    }
    void TearDown() override { ComoAlArrancar(); }
};

void Llena(const SDL_Rect &zona, Rgb c)
{
    SDL_Rect r = zona;
    SDL_FillRect(screen, &r, SDL_MapRGB(screen->format, c.r, c.g, c.b));
}

// A fresh screen of FONDO whose drawings are all forgotten.
void Limpia()
{
    Llena({0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}, FONDO);
    OlvidaDibujos();
    OlvidaCambios();
}

void Caja(const SDL_Rect &r, const char *texto) { PaintInput(r.x, r.y, r.w, r.h, texto, 0); }

// A point of the lamp cells that every cell draws (none is cyan there).
SDL_Rect PuntoDeCelda()
{
    for (int j = 0; j < CELDA_H; j++)
        for (int i = 0; i < CELDA_W; i++) {
            bool opaco = true;
            for (const SDL_Rect *c : {&CELDA_APAGADA, &CELDA_LUZ2, &CELDA_LUZ3})
                opaco = opaco && !(Pixel(dots, c->x + i, c->y + j) == Rgb{0, 255, 255});
            if (opaco)
                return {Sint16(LUZ.x + i), Sint16(LUZ.y + j), 1, 1};
        }
    ADD_FAILURE() << "no point is drawn by every lamp cell";
    return {LUZ.x, LUZ.y, 1, 1};
}

// A snapshot of the whole screen.
SDL_Surface *Copia()
{
    SDL_Surface *c = Lienzo(SCREEN_WIDTH, SCREEN_HEIGHT, FONDO);
    SDL_BlitSurface(screen, nullptr, c, nullptr);
    return c;
}

TEST_F(Drawings, AskingAgainDrawsOnlyWhatAnythingTouchedSince)
{
    struct {
        const char *nombre;
        void (*entre)();   // what happens between the first drawing and the second request
        bool dibujaDeNuevo;
    } casos[] = {
        {"nothing", [] {}, false},
        {"another box drawn clear of it", [] { Caja(VECINA, "12"); }, false},
        {"its text changed", [] { Caja(CAJA, "otra"); }, true},
        {"a picture drawn over a corner", [] { apply_surfaceB(90, 90, dots, screen, nullptr); }, true},
        {"a fill noted over its middle", [] {
             Llena({150, 110, 4, 4}, FONDO);
             MarcaCambio({150, 110, 4, 4});
         }, true},
        {"another box's text running over it", [] { PaintInput(20, 100, 60, 25, LARGO.c_str(), 0); }, true},
        {"a clip rectangle set", [] {
             SDL_Rect r = {0, 0, 200, 200};
             SDL_SetClipRect(screen, &r);
         }, true},
        {"the whole page repainted", [] { PintaFondo(); }, true},
        {"forgotten", [] { OlvidaDibujos(); }, true},
    };
    for (auto &c : casos) {
        ajustes.presentaCambios = true;
        Limpia();
        Caja(CAJA, "12:34:56");
        c.entre();
        // a mark the painters know nothing of stays only where the drawing is left alone
        Llena({Sint16(CAJA.x + CAJA.w - 3), Sint16(CAJA.y + 1), 2, 2}, MARCA);
        Caja(CAJA, "12:34:56");
        SDL_SetClipRect(screen, nullptr);
        bool dibujada = !(Pixel(screen, CAJA.x + CAJA.w - 3, CAJA.y + 1) == MARCA);
        EXPECT_EQ(dibujada, c.dibujaDeNuevo) << c.nombre;
        if (dibujada) {
            EXPECT_TRUE(CajaConTexto({0, "", 0, CAJA.x, CAJA.y, CAJA.w, CAJA.h}, "12:34:56")) << c.nombre;
        }
    }
}

TEST_F(Drawings, ATextRunningPastItsBoxIsDrawnAgainOnceAnythingCoversWhatItDrew)
{
    ajustes.presentaCambios = true;
    Limpia();
    Caja(VECINA, LARGO.c_str());
    SDL_Surface *antes = Copia();
    // a box further right covers part of the long text, then goes back to FONDO unnoted
    Caja({400, VECINA.y, 40, VECINA.h}, "1");
    Llena({400, VECINA.y, 40, VECINA.h}, FONDO);
    Caja(VECINA, LARGO.c_str());
    EXPECT_EQ(PixelesDistintos(screen, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, antes, 0, 0), 0);
    SDL_FreeSurface(antes);
}

TEST_F(Drawings, EveryBoxAndLampIsDrawnEachTimeWhereTheWholeFrameIsPresented)
{
    ajustes.presentaCambios = false;
    Limpia();
    Caja(CAJA, "12:34:56");
    PaintLight(LUZ.x, LUZ.y, LUZ.w, LUZ.h, "GPS ok", 1, 3);
    Llena({Sint16(CAJA.x + 2), Sint16(CAJA.y + 2), 2, 2}, MARCA);
    const SDL_Rect punto = PuntoDeCelda();
    Llena(punto, MARCA);
    Caja(CAJA, "12:34:56");
    PaintLight(LUZ.x, LUZ.y, LUZ.w, LUZ.h, "GPS ok", 1, 3);
    EXPECT_FALSE(Pixel(screen, CAJA.x + 2, CAJA.y + 2) == MARCA);
    EXPECT_FALSE(Pixel(screen, punto.x, punto.y) == MARCA);
}

TEST_F(Drawings, ALampIsDrawnAgainOnlyWhenItsStateChanges)
{
    struct {
        const char *nombre;
        Uint8 primero, luego;
        int clase;
        bool dibujaDeNuevo;
    } casos[] = {
        {"lit, lit", 1, 1, 3, false},
        {"off, off", 0, 0, 3, false},
        {"lit, off", 1, 0, 3, true},
        {"off, lit", 0, 1, 3, true},
        {"lit, lit in another class's cell", 1, 1, 2, true},
    };
    for (auto &c : casos) {
        ajustes.presentaCambios = true;
        Limpia();
        PaintLight(LUZ.x, LUZ.y, LUZ.w, LUZ.h, "GPS ok", c.primero, 3);
        const SDL_Rect punto = PuntoDeCelda();
        Llena(punto, MARCA);
        PaintLight(LUZ.x, LUZ.y, LUZ.w, LUZ.h, "GPS ok", c.luego, c.clase);
        EXPECT_EQ(!(Pixel(screen, punto.x, punto.y) == MARCA), c.dibujaDeNuevo) << c.nombre;
    }
}

TEST_F(Drawings, ATextTooLongToKeepIsDrawnEveryTime)
{
    ajustes.presentaCambios = true;
    Limpia();
    const std::string largo(200, 'a');
    Caja(CAJA, largo.c_str());
    Llena({Sint16(CAJA.x + 1), Sint16(CAJA.y + 1), 2, 2}, MARCA);
    Caja(CAJA, largo.c_str());
    EXPECT_FALSE(Pixel(screen, CAJA.x + 1, CAJA.y + 1) == MARCA);
}

}  // namespace
