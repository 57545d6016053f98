// SPDX-License-Identifier: MIT
// Filled rectangles for the pages' plots (pinta_cielo, pinta_precision).
#include "paginas/trazos.h"

#include "paginas/pantalla.h"

void Rectangulo(int x, int y, int w, int h, SDL_Color c)
{
    SDL_Rect r = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w),
                  static_cast<Uint16>(h)};
    SDL_FillRect(screen, &r, SDL_MapRGB(screen->format, c.r, c.g, c.b));
    MarcaCambio(r);
}
