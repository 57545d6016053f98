// SPDX-License-Identifier: MIT
// Widget painters, table walkers, the button hit-test and the full repaint.
// Painters draw into `screen` only; the caller presents the frame, except
// RepintarPantalla, which presents by itself.
#pragma once

#include <SDL.h>

struct BUTTON;

constexpr int CELDA_W = 89;                 // size of a sprite-sheet cell, pixels
constexpr int CELDA_H = 25;
constexpr int MARGEN_TEXTO = 2;             // text offset from a box's top-left corner
constexpr int SANGRIA_TEXTO = 28;           // caption offset of labels and lamps
constexpr int CENTRO_BOTON = 45;            // a button caption is centred about x + 45
constexpr const char *TITULO = "ORVELA";
constexpr int TITULO_X = 270;
constexpr int TITULO_Y = 1;

// Cells of the sprite sheet.
extern const SDL_Rect CELDA_SUELTO;         // button released
extern const SDL_Rect CELDA_PULSADO;        // button pressed
extern const SDL_Rect CELDA_APAGADA;        // lamp off
extern const SDL_Rect CELDA_LUZ2;           // lamp lit, class 2
extern const SDL_Rect CELDA_LUZ3;           // lamp lit, class 3

// Draws a solid text image at (x, y) and releases it; a null image draws
// nothing. Returns the rectangle drawn.
SDL_Rect PintaImagenTexto(int x, int y, SDL_Surface *imagen);

// Widget painters, one widget from raw values (English names): tipo 0 is
// released or off, non-zero pressed or lit. PaintText (with its t) draws a
// label; Paintbutton (English, small b) draws a button.
void PaintText(int x, int y, int w, int h, const char *texto, Uint8 tipo, int clase);
void Paintbutton(int x, int y, int w, int h, const char *texto, Uint8 tipo);
void PaintLight(int x, int y, int w, int h, const char *texto, Uint8 tipo, int clase);
void PaintInput(int x, int y, int w, int h, const char *texto, Uint8 tipo);

// Row painters, one row of a table by its number (Spanish nouns): draw row
// `numero` of their table (buttons and boxes not when hidden). PaintTex (no
// final t) draws a row of ntexto through PaintText; PaintBoton (Spanish) a
// row of nboton through Paintbutton.
void PaintTex(int numero, int modo);
void PaintBoton(int numero, int modo);
void PaintLuz(int numero, int modo);
void PaintEntrada(int numero, int modo);

// Table walkers: draw every live row of their table.
void PaintTextos();
void PaintBotones();
void PaintLuces();
void PaintEntradas();

// Number of live rows of a table of `capacidad` rows: those before its end marker.
int FilasVivas(const BUTTON *tabla, int capacidad);

// Draws value box `numero` showing the text s instead of its caption.
void TextEntrada(int numero, const char *s);

// PaintInput and TextEntrada with nothing drawn outside the box: a text too
// long for it is cut at its edge. For the pages other than the main page.
void PaintInputRecortada(int x, int y, int w, int h, const char *texto);
void TextEntradaRecortada(int numero, const char *s);

// Returns the row of the live button strictly inside which (x, y) lies, or -1.
int DetecBotones(int x, int y);

// True while the main page shows (the start): the GGA handler and the
// connection's lamp paint the screen and present only then. Set by the
// page switch.
extern bool principalVisible;

// The main page while another page shows. GuardaPrincipal is called as
// the main page is left, before another page paints over it;
// TextEntradaPrincipal draws a value box of the main page wherever it is:
// on the screen while it shows, and while it is hidden where the page is
// kept; RestauraPrincipal draws the main page back as it stands, the texts
// that came meanwhile and every lamp in its present state included, and
// presents the frame. The page is kept as the last text of each box, or,
// once a text has drawn outside its box since the last full repaint (a
// long field of a sentence), as a whole copy of it while it is hidden.
void GuardaPrincipal();
void TextEntradaPrincipal(int numero, const char *s);
void RestauraPrincipal();

// Draws what every page shows first: the background picture whole and the title.
void PintaFondo();

// Paints the whole main page and presents it. Started with some ORVELA_*
// setting (ajustes.conAjustes), as the launcher starts it, the device text
// is cut at its box as on the other pages; with none, it runs past the box.
void RepintarPantalla();
