// SPDX-License-Identifier: MIT
// The satellites page: the readouts of its widget rows (compo's ctexto and
// centrada), the sky plot, the signal bars and the legend, drawn from the
// satellites' state (cielo) on the main page's background, with the EXIT
// button and the device box where the main page has them. Painters draw
// into `screen`; RepintaCielo and RefrescaCielo present.
#pragma once

#include "estado/cielo.h"

#include <SDL.h>

// The sky plot: its centre and the horizon's radius, pixels.
constexpr int CIELO_CX = 125;
constexpr int CIELO_CY = 250;
constexpr int CIELO_RADIO = 90;
constexpr int DISCO_RADIO = 5;          // a satellite's disc
constexpr int DISCO_HUECO = 2;          // the white inside of an unused one
// The signal bars: slot i spans x = BARRA_X + BARRA_PASO * i .. + BARRA_ANCHO - 1.
constexpr int BARRA_X = 240;
constexpr int BARRA_PASO = 12;
constexpr int BARRA_ANCHO = 10;
constexpr int BARRA_BASE = 338;         // the first row below the bars
constexpr int BARRA_MAX = 165;          // pixels of the tallest bar
constexpr int PIXELES_POR_DB = 3;

// The colour of each system, in Sistema order.
extern const SDL_Color COLOR_SISTEMA[NUM_SISTEMAS];

// Draws the disc of satellite `s` on the sky, when its elevation and azimuth are known.
void PintaSatelite(const Satelite &s);

// Draws slot `hueco` of the bars: the bar of satellite `s` and its number below.
void PintaBarra(int hueco, const Satelite &s);

// Paints the whole page as the state stands at `ahora`, without presenting.
void PintaCielo(Uint32 ahora);

// Paints the whole satellites page and presents it.
void RepintaCielo();

// Once a turn: repaints and presents the page when what it shows has
// changed, or a second more of waiting for the first fix is to be shown.
void RefrescaCielo(Uint32 ahora);
