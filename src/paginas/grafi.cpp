// SPDX-License-Identifier: MIT
// Painting of the widget tables. Everything on screen is the background,
// sprite-sheet cells, white fills and text in the one font; every text is
// rendered anew and released once drawn. The only drawing state kept is
// what the main page's value boxes show, so that the page can be drawn
// again as it stands after another page has shown.
#include "paginas/grafi.h"

#include "estado/ajustes.h"
#include "fuentes/puerto.h"
#include "nmea/campos.h"
#include "paginas/compo.h"
#include "paginas/dibujos.h"
#include "paginas/pantalla.h"

#include <cstdio>
#include <cstring>

bool principalVisible = true;

constexpr int CAJAS_PRINCIPAL = CAJA_PUERTO + 1;   // the main page's value boxes, in CajaValor order
constexpr int TEXTO_CAJA_SIZE = VARI_SIZE;         // bytes of a box's text kept, terminator included

// The main page as the texts drawn into its value boxes since its last full
// repaint have left it. Its full repaint and each box's last text draw it
// again exactly, as long as no text drew outside its box (ink left of a
// long text stays where a later, shorter one does not reach): from the
// first that did, the page is kept whole in a copy while another page shows.
struct PrincipalPintada {
    char texto[CAJAS_PRINCIPAL][TEXTO_CAJA_SIZE];   // the last text drawn into each box
    bool escrita[CAJAS_PRINCIPAL];                  // the box shows texto, not the repaint's caption
    bool fuera;             // a text drew outside its box, or was too long to keep in texto
    SDL_Surface *copia;     // with fuera, the page while another page shows; else null
};

static PrincipalPintada principal = {};

const SDL_Rect CELDA_SUELTO = {0, 0, CELDA_W, CELDA_H};
const SDL_Rect CELDA_PULSADO = {89, 0, CELDA_W, CELDA_H};
const SDL_Rect CELDA_APAGADA = {0, 25, CELDA_W, CELDA_H};
const SDL_Rect CELDA_LUZ2 = {89, 25, CELDA_W, CELDA_H};
const SDL_Rect CELDA_LUZ3 = {0, 75, CELDA_W, CELDA_H};

// Draws one cell of the sprite sheet at (x, y).
static void PintaCelda(int x, int y, const SDL_Rect &celda)
{
    SDL_Rect clip = celda;
    apply_surfaceB(x, y, dots, screen, &clip);
}

SDL_Rect PintaImagenTexto(int x, int y, SDL_Surface *imagen)
{
    // A solid text image holds only palette indices 0 (its colour key) and 1
    // (the text colour), but its palette has 256 entries, and the blit onto
    // a new image maps every entry to the screen's format first. Mapping only
    // the two that occur draws the same pixels with 2 entries mapped, not 256.
    if (imagen != nullptr)
        imagen->format->palette->ncolors = 2;
    SDL_Rect dibujado = apply_surface(x, y, imagen, screen);
    SDL_FreeSurface(imagen);
    return dibujado;
}

// Renders `texto` and draws it at (x, y); an empty text draws nothing.
// Returns the rectangle drawn.
static SDL_Rect PintaTexto(int x, int y, const char *texto)
{
    return PintaImagenTexto(x, y, TTF_RenderText_Solid(font, texto, textColor));
}

// How a value box is drawn, for the table of drawings (a lamp's is its cell's number).
constexpr int MODO_CAJA = -1;

// Left offset of a button caption: centred about CENTRO_BOTON, never left of the edge.
static int DesplazamientoBoton(const char *texto)
{
    int w1 = 0;
    int h1 = 0;
    if (TTF_SizeText(font, texto, &w1, &h1) != 0) {
        std::printf("Error tamaño texto");
        return 0;
    }
    int offset = CENTRO_BOTON - w1 / 2;
    return offset < 0 ? 0 : offset;
}

void PaintText(int x, int y, int, int, const char *texto, Uint8, int)
{
    PintaTexto(x + SANGRIA_TEXTO, y + MARGEN_TEXTO, texto);
}

void Paintbutton(int x, int y, int, int, const char *texto, Uint8 tipo)
{
    PintaCelda(x, y, tipo == 0 ? CELDA_SUELTO : CELDA_PULSADO);
    PintaTexto(x + DesplazamientoBoton(texto), y + MARGEN_TEXTO, texto);
}

// Lit cell of a lamp class; a class without a cell of its own uses class 2's.
static const SDL_Rect &CeldaEncendida(int clase)
{
    return clase == 3 ? CELDA_LUZ3 : CELDA_LUZ2;
}

void PaintLight(int x, int y, int, int, const char *texto, Uint8 tipo, int clase)
{
    const SDL_Rect &celda = tipo == 0 ? CELDA_APAGADA : CeldaEncendida(clase);
    PeticionDibujo peticion = {{Sint16(x), Sint16(y), CELDA_W, CELDA_H}, texto, celda.x + celda.y * CELDA_W};
    if (DibujoVigente(peticion))
        return;
    PintaCelda(x, y, celda);
    SDL_Rect letras = PintaTexto(x + SANGRIA_TEXTO, y + MARGEN_TEXTO, texto);
    RecuerdaDibujo(peticion, Abarca(peticion.caja, letras));
}

// True when some ink of the text image `imagen`, drawn at the margin of
// `caja`, falls outside the box: right of it or below it. A solid text
// image's ink is every pixel of another palette index than its colour key, 0.
static bool TintaFuera(const SDL_Surface *imagen, const SDL_Rect &caja)
{
    if (imagen == nullptr)
        return false;
    int anchoDentro = caja.w - MARGEN_TEXTO;   // the image's columns and rows inside the box
    int altoDentro = caja.h - MARGEN_TEXTO;
    const Uint8 *pixeles = static_cast<const Uint8 *>(imagen->pixels);
    for (int fila = 0; fila < imagen->h; fila++) {
        int columna = fila < altoDentro ? anchoDentro : 0;
        for (; columna < imagen->w; columna++)
            if (pixeles[fila * imagen->pitch + columna] != 0)
                return true;
    }
    return false;
}

// The rectangle of a box.
static SDL_Rect Caja(int x, int y, int w, int h)
{
    return {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w),
            static_cast<Uint16>(h)};
}

// PaintInput's drawing. Returns true when some of the text's ink fell
// outside the box (false when the box was left as it is: it already showed
// the text).
static bool PintaCaja(int x, int y, int w, int h, const char *texto)
{
    SDL_Rect caja = Caja(x, y, w, h);
    PeticionDibujo peticion = {caja, texto, MODO_CAJA};
    if (DibujoVigente(peticion))
        return false;
    SDL_FillRect(screen, &caja, SDL_MapRGB(screen->format, 255, 255, 255));
    MarcaCambio(caja);
    SDL_Surface *imagen = TTF_RenderText_Solid(font, texto, textColor);
    bool fuera = TintaFuera(imagen, caja);
    SDL_Rect letras = PintaImagenTexto(x + MARGEN_TEXTO, y + MARGEN_TEXTO, imagen);
    RecuerdaDibujo(peticion, Abarca(caja, letras));
    return fuera;
}

void PaintInput(int x, int y, int w, int h, const char *texto, Uint8)
{
    PintaCaja(x, y, w, h, texto);
}

// The widget painters of the labels and lamps, which take the row's class,
// and those of the buttons and value boxes, which a hidden row skips.
using PintorConClase = void (*)(int x, int y, int w, int h, const char *texto, Uint8 tipo, int clase);
using PintorOcultable = void (*)(int x, int y, int w, int h, const char *texto, Uint8 tipo);

static void PintaFila(const BUTTON &f, int modo, PintorConClase pinta)
{
    pinta(f.x, f.y, f.w, f.h, f.nombre, static_cast<Uint8>(modo), f.numero);
}

static void PintaFila(const BUTTON &f, int modo, PintorOcultable pinta)
{
    if (f.estado != ESTADO_OCULTO)
        pinta(f.x, f.y, f.w, f.h, f.nombre, static_cast<Uint8>(modo));
}

void PaintTex(int numero, int modo) { PintaFila(ntexto[numero], modo, PaintText); }

void PaintBoton(int numero, int modo) { PintaFila(nboton[numero], modo, Paintbutton); }

void PaintLuz(int numero, int modo) { PintaFila(nluz[numero], modo, PaintLight); }

void PaintEntrada(int numero, int modo) { PintaFila(nentrada[numero], modo, PaintInput); }

int FilasVivas(const BUTTON *tabla, int capacidad)
{
    int fila = 0;
    while (fila < capacidad && tabla[fila].numero != FIN_TABLA)
        fila++;
    return fila;
}

// FilasVivas of a whole table.
template <int N>
static int FilasVivas(const BUTTON (&tabla)[N])
{
    return FilasVivas(tabla, N);
}

void PaintTextos()
{
    for (int i = 0; i < FilasVivas(ntexto); i++)
        PaintTex(i, ntexto[i].estado != 0);
}

void PaintBotones()
{
    for (int i = 0; i < FilasVivas(nboton); i++)
        PaintBoton(i, 0);
}

void PaintLuces()
{
    for (int i = 0; i < FilasVivas(nluz); i++)
        PaintLuz(i, nluz[i].estado != 0);
}

void PaintEntradas()
{
    for (int i = 0; i < FilasVivas(nentrada); i++)
        PaintEntrada(i, 0);
}

void TextEntrada(int numero, const char *s)
{
    const BUTTON &f = nentrada[numero];
    PaintInput(f.x, f.y, f.w, f.h, s, 0);
}

// Paints the whole main page, as its full repaint does, without presenting.
static void PintaPrincipal()
{
    PintaFondo();
    PaintBotones();
    PaintLuces();
    PaintEntradas();
    PaintTextos();
    if (ajustes.conAjustes)
        TextEntradaRecortada(CAJA_PUERTO, MODEMDEVICE);
    else
        TextEntrada(CAJA_PUERTO, MODEMDEVICE);
}

// Paints the main page as the texts since its full repaint left it, without
// presenting: exact while no text has drawn outside its box.
static void PintaPrincipalComoEsta()
{
    PintaPrincipal();
    for (int i = 0; i < CAJAS_PRINCIPAL; i++)
        if (principal.escrita[i])
            TextEntrada(i, principal.texto[i]);
}

// Runs `pinta` with `destino` as the screen the painters draw into.
template <class F>
static void PintaEn(SDL_Surface *destino, F pinta)
{
    SDL_Surface *pantalla = screen;
    screen = destino;
    pinta();
    screen = pantalla;
}

// A new surface of the screen's size and format, or null.
static SDL_Surface *SuperficieComoPantalla()
{
    const SDL_PixelFormat &f = *screen->format;
    return SDL_CreateRGBSurface(SDL_SWSURFACE, screen->w, screen->h, f.BitsPerPixel, f.Rmask,
                                f.Gmask, f.Bmask, f.Amask);
}

void GuardaPrincipal()
{
    if (!principal.fuera || principal.copia != nullptr)
        return;
    principal.copia = SuperficieComoPantalla();
    if (principal.copia != nullptr && SDL_BlitSurface(screen, nullptr, principal.copia, nullptr) != 0) {
        SDL_FreeSurface(principal.copia);
        principal.copia = nullptr;
    }
}

// True when `s` drawn into box row `f` would leave ink outside it.
static bool TextoSale(const BUTTON &f, const char *s)
{
    SDL_Surface *imagen = TTF_RenderText_Solid(font, s, textColor);
    bool sale = TintaFuera(imagen, Caja(f.x, f.y, f.w, f.h));
    SDL_FreeSurface(imagen);
    return sale;
}

void TextEntradaPrincipal(int numero, const char *s)
{
    const BUTTON &f = nentrada[numero];
    bool guardable = strnlen(s, TEXTO_CAJA_SIZE) < TEXTO_CAJA_SIZE;
    if (principalVisible) {
        bool sale = PintaCaja(f.x, f.y, f.w, f.h, s);
        principal.fuera = principal.fuera || sale || !guardable;
    } else if (!principal.fuera && (!guardable || TextoSale(f, s))) {
        // from this text on the page is kept whole: as it stood before it, then with it
        principal.fuera = true;
        principal.copia = SuperficieComoPantalla();
        if (principal.copia != nullptr)
            PintaEn(principal.copia, PintaPrincipalComoEsta);
    }
    principal.escrita[numero] = true;
    CopiaTexto(principal.texto[numero], s, TEXTO_CAJA_SIZE);
    if (!principalVisible && principal.copia != nullptr)
        PintaEn(principal.copia, [&] { PintaCaja(f.x, f.y, f.w, f.h, s); });
}

void RestauraPrincipal()
{
    if (principal.copia == nullptr) {
        PintaPrincipalComoEsta();
    } else {
        SDL_BlitSurface(principal.copia, nullptr, screen, nullptr);
        MarcaCambio({0, 0, SCREEN_WIDTH, SCREEN_HEIGHT});
        SDL_FreeSurface(principal.copia);
        principal.copia = nullptr;
        PaintLuces();
    }
    PresentaPantalla();
}

void PaintInputRecortada(int x, int y, int w, int h, const char *texto)
{
    SDL_Rect antes;
    SDL_GetClipRect(screen, &antes);
    SDL_Rect caja = Caja(x, y, w, h);
    SDL_SetClipRect(screen, &caja);
    PaintInput(x, y, w, h, texto, 0);
    SDL_SetClipRect(screen, &antes);
}

void TextEntradaRecortada(int numero, const char *s)
{
    const BUTTON &f = nentrada[numero];
    PaintInputRecortada(f.x, f.y, f.w, f.h, s);
}

int DetecBotones(int x, int y)
{
    for (int i = 0; i < FilasVivas(nboton); i++) {
        const BUTTON &f = nboton[i];
        if (f.estado == ESTADO_OCULTO)
            continue;
        if (f.x < x && f.y < y && x < f.x + f.w && y < f.y + f.h)
            return i;
    }
    return -1;
}

void PintaFondo()
{
    apply_surface(0, 0, background, screen);
    message = TTF_RenderText_Solid(font, TITULO, textColor);
    apply_surface(TITULO_X, TITULO_Y, message, screen);
    SDL_FreeSurface(message);
    message = nullptr;
}

void RepintarPantalla()
{
    SDL_FreeSurface(principal.copia);
    principal = {};
    PintaPrincipal();
    PresentaPantalla();
}
