// SPDX-License-Identifier: MIT
// The window's pages and the switch between them. Each page is a row of
// PAGINAS: its full repaint, its step that repaints it when what it shows
// has changed, and what its state hears of the receiver whatever page
// shows. main keeps which page shows and calls these with it; Tab shows the
// next page, the last wraps round to the main page. A new page adds its
// number before NUM_PAGINAS and its row in that place.
#pragma once

#include "nmea/escaner.h"
#include "receptor/lineas.h"

#include <SDL.h>

// The pages, in the order Tab shows them.
enum NumeroPagina { PAGINA_PRINCIPAL, PAGINA_CIELO, PAGINA_SENTENCIAS, PAGINA_PRECISION, NUM_PAGINAS };

// A page; every pointer but repinta may be null.
struct Pagina {
    void (*repinta)();                                          // paints the whole page and presents it
    void (*refresca)(Uint32 ahora);                             // once a turn: repaints, presents what changed
    void (*oyeLinea)(const char *linea, Uint32 ahora);          // each whole line admitted, at its tick
    void (*oyeByte)(char c, Veredicto veredicto, Uint32 ahora); // each byte read, with the scanner's verdict
    void (*oyeApertura)(Uint32 ahora);                          // the source was opened at tick `ahora`
    void (*oyeCorte)();                                         // the line under way was dropped
};

extern const Pagina PAGINAS[NUM_PAGINAS];

// What the line assembly hands the pages: each row's hooks, in the table's
// order, and the "GPS ok" lamp going dark when the device goes. main sets
// it once at start-up (OyeLineas).
extern const OyentesLineas OYENTES_PAGINAS;

// True when `pagina` shows what arrives only at its refresh (RefrescaPagina),
// which a loop that waits for what arrives gives it at most once in 100 ms:
// while it shows, the bytes can wait in the source for that turn. The main
// page paints each fix as it comes.
bool PintaAlRefrescar(int pagina);

// The page that Tab shows after `pagina`.
int SiguientePagina(int pagina);

// Shows `pagina` and presents it. Another page is painted whole; the main
// page comes back as it was left, with the fixes that came meanwhile and
// the lamps as they are now.
void MuestraPagina(int pagina);

// Paints `pagina` whole again and presents it, as after "f" and "m".
void RepintaPagina(int pagina);

// Once a turn, after the lines are read: the page showing repaints what changed.
void RefrescaPagina(int pagina, Uint32 ahora);

// Once a turn, after the lines are read: when the receiver has fallen silent
// the "GPS ok" lamp goes dark (and, while the main page shows, the frame is
// presented); then the receiver's connection is watched (VigilaReceptor),
// told whether the lamp shows a fix.
void AtiendeReceptor(Uint32 ahora);
