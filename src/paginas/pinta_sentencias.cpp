// SPDX-License-Identifier: MIT
// Painting of the sentences page. Each area of nsentencias is a white box
// (PaintInput) holding rows of FILA_PAGINA_H pixels; every text is cut to
// the width of its row or column before it is rendered, so nothing runs
// past its box. The lines' rows have a mark column ("MAL" in COLOR_MAL,
// "sin *hh") and the text; a binary row reads "… N bytes binarios". The
// type table fills its first column, then the next. The page is drawn over
// the background and title every page has, with the page's name, the EXIT
// button and the device box where the main page has them, its text cut at the box's edge.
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

// What the page keeps between its paints.
struct PinturaSentencias {
    TTF_Font *letra = nullptr;   // the font at TAMANO_FUENTE_PAGINA, opened on the first paint
};

static PinturaSentencias pintura;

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
constexpr int SEPARACION_COLUMNAS = 4;   // pixels kept clear before the next column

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

// Draws `texto`, cut to `ancho` pixels, at (x, y) in `color`.
static void PintaCelda(int x, int y, int ancho, const char *texto, const SDL_Color &color)
{
    char cortado[TEXTO_FILA_SIZE];
    CopiaTexto(cortado, texto, sizeof cortado);
    CortaAlAncho(cortado, ancho);
    PintaImagenTexto(x, y, TTF_RenderUTF8_Solid(Letra(), cortado, color));
}

// Top of row `fila` of an area.
static int YFila(const BUTTON &zona, int fila) { return zona.y + MARGEN_TEXTO + fila * FILA_PAGINA_H; }

// A row across the whole width of an area.
static void PintaFilaEntera(const BUTTON &zona, int fila, const char *texto)
{
    PintaCelda(zona.x + MARGEN_TEXTO, YFila(zona, fila), zona.w - 2 * MARGEN_TEXTO, texto, textColor);
}

static void PintaLineas()
{
    const BUTTON &zona = nsentencias[ZONA_LINEAS];
    int xTexto = zona.x + MARGEN_TEXTO + MARCA_W;
    int anchoTexto = zona.w - 2 * MARGEN_TEXTO - MARCA_W;
    for (int i = 0; i < NumLineasVistas() && i < FilasEn(zona.h); i++) {
        const LineaVista &l = LineaVistaN(i);
        char binaria[TEXTO_FILA_SIZE];
        std::snprintf(binaria, sizeof binaria, "… %lu bytes binarios", l.bytes);
        PintaCelda(zona.x + MARGEN_TEXTO, YFila(zona, i), MARCA_W - SEPARACION_COLUMNAS,
                   MARCAS[l.marca].texto, *MARCAS[l.marca].color);
        PintaCelda(xTexto, YFila(zona, i), anchoTexto, l.marca == LINEA_BINARIA ? binaria : l.texto,
                   textColor);
    }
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

static void PintaTotales(uint32_t ahora)
{
    const BUTTON &zona = nsentencias[ZONA_TOTALES];
    const TotalesVistos &t = Totales();
    char texto[TEXTO_FILA_SIZE];
    std::snprintf(texto, sizeof texto,
                  "Bytes/s: %.1f    Líneas: %lu    Fallos de suma: %lu    Bytes fuera de sentencias: %lu",
                  RitmoBytes(ahora), t.lineas, t.fallos, t.fuera);
    PintaFilaEntera(zona, 0, texto);
    TextoFuente(texto, sizeof texto);
    PintaFilaEntera(zona, 1, texto);
}

// Draws the cells of one row of the type table, column by column.
static void PintaFilaTipo(const BUTTON &zona, int fila, const char *const celdas[NUM_COLUMNAS])
{
    for (int c = 0; c < NUM_COLUMNAS; c++) {
        int fin = c + 1 < NUM_COLUMNAS ? COLUMNAS_TIPOS[c + 1].x - SEPARACION_COLUMNAS
                                       : zona.w - MARGEN_TEXTO;
        PintaCelda(zona.x + COLUMNAS_TIPOS[c].x, YFila(zona, fila), fin - COLUMNAS_TIPOS[c].x,
                   celdas[c], textColor);
    }
}

static void PintaTipos(uint32_t ahora)
{
    const BUTTON *columnas[] = {&nsentencias[ZONA_TIPOS], &nsentencias[ZONA_TIPOS2],
                                &nsentencias[ZONA_TIPOS3]};
    const int porColumna = FilasEn(columnas[0]->h) - 1;   // below the header
    const int caben = static_cast<int>(std::size(columnas)) * porColumna;
    const char *cabecera[NUM_COLUMNAS];
    for (int c = 0; c < NUM_COLUMNAS; c++)
        cabecera[c] = COLUMNAS_TIPOS[c].titulo;
    for (const BUTTON *zona : columnas)
        PintaFilaTipo(*zona, 0, cabecera);
    for (int i = 0; i < NumTiposVistos() && i < caben; i++) {
        const TipoVisto &t = TipoVistoN(i);
        char cuenta[24], ritmo[24], fallos[24];
        std::snprintf(cuenta, sizeof cuenta, "%lu", t.cuenta);
        std::snprintf(ritmo, sizeof ritmo, "%.1f", RitmoTipo(i, ahora));
        std::snprintf(fallos, sizeof fallos, "%lu", t.fallos);
        const char *celdas[NUM_COLUMNAS] = {t.nombre, cuenta, ritmo, fallos};
        PintaFilaTipo(*columnas[i / porColumna], 1 + i % porColumna, celdas);
    }
}

void PintaSentencias(uint32_t ahora)
{
    PintaFondo();
    PintaImagenTexto(TITULO_SENTENCIAS_X, TITULO_Y, TTF_RenderText_Solid(font, TITULO_SENTENCIAS, textColor));
    for (int i = 0; nsentencias[i].numero != FIN_TABLA; i++)
        PaintInput(nsentencias[i].x, nsentencias[i].y, nsentencias[i].w, nsentencias[i].h, "", 0);
    PintaLineas();
    PintaTotales(ahora);
    PintaTipos(ahora);
    PaintBotones();
    TextEntradaRecortada(CAJA_PUERTO, MODEMDEVICE);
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
    PintaSentencias(ahora);
    PresentaPantalla();
    SentenciasMostradas(ahora);
}
