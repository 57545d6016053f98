// SPDX-License-Identifier: MIT
// The window's pages and the switch between them. Each page is a row of
// PAGINAS: its full repaint and its step that repaints it when what it
// shows has changed. main keeps which page shows and calls these with it;
// Tab shows the next page, the last wraps round to the main page.
#pragma once

#include <SDL.h>

// The pages, in the order Tab shows them.
enum NumeroPagina { PAGINA_PRINCIPAL, PAGINA_CIELO, PAGINA_SENTENCIAS, NUM_PAGINAS };

struct Pagina {
    void (*repinta)();               // paints the whole page and presents it
    void (*refresca)(Uint32 ahora);  // once a turn: repaints and presents what changed; may be null
};

extern const Pagina PAGINAS[NUM_PAGINAS];

// The page that Tab shows after `pagina`.
int SiguientePagina(int pagina);

// Shows `pagina` and presents it. Another page is painted whole; the main
// page comes back as it was left, with the fixes that came meanwhile and
// the lamps as they are now (painted whole when no copy of it was kept).
void MuestraPagina(int pagina);

// Paints `pagina` whole again and presents it, as after "f" and "m".
void RepintaPagina(int pagina);

// Once a turn, after the lines are read: the page showing repaints what changed.
void RefrescaPagina(int pagina, Uint32 ahora);
