// SPDX-License-Identifier: MIT
// The precision page: value boxes with their captions, the scatter of the
// samples about their mean, the strip of their distances over time and a
// legend of the fix qualities' colours, drawn from the precision state
// (precision) on the main page's background, with the EXIT button and the
// device box where the main page has them. Painters draw into `screen`;
// RepintaPrecision and RefrescaPrecision present.
#pragma once

#include "estado/precision.h"
#include "paginas/compo.h"

#include <SDL.h>

// The scatter: its centre, and the pixels the scale spans from it.
constexpr int DISPERSION_CX = 125;
constexpr int DISPERSION_CY = 270;
constexpr int DISPERSION_PX = 100;
constexpr int CRUZ_BRAZO = 3;            // pixels of each arm of the last sample's cross
// The strip: sample i of the last TIRA_MUESTRAS at x = TIRA_X + i, its
// distance from TIRA_BASE up, the scale at TIRA_ALTO pixels.
constexpr int TIRA_X = 330;
constexpr int TIRA_BASE = 370;
constexpr int TIRA_ALTO = 200;
constexpr int TIRA_MUESTRAS = 300;
constexpr int PANEL_MARGEN = 4;          // white around the scatter's frame and the strip

// The colour of each fix quality, CALIDAD_MINIMA first.
extern const SDL_Color COLOR_CALIDAD[CALIDAD_MAXIMA - CALIDAD_MINIMA + 1];

// The captions (drawn from x + SANGRIA_TEXTO) and the value boxes, in
// CajaPrecision order.
extern const BUTTON TITULOS_PRECISION[NUM_CAJAS_PRECISION];
extern const BUTTON CAJAS_PRECISION[NUM_CAJAS_PRECISION];

// Paints the whole page as the state stands at `ahora`, without presenting.
void PintaPrecision(Uint32 ahora);

// Paints the whole precision page and presents it.
void RepintaPrecision();

// Once a turn: repaints and presents what has changed: the value boxes
// whose text changed, the scatter and the strip when the samples did.
void RefrescaPrecision(Uint32 ahora);
