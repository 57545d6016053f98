// SPDX-License-Identifier: MIT
// Display start-up and shutdown: the window, the two pictures, the font and
// the two blit operations every painter draws through.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;
constexpr int SCREEN_BPP = 32;
constexpr int TAMANO_FUENTE = 20;                    // point size of every text of the main page
constexpr const char *TITULO_VENTANA = "Monitor de GPS";
constexpr const char *FICHERO_FONDO = "orvela2.jpg";
constexpr const char *FICHERO_SPRITES = "orvela1.png";
constexpr const char *FICHERO_FUENTE = "tarvo.ttf";
constexpr const char *NO_PANTALLA = "No se puede abrir la pantalla";   // notified with SDL's reason
constexpr const char *NO_PRESENTA = "No se puede presentar la ventana"; // notified with SDL's reason

extern SDL_Surface *screen;       // the display surface; belongs to SDL
extern SDL_Surface *background;   // background picture, display format
extern SDL_Surface *dots;         // sprite sheet of button and lamp cells
extern SDL_Surface *message;      // title text while the full repaint draws it
extern TTF_Font *font;
extern SDL_Color textColor;       // dark grey of every text

// Starts SDL, opens the window, starts the font library, sets the caption and
// opens the position log. Returns 1 on success, 0 on failure, notified
// with the reason. Starts the desktop notifier first, while there is one thread.
int init();

// Loads the background, the sprite sheet and the font. Returns 1 on
// success, 0 on failure.
int load_files();

// The font at point size `tamano`, opened into `fuente` on the first call
// (a page's own size, paid only once that page shows). Returns it, or the
// main page's font when it cannot be opened.
TTF_Font *FuenteDeTamano(TTF_Font *&fuente, int tamano);

// Reads an image file, converts it to the display format and makes pure cyan
// transparent. Returns null when the conversion fails; ends the process with
// status 1 when the file cannot be read.
SDL_Surface *load_image(const char *filename);

// Draws the whole of `source` with its top-left corner at (x, y) of
// `destination`. Returns the rectangle drawn (empty when nothing was).
SDL_Rect apply_surface(int x, int y, SDL_Surface *source, SDL_Surface *destination);

// Draws the part `clip` of `source` with its top-left corner at (x, y) of
// `destination`. Returns the rectangle drawn (empty when nothing was).
SDL_Rect apply_surfaceB(int x, int y, SDL_Surface *source, SDL_Surface *destination, SDL_Rect *clip);

// The smallest rectangle holding `a` and `b`; an empty `b` adds nothing.
SDL_Rect Abarca(const SDL_Rect &a, const SDL_Rect &b);

// Notes that `zona` of the screen was drawn (clipped to the window): the
// next present sends it. Every painter that draws into the screen other
// than through apply_surface or apply_surfaceB calls it.
void MarcaCambio(SDL_Rect zona);

// Presents the frame: the whole of it (SDL_Flip), or with presentaCambios
// only the rectangles drawn since the last present. Returns SDL_Flip's
// result (0, or -1 on failure).
int PresentaPantalla();

// The window was uncovered: where only what changed is presented, the whole
// frame goes again (an SDL that keeps no copy of the window, such as
// sdl12-compat, leaves it blank); a whole-frame present has no need of it.
void PresentaExpuesta();

// Forgets the rectangles drawn since the last present.
void OlvidaCambios();

// The rectangles drawn since the last present: their number, with `zonas`
// pointing at the first of them.
int CambiosPendientes(const SDL_Rect *&zonas);

// The descriptor of the window's connection to the X server, readable when
// a window event arrives; -1 when the video driver has none.
int DescriptorVentana();

// Releases the two pictures and shuts SDL down.
void clean_up();
