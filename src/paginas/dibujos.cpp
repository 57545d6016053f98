// SPDX-License-Identifier: MIT
// A fixed table of the drawings last made; nothing is allocated.
#include "paginas/dibujos.h"

#include "estado/ajustes.h"
#include "paginas/pantalla.h"

#include <cstring>

constexpr int MAX_DIBUJOS = 32;    // more boxes and lamps than any page has
constexpr int TEXTO_DIBUJO = 96;   // the longest text remembered, with its end

// One drawing as it was asked for and what it covered.
struct Dibujo {
    bool vigente;               // drawn, and nothing drawn over it since
    SDL_Rect caja;              // the box it was asked for
    SDL_Rect recorte;           // the screen's clip rectangle then
    int modo;                   // the painter's number for how it was drawn
    char texto[TEXTO_DIBUJO];   // the text drawn
    SDL_Rect cubierto;          // what it drew
};

static Dibujo dibujos[MAX_DIBUJOS];

static bool Iguales(const SDL_Rect &a, const SDL_Rect &b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

static bool Solapan(const SDL_Rect &a, const SDL_Rect &b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// True when the table may be used: only what changed is presented, and the
// painters draw into the window's own surface.
static bool EnUso() { return ajustes.presentaCambios && screen != nullptr && screen == SDL_GetVideoSurface(); }

static SDL_Rect RecorteActual()
{
    SDL_Rect recorte;
    SDL_GetClipRect(screen, &recorte);
    return recorte;
}

// The remembered drawing of `caja`, or null.
static Dibujo *DibujoDe(const SDL_Rect &caja)
{
    for (Dibujo &d : dibujos)
        if (d.vigente && Iguales(d.caja, caja))
            return &d;
    return nullptr;
}

bool DibujoVigente(const PeticionDibujo &peticion)
{
    if (!EnUso())
        return false;
    const Dibujo *d = DibujoDe(peticion.caja);
    return d != nullptr && d->modo == peticion.modo && Iguales(d->recorte, RecorteActual()) &&
           std::strcmp(d->texto, peticion.texto) == 0;
}

void RecuerdaDibujo(const PeticionDibujo &peticion, SDL_Rect dibujado)
{
    if (!EnUso())
        return;
    Dibujo *libre = nullptr;
    for (Dibujo &d : dibujos) {
        if (d.vigente && Iguales(d.caja, peticion.caja))
            d.vigente = false;   // a drawing that covered nothing leaves the old one behind
        if (!d.vigente && libre == nullptr)
            libre = &d;
    }
    if (std::strlen(peticion.texto) >= TEXTO_DIBUJO)
        return;
    if (libre == nullptr)
        return;
    *libre = {true, peticion.caja, RecorteActual(), peticion.modo, {}, dibujado};
    std::strcpy(libre->texto, peticion.texto);
}

void CubreDibujos(const SDL_Rect &zona)
{
    for (Dibujo &d : dibujos)
        if (d.vigente && Solapan(d.cubierto, zona))
            d.vigente = false;
}

void OlvidaDibujos()
{
    for (Dibujo &d : dibujos)
        d.vigente = false;
}
