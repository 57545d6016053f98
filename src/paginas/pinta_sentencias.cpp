// SPDX-License-Identifier: MIT
// Painting of the sentences page. Each area of nsentencias is a white box
// (PaintInput) holding rows of FILA_PAGINA_H pixels; every text is cut to
// the width of its row or column, so nothing runs past its box. The lines' rows have a mark column ("MAL" in COLOR_MAL,
// "sin *hh") and the text; a binary row reads "… N bytes binarios". The
// type table fills its first column, then the next. The page is drawn over
// the background and title every page has, with the page's name, the EXIT
// button and the device box where the main page has them, its text cut at the box's edge.
// The page keeps the text each of its cells shows. A cell whose text changed
// is filled white and drawn again (a rendered text is one row high and no
// wider than its cell, so no cell draws into another); a lines' row that
// shows what a row below it showed, as when the list scrolls, is copied from
// there; a refresh where no cell changed draws and presents nothing. The
// type table's numbers are drawn from digits rendered once. A full repaint
// draws the background and the white boxes, takes every cell as empty and
// draws the cells as a refresh does.
#include "paginas/pinta_sentencias.h"

#include "estado/sentencias.h"
#include "fuentes/puerto.h"
#include "nmea/campos.h"
#include "paginas/compo.h"
#include "paginas/grafi.h"
#include "paginas/pantalla.h"
#include "receptor/receptor.h"

#include <SDL_ttf.h>
#include <cstdio>
#include <cstring>
#include <iterator>

const SDL_Color COLOR_MAL = {200, 0, 0, 0};

// The mark column of each kind of line, in MarcaLinea order.
static const struct {
    const char *texto;
    const SDL_Color *color;
} MARCAS[] = {
    // texto           color
    {  "",             &textColor },   // LINEA_BUENA
    {  MARCA_MAL,      &COLOR_MAL },   // LINEA_MAL
    {  MARCA_SIN_SUMA, &textColor },   // LINEA_SIN_SUMA
    {  "",             &textColor },   // LINEA_BINARIA
};
static_assert(std::size(MARCAS) == LINEA_BINARIA + 1, "one mark per kind of line");

// Columns of the type table: the header and the left edge within its area.
struct Columna {
    const char *titulo;
    int x;
};
static const Columna COLUMNAS_TIPOS[] = {
    // titulo    x (pixels)
    {  "TIPO",   2   },
    {  "CUENTA", 56  },
    {  "POR S",  112 },
    {  "MAL",    160 },
};
constexpr int NUM_COLUMNAS = static_cast<int>(std::size(COLUMNAS_TIPOS));
constexpr int COLUMNA_TIPO = 0;          // the type's name; the others hold numbers
constexpr int SEPARACION_COLUMNAS = 4;   // pixels kept clear before the next column

// What a row of the lines shows: its mark and its text; SIN_MARCA in a row
// below the last line, which is white.
constexpr int SIN_MARCA = -1;
struct FilaLinea {
    int marca = SIN_MARCA;          // a MarcaLinea, or SIN_MARCA
    char texto[TEXTO_FILA_SIZE];    // the text cell, whole: it is cut as it is drawn
    int ancho;                      // as shown: pixels from the row's left edge past which it is white
};
constexpr int FILAS_TOTALES = 2;
constexpr int FILAS_TIPOS = 3 * 10;            // the type table's columns times their rows
constexpr int TEXTO_CELDA_SIZE = 24;           // a type, a count, a rate or a number of failures

// A text cell as shown: its text and the pixels from its left edge past
// which it is white (the width of the text drawn).
template <int TAMANO>
struct CeldaMostrada {
    char texto[TAMANO];
    int ancho;
};

// What each cell of the page shows; Mostrado{} is the page's white boxes.
struct Mostrado {
    FilaLinea lineas[SENTENCIAS_LINEAS];                                 // each row of the lines
    CeldaMostrada<TEXTO_FILA_SIZE> totales[FILAS_TOTALES];               // each row of the totals
    CeldaMostrada<TEXTO_CELDA_SIZE> tipos[FILAS_TIPOS][NUM_COLUMNAS];    // each cell of the type table
};

// The characters of the type table's numbers, each rendered once.
constexpr char CARACTERES_NUMERO[] = "0123456789.";
constexpr int NUM_CARACTERES_NUMERO = sizeof CARACTERES_NUMERO - 1;

// What the page keeps between its paints.
struct PinturaSentencias {
    TTF_Font *letra = nullptr;   // the font at TAMANO_FUENTE_PAGINA, opened on the first paint
    SDL_Surface *caracteres[NUM_CARACTERES_NUMERO] = {};   // CARACTERES_NUMERO in textColor, made on first use
    int avances[NUM_CARACTERES_NUMERO] = {};               // and the advance of each, pixels
    Mostrado mostrado;           // what the screen shows of the page since its last full paint
};

static PinturaSentencias pintura;

// Rows of an area of height h below its margins.
constexpr int FilasEn(int h) { return (h - 2 * MARGEN_TEXTO) / FILA_PAGINA_H; }

// The page's font, opened once; the one font at its own size if that fails.
static TTF_Font *Letra() { return FuenteDeTamano(pintura.letra, TAMANO_FUENTE_PAGINA); }

// Width in pixels of `texto` in the page's font.
static int AnchoPagina(const char *texto)
{
    int w = 0;
    int h = 0;
    if (TTF_SizeUTF8(Letra(), texto, &w, &h) != 0)
        return SCREEN_WIDTH;   // unmeasurable: taken as too wide
    return w;
}

// True when the first `largo` bytes of `texto` fit `ancho` pixels.
static bool CabenBytes(char *texto, int largo, int ancho)
{
    char guardado = texto[largo];
    texto[largo] = '\0';
    bool cabe = AnchoPagina(texto) <= ancho;
    texto[largo] = guardado;
    return cabe;
}

void CortaAlAncho(char *texto, int ancho)
{
    int cabe = 0;                                 // a prefix this long fits
    int sobra = static_cast<int>(std::strlen(texto));   // one this long may not
    if (CabenBytes(texto, sobra, ancho))
        return;
    while (sobra - cabe > 1) {
        int medio = (cabe + sobra) / 2;
        if (CabenBytes(texto, medio, ancho))
            cabe = medio;
        else
            sobra = medio;
    }
    while (cabe > 0 && (static_cast<unsigned char>(texto[cabe]) & 0xC0) == 0x80)
        cabe--;   // not inside a character
    texto[cabe] = '\0';
}

// Fills the cell of `ancho` pixels at (x, y), one row high, white again.
static void LimpiaCelda(int x, int y, int ancho)
{
    if (ancho <= 0)
        return;
    SDL_Rect celda = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(ancho),
                      FILA_PAGINA_H};
    SDL_FillRect(screen, &celda, SDL_MapRGB(screen->format, 255, 255, 255));
    MarcaCambio(celda);
}

// `texto` rendered in `color` and cut to `ancho` pixels; null for nothing.
// A rendered text is as wide as it measures, so a text that fits is
// rendered once and never measured apart.
static SDL_Surface *RenderizaCortado(const char *texto, int ancho, const SDL_Color &color)
{
    SDL_Surface *imagen = TTF_RenderUTF8_Solid(Letra(), texto, color);
    if (imagen != nullptr && imagen->w > ancho) {
        SDL_FreeSurface(imagen);
        char cortado[TEXTO_FILA_SIZE];
        CopiaTexto(cortado, texto, sizeof cortado);
        CortaAlAncho(cortado, ancho);
        imagen = TTF_RenderUTF8_Solid(Letra(), cortado, color);
    }
    return imagen;
}

// Draws `texto`, cut to `ancho` pixels, at (x, y) in `color`, in a cell
// whose first `antes` pixels hold what it drew before and whose rest is
// white: the cell is left white but for the text. Returns the width drawn,
// 0 for nothing. An image a row high is drawn whole, its background white:
// one pass writes the text and the white under it, and only what the cell
// drew past it is filled.
static int PintaCelda(int x, int y, int ancho, const char *texto, const SDL_Color &color, int antes)
{
    SDL_Surface *imagen = RenderizaCortado(texto, ancho, color);
    int dibujado = imagen != nullptr ? imagen->w : 0;
    if (imagen != nullptr && imagen->h == FILA_PAGINA_H) {
        imagen->format->palette->colors[0] = {255, 255, 255, 0};   // the solid image's background
        SDL_SetColorKey(imagen, 0, 0);
        PintaImagenTexto(x, y, imagen);
        LimpiaCelda(x + dibujado, y, antes - dibujado);
    } else {
        LimpiaCelda(x, y, antes);
        PintaImagenTexto(x, y, imagen);
    }
    return dibujado;
}

// Renders the characters of the numbers, once; false when one cannot be.
static bool PreparaCaracteres()
{
    for (int i = 0; i < NUM_CARACTERES_NUMERO; i++) {
        if (pintura.caracteres[i] != nullptr)
            continue;
        char caracter[2] = {CARACTERES_NUMERO[i], '\0'};
        int minx = 0, maxx = 0, miny = 0, maxy = 0;
        if (TTF_GlyphMetrics(Letra(), static_cast<Uint16>(caracter[0]), &minx, &maxx, &miny, &maxy,
                             &pintura.avances[i]) != 0)
            return false;
        pintura.caracteres[i] = TTF_RenderUTF8_Solid(Letra(), caracter, textColor);
        if (pintura.caracteres[i] == nullptr)
            return false;
        pintura.caracteres[i]->format->palette->ncolors = 2;   // as PintaImagenTexto maps a text
    }
    return true;
}

// Draws the number `texto` as PintaCelda draws it in textColor, a character
// at a time from those rendered once, each its advance after the one
// before: with the page's font that draws the very pixels of the whole text
// rendered (its digits and point have no kerning and none starts left of
// its origin). A text of other characters, or too wide, goes to PintaCelda.
static int PintaNumero(int x, int y, int ancho, const char *texto, const SDL_Color &color, int antes)
{
    SDL_Surface *imagenes[TEXTO_CELDA_SIZE];
    int xs[TEXTO_CELDA_SIZE];
    int n = 0, avance = 0, dibujado = 0;
    bool propio = color.r == textColor.r && color.g == textColor.g && color.b == textColor.b &&
                  PreparaCaracteres();
    for (const char *c = texto; propio && *c != '\0'; c++, n++) {
        const char *hallado = std::strchr(CARACTERES_NUMERO, *c);
        if (hallado == nullptr || n == TEXTO_CELDA_SIZE) {
            propio = false;
            break;
        }
        int i = static_cast<int>(hallado - CARACTERES_NUMERO);
        imagenes[n] = pintura.caracteres[i];
        xs[n] = avance;
        if (avance + imagenes[n]->w > dibujado)
            dibujado = avance + imagenes[n]->w;
        avance += pintura.avances[i];
    }
    if (!propio || dibujado > ancho)
        return PintaCelda(x, y, ancho, texto, color, antes);
    LimpiaCelda(x, y, antes);
    for (int k = 0; k < n; k++)
        apply_surface(x + xs[k], y, imagenes[k], screen);
    return dibujado;
}

// Top of row `fila` of an area.
static int YFila(const BUTTON &zona, int fila) { return zona.y + MARGEN_TEXTO + fila * FILA_PAGINA_H; }

// Draws a text cut to `ancho` pixels at (x, y) in a colour, in a cell whose
// first `antes` pixels hold what it drew before; returns the width drawn.
using PintorCelda = int (*)(int x, int y, int ancho, const char *texto, const SDL_Color &color,
                            int antes);

// Makes the cell of `ancho` pixels at (x, y) show `texto` in `color`, drawn
// by `pinta`, where it shows `mostrado`; a cell showing it already is left
// alone. Returns true when it drew.
template <int TAMANO>
static bool CambiaCelda(CeldaMostrada<TAMANO> &mostrado, int x, int y, int ancho, const char *texto,
                        const SDL_Color &color, PintorCelda pinta = PintaCelda)
{
    if (std::strcmp(mostrado.texto, texto) == 0)
        return false;
    mostrado.ancho = pinta(x, y, ancho, texto, color, mostrado.ancho);
    CopiaTexto(mostrado.texto, texto, TAMANO);
    return true;
}

// A row across the whole width of an area, where it shows `mostrado`.
static bool CambiaFilaEntera(CeldaMostrada<TEXTO_FILA_SIZE> &mostrado, const BUTTON &zona, int fila,
                             const char *texto)
{
    return CambiaCelda(mostrado, zona.x + MARGEN_TEXTO, YFila(zona, fila), zona.w - 2 * MARGEN_TEXTO,
                       texto, textColor);
}

// What row i of the lines shows now.
static void LeeFilaLinea(int i, FilaLinea &fila)
{
    if (i >= NumLineasVistas()) {
        fila.marca = SIN_MARCA;
        fila.texto[0] = '\0';
        return;
    }
    const LineaVista &l = LineaVistaN(i);
    fila.marca = l.marca;
    if (l.marca == LINEA_BINARIA)
        std::snprintf(fila.texto, sizeof fila.texto, "… %lu bytes binarios", l.bytes);
    else
        CopiaTexto(fila.texto, l.texto, sizeof fila.texto);
}

static bool MismaFila(const FilaLinea &a, const FilaLinea &b)
{
    return a.marca == b.marca && std::strcmp(a.texto, b.texto) == 0;
}

// The whole of row `fila` of the lines, both its cells.
static SDL_Rect RectFilaLinea(int fila)
{
    const BUTTON &zona = nsentencias[ZONA_LINEAS];
    return {static_cast<Sint16>(zona.x + MARGEN_TEXTO), static_cast<Sint16>(YFila(zona, fila)),
            static_cast<Uint16>(zona.w - 2 * MARGEN_TEXTO), FILA_PAGINA_H};
}

// Draws row i of the lines anew, where it shows `mostrada`, and takes `fila` as shown there.
static void PintaFilaLinea(int i, FilaLinea &fila, const FilaLinea &mostrada)
{
    const BUTTON &zona = nsentencias[ZONA_LINEAS];
    SDL_Rect r = RectFilaLinea(i);
    const int antesTexto = mostrada.ancho > MARCA_W ? mostrada.ancho - MARCA_W : 0;
    LimpiaCelda(r.x, r.y, mostrada.ancho < MARCA_W ? mostrada.ancho : MARCA_W);
    fila.ancho = 0;
    if (fila.marca == SIN_MARCA) {
        LimpiaCelda(r.x + MARCA_W, r.y, antesTexto);
        return;
    }
    fila.ancho = PintaCelda(r.x, r.y, MARCA_W - SEPARACION_COLUMNAS, MARCAS[fila.marca].texto,
                            *MARCAS[fila.marca].color, 0);
    int texto = PintaCelda(r.x + MARCA_W, r.y, zona.w - 2 * MARGEN_TEXTO - MARCA_W, fila.texto,
                           textColor, antesTexto);
    if (texto > 0)
        fila.ancho = MARCA_W + texto;
}

// Copies what row `desde` of the lines shows into row `hasta`, as far as
// either is not white.
static void CopiaFilaLinea(int desde, int hasta)
{
    const FilaLinea *mostradas = pintura.mostrado.lineas;
    int ancho = mostradas[desde].ancho > mostradas[hasta].ancho ? mostradas[desde].ancho
                                                                 : mostradas[hasta].ancho;
    SDL_Rect origen = RectFilaLinea(desde), destino = RectFilaLinea(hasta);
    origen.w = destino.w = static_cast<Uint16>(ancho);
    SDL_BlitSurface(screen, &origen, screen, &destino);
    MarcaCambio(destino);
}

// Makes each row of the lines show its line. A row is taken from a row
// below it that shows the same, when one does and has not been drawn over
// yet (the rows are done from the top, so any below the one under way has
// not), or drawn anew. The rows from the first that changed to the last are
// marked as one rectangle: a scroll sends the X server one, not one a row.
// Returns true when a row changed.
static bool CambiaLineas()
{
    const int filas = FilasEn(nsentencias[ZONA_LINEAS].h) < SENTENCIAS_LINEAS
                          ? FilasEn(nsentencias[ZONA_LINEAS].h) : SENTENCIAS_LINEAS;
    FilaLinea nuevas[SENTENCIAS_LINEAS];
    int primera = filas, ultima = -1;
    for (int i = 0; i < filas; i++) {
        LeeFilaLinea(i, nuevas[i]);
        if (!MismaFila(nuevas[i], pintura.mostrado.lineas[i])) {
            primera = primera < i ? primera : i;
            ultima = i;
        }
    }
    if (ultima < 0)
        return false;
    SDL_Rect bloque = RectFilaLinea(primera);
    bloque.h = static_cast<Uint16>((ultima - primera + 1) * FILA_PAGINA_H);
    MarcaCambio(bloque);
    for (int i = primera; i <= ultima; i++) {
        FilaLinea &fila = nuevas[i];
        if (MismaFila(fila, pintura.mostrado.lineas[i]))
            continue;
        int j = i + 1;
        while (j < filas && !MismaFila(fila, pintura.mostrado.lineas[j]))
            j++;
        if (j < filas) {
            CopiaFilaLinea(j, i);
            fila.ancho = pintura.mostrado.lineas[j].ancho;
        } else {
            PintaFilaLinea(i, fila, pintura.mostrado.lineas[i]);
        }
        pintura.mostrado.lineas[i] = fila;
    }
    return true;
}

// The source row: DEVICE, and for a serial port its speed and how it was set.
static void TextoFuente(char *texto, int tamano)
{
    int baudios = VelocidadReceptor();
    switch (EstadoVelocidad()) {
    case ORIGEN_NINGUNO:
        std::snprintf(texto, tamano, "Fuente: %s%s", MODEMDEVICE,
                      ReceptorAusente() ? ", desconectada" : "");
        break;
    case ORIGEN_AJUSTE:
        std::snprintf(texto, tamano, "Fuente: %s a %d baudios", MODEMDEVICE, baudios);
        break;
    case ORIGEN_CAZA:
        std::snprintf(texto, tamano, "Fuente: %s, buscando la velocidad: prueba %d baudios",
                      MODEMDEVICE, baudios);
        break;
    case ORIGEN_HALLADA:
        std::snprintf(texto, tamano, "Fuente: %s a %d baudios, hallada por la búsqueda",
                      MODEMDEVICE, baudios);
        break;
    }
}

static bool CambiaTotales(uint32_t ahora)
{
    const BUTTON &zona = nsentencias[ZONA_TOTALES];
    const TotalesVistos &t = Totales();
    char texto[TEXTO_FILA_SIZE];
    std::snprintf(texto, sizeof texto,
                  "Bytes/s: %.1f    Líneas: %lu    Fallos de suma: %lu    Bytes fuera de sentencias: %lu",
                  RitmoBytes(ahora), t.lineas, t.fallos, t.fuera);
    bool cambio = CambiaFilaEntera(pintura.mostrado.totales[0], zona, 0, texto);
    TextoFuente(texto, sizeof texto);
    return CambiaFilaEntera(pintura.mostrado.totales[1], zona, 1, texto) || cambio;
}

// Left edge within its area and width of column c of the type table.
static int XColumna(int c) { return COLUMNAS_TIPOS[c].x; }

static int AnchoColumna(const BUTTON &zona, int c)
{
    int fin = c + 1 < NUM_COLUMNAS ? COLUMNAS_TIPOS[c + 1].x - SEPARACION_COLUMNAS
                                   : zona.w - MARGEN_TEXTO;
    return fin - COLUMNAS_TIPOS[c].x;
}

// The type table's areas, filled in this order.
static const BUTTON *const AREAS_TIPOS[] = {&nsentencias[ZONA_TIPOS], &nsentencias[ZONA_TIPOS2],
                                            &nsentencias[ZONA_TIPOS3]};

// Rows of one area of the type table below its header.
static int FilasPorArea() { return FilasEn(AREAS_TIPOS[0]->h) - 1; }

// The headers of the three areas; they never change.
static void PintaCabeceras()
{
    for (const BUTTON *zona : AREAS_TIPOS)
        for (int c = 0; c < NUM_COLUMNAS; c++)
            PintaCelda(zona->x + XColumna(c), YFila(*zona, 0), AnchoColumna(*zona, c),
                       COLUMNAS_TIPOS[c].titulo, textColor, 0);
}

// The cells of the type table's row i, "" past the last type.
static void CeldasTipo(int i, uint32_t ahora, char (&celdas)[NUM_COLUMNAS][TEXTO_CELDA_SIZE])
{
    for (auto &celda : celdas)
        celda[0] = '\0';
    if (i >= NumTiposVistos())
        return;
    const TipoVisto &t = TipoVistoN(i);
    CopiaTexto(celdas[0], t.nombre, TEXTO_CELDA_SIZE);
    std::snprintf(celdas[1], TEXTO_CELDA_SIZE, "%lu", t.cuenta);
    std::snprintf(celdas[2], TEXTO_CELDA_SIZE, "%.1f", RitmoTipo(i, ahora));
    std::snprintf(celdas[3], TEXTO_CELDA_SIZE, "%lu", t.fallos);
}

// Makes row i of the type table show `celdas`. The row's cells that change
// are marked as one rectangle, from the first to the last of them: a
// refresh where every rate moves sends a rectangle a row, not one a cell.
static bool CambiaFilaTipo(int i, const char (&celdas)[NUM_COLUMNAS][TEXTO_CELDA_SIZE])
{
    CeldaMostrada<TEXTO_CELDA_SIZE> (&mostrado)[NUM_COLUMNAS] = pintura.mostrado.tipos[i];
    int primera = 0, ultima = NUM_COLUMNAS - 1;
    while (primera < NUM_COLUMNAS && std::strcmp(mostrado[primera].texto, celdas[primera]) == 0)
        primera++;
    if (primera == NUM_COLUMNAS)
        return false;
    while (std::strcmp(mostrado[ultima].texto, celdas[ultima]) == 0)
        ultima--;
    const int porArea = FilasPorArea();
    const BUTTON &zona = *AREAS_TIPOS[i / porArea];
    const int y = YFila(zona, 1 + i % porArea);
    const int x0 = zona.x + XColumna(primera);
    MarcaCambio({static_cast<Sint16>(x0), static_cast<Sint16>(y),
                 static_cast<Uint16>(zona.x + XColumna(ultima) + AnchoColumna(zona, ultima) - x0),
                 FILA_PAGINA_H});
    for (int c = primera; c <= ultima; c++)
        CambiaCelda(mostrado[c], zona.x + XColumna(c), y, AnchoColumna(zona, c), celdas[c],
                    textColor, c == COLUMNA_TIPO ? PintaCelda : PintaNumero);
    return true;
}

static bool CambiaTipos(uint32_t ahora)
{
    const int caben = static_cast<int>(std::size(AREAS_TIPOS)) * FilasPorArea();
    bool cambio = false;
    char celdas[NUM_COLUMNAS][TEXTO_CELDA_SIZE];
    for (int i = 0; i < caben && i < FILAS_TIPOS; i++) {
        CeldasTipo(i, ahora, celdas);
        cambio = CambiaFilaTipo(i, celdas) || cambio;
    }
    return cambio;
}

bool CambiaSentencias(uint32_t ahora)
{
    bool lineas = CambiaLineas();
    bool totales = CambiaTotales(ahora);
    return CambiaTipos(ahora) || lineas || totales;
}

void PintaSentencias(uint32_t ahora)
{
    PintaFondo();
    PintaImagenTexto(TITULO_SENTENCIAS_X, TITULO_Y, TTF_RenderText_Solid(font, TITULO_SENTENCIAS, textColor));
    for (int i = 0; nsentencias[i].numero != FIN_TABLA; i++)
        PaintInput(nsentencias[i].x, nsentencias[i].y, nsentencias[i].w, nsentencias[i].h, "", 0);
    PintaCabeceras();
    PaintBotones();
    TextEntradaRecortada(CAJA_PUERTO, MODEMDEVICE);
    pintura.mostrado = {};   // the boxes are white: every cell shows nothing
    CambiaSentencias(ahora);
}

void RepintaSentencias()
{
    Uint32 ahora = SDL_GetTicks();
    PintaSentencias(ahora);
    PresentaPantalla();
    SentenciasMostradas(ahora);
}

void RefrescaSentencias(Uint32 ahora)
{
    if (!SentenciasCambiadas(ahora))
        return;
    if (CambiaSentencias(ahora))
        PresentaPantalla();
    SentenciasMostradas(ahora);
}
