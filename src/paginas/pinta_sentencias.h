// SPDX-License-Identifier: MIT
// The sentences page's painters: the areas of nsentencias (compo) filled
// with rows of text from the sentences page's state (sentencias), in a
// smaller size of the one font; and the page's two steps in the table of
// pages (paginas), which present what they paint.
#pragma once

#include <SDL.h>
#include <cstdint>

constexpr int TAMANO_FUENTE_PAGINA = 12;          // point size of the page's rows
constexpr int FILA_PAGINA_H = 15;                 // pixels of one row
constexpr int MARCA_W = 50;                       // the lines' mark column, pixels
constexpr int TEXTO_FILA_SIZE = 128;              // bytes of one row's text
constexpr const char *TITULO_SENTENCIAS = "SENTENCIAS";
constexpr int TITULO_SENTENCIAS_X = 10;
constexpr const char *MARCA_MAL = "MAL";          // a line whose checksum failed
constexpr const char *MARCA_SIN_SUMA = "sin *hh"; // a line with no checksum

extern const SDL_Color COLOR_MAL;                 // (200, 0, 0)

// Cuts the UTF-8 text in place, at a character's edge, to what fits `ancho`
// pixels in the page's font.
void CortaAlAncho(char *texto, int ancho);

// Paints the whole sentences page as of tick `ahora` into `screen`: the
// background and title, the last lines, the totals, the type table, EXIT
// and the device box.
void PintaSentencias(uint32_t ahora);

// Draws again the cells whose text changed since the page was painted, as
// the state shows them at tick `ahora`, each marked for the next present;
// nothing else. The screen is taken to show the page as it last painted
// it. Returns true when a cell changed.
bool CambiaSentencias(uint32_t ahora);

// Paints the whole page as of now and presents it.
void RepintaSentencias();

// Once a turn, when the state may have changed (bytes came, or a second
// passed that ages a rate): CambiaSentencias, and a present when a cell changed.
void RefrescaSentencias(Uint32 ahora);
