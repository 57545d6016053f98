// SPDX-License-Identifier: MIT
// Painters of the precision page. The value boxes are the main page's,
// cut at their edges (PaintInputRecortada: white, the one font, its text
// colour), beside captions drawn as the main page draws its labels; the
// scatter and the strip are white panels drawn anew whole whenever the samples
// change, greys first, then one pixel per sample in its quality's colour.
// A refresh draws only the boxes whose text changed and the panels when the
// samples did: everything it draws covers what was there, so no copy of the
// page is kept.
#include "paginas/pinta_precision.h"

#include "fuentes/puerto.h"
#include "paginas/grafi.h"
#include "paginas/pantalla.h"
#include "paginas/trazos.h"

#include <SDL_ttf.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

const SDL_Color COLOR_CALIDAD[] = {
    // r    g    b
    {  0,   150, 0,   0 },   // 1 GPS
    {  0,   80,  220, 0 },   // 2 DGPS
    {  0,   140, 140, 0 },   // 3 PPS
    {  140, 0,   180, 0 },   // 4 RTK fijo
    {  220, 120, 0,   0 },   // 5 RTK flotante
};
static_assert(std::size(COLOR_CALIDAD) == CALIDAD_MAXIMA - CALIDAD_MINIMA + 1, "one colour per quality");

// The captions, in CajaPrecision order: three columns of four rows over the
// scatter and the strip, each caption at x + 28 as the main page's labels.
const BUTTON TITULOS_PRECISION[] = {
    // numero  nombre        estado  x    y    w   h
    {  5,      "MUESTRAS",   0,      -20, 32,  89, 25 },
    {  5,      "LAT MEDIA",  0,      -20, 60,  89, 25 },
    {  5,      "LON MEDIA",  0,      -20, 88,  89, 25 },
    {  5,      "ALTITUD",    0,      -20, 116, 89, 25 },
    {  5,      "σ ALT",      0,      370, 32,  89, 25 },
    {  5,      "CEP50",      0,      210, 32,  89, 25 },
    {  5,      "CEP95",      0,      210, 60,  89, 25 },
    {  5,      "2DRMS",      0,      210, 88,  89, 25 },
    {  5,      "ÚLTIMO",     0,      210, 116, 89, 25 },
    {  5,      "GST",        0,      370, 60,  89, 25 },
    {  5,      "ESCALA",     0,      370, 88,  89, 25 },
    {  5,      "RELOJ",      0,      370, 116, 89, 25 },
};

// The value boxes, in CajaPrecision order, each right of its caption and
// wide enough for its usual longest text; a longer one is clipped.
const BUTTON CAJAS_PRECISION[] = {
    // numero  nombre  estado  x    y    w    h
    {  4,      "-",    0,      104, 32,  124, 25 },   // "3600"
    {  4,      "-",    0,      104, 60,  124, 25 },   // "89 59.99999'S"
    {  4,      "-",    0,      104, 88,  124, 25 },   // "179 59.99999'W"
    {  4,      "-",    0,      104, 116, 124, 25 },   // "-1234.5 m"
    {  4,      "-",    0,      467, 32,  150, 25 },   // "123.45 m"
    {  4,      "-",    0,      304, 32,  84,  25 },   // "1234.56 m"
    {  4,      "-",    0,      304, 60,  84,  25 },
    {  4,      "-",    0,      304, 88,  84,  25 },
    {  4,      "-",    0,      304, 116, 84,  25 },
    {  4,      "-",    0,      467, 60,  150, 25 },   // "0.12 / 0.15 / 0.25 m"
    {  4,      "-",    0,      467, 88,  150, 25 },   // "10000 m"
    {  4,      "-",    0,      467, 116, 150, 25 },   // "-43200.00 s"
};
static_assert(std::size(TITULOS_PRECISION) == NUM_CAJAS_PRECISION, "one caption per box");
static_assert(std::size(CAJAS_PRECISION) == NUM_CAJAS_PRECISION, "one row per box");

// The qualities' legend, below the panels.
static const struct {
    const char *nombre;
    int x;
} LEYENDA[] = {
    // nombre          x
    {  "GPS",          25  },
    {  "DGPS",         100 },
    {  "PPS",          185 },
    {  "RTK fijo",     260 },
    {  "RTK flotante", 360 },
};
static_assert(std::size(LEYENDA) == std::size(COLOR_CALIDAD), "one legend entry per quality");
constexpr int LEYENDA_Y = 388;
constexpr int LEYENDA_MUESTRA = 12;      // side of a legend's colour square
constexpr int LEYENDA_HUECO = 4;         // between the square and its name

// The white panels the scatter and the strip are drawn on.
constexpr SDL_Rect PANEL_DISPERSION = {
    DISPERSION_CX - DISPERSION_PX - PANEL_MARGEN, DISPERSION_CY - DISPERSION_PX - PANEL_MARGEN,
    2 * (DISPERSION_PX + PANEL_MARGEN) + 1, 2 * (DISPERSION_PX + PANEL_MARGEN) + 1};
constexpr SDL_Rect PANEL_TIRA = {TIRA_X - PANEL_MARGEN, TIRA_BASE - TIRA_ALTO - PANEL_MARGEN,
                                 TIRA_MUESTRAS + 2 * PANEL_MARGEN, TIRA_ALTO + 1 + 2 * PANEL_MARGEN};
static_assert(CRUZ_BRAZO <= PANEL_MARGEN, "the cross stays on its panel");

// The panels' own greys, beside the plots' (trazos); none is a quality's colour.
static const SDL_Color MARCO = LINEA_BASE;
static const SDL_Color CIRCULO_CEP50 = {90, 90, 90, 0};
static const SDL_Color CIRCULO_CEP95 = {165, 165, 165, 0};
static const SDL_Color LINEA_TOPE = GUIA;   // the strip's top: the scale's distance

// What the page shows, as it last painted it.
struct PinturaPrecision {
    char mostrado[NUM_CAJAS_PRECISION][LECTURA_PRECISION_SIZE];   // the text each box shows
    unsigned long versionPintada;                                 // the samples the panels show
};

static PinturaPrecision pintura;

// Colours one pixel with the screen's value `valor`.
static void Pixel(int x, int y, Uint32 valor)
{
    SDL_Rect r = {static_cast<Sint16>(x), static_cast<Sint16>(y), 1, 1};
    SDL_FillRect(screen, &r, valor);
    MarcaCambio(r);
}

static Uint32 Valor(SDL_Color c) { return SDL_MapRGB(screen->format, c.r, c.g, c.b); }

// Pixels from the centre for `metros` at the scale: rounded half away from zero.
static int Pixeles(double metros, double escala, int pixelesEscala)
{
    return static_cast<int>(std::lround(metros * pixelesEscala / escala));
}

// The value boxes whose text is not the one they show. Returns true when it drew one.
static bool PintaLecturas(const LecturasPrecision &l)
{
    bool alguna = false;
    for (int i = 0; i < NUM_CAJAS_PRECISION; i++) {
        if (std::strcmp(pintura.mostrado[i], l.texto[i]) == 0)
            continue;
        const BUTTON &f = CAJAS_PRECISION[i];
        PaintInputRecortada(f.x, f.y, f.w, f.h, l.texto[i]);
        std::snprintf(pintura.mostrado[i], sizeof pintura.mostrado[i], "%s", l.texto[i]);
        alguna = true;
    }
    return alguna;
}

// The pixels at rounded distance r from the centre (cx, cy), within `limite`
// pixels of it either way.
static void Circulo(int cx, int cy, int r, int limite, SDL_Color c)
{
    Uint32 valor = Valor(c);
    // round(sqrt(d2)) == r  <=>  (2r - 1)² <= 4 d2 < (2r + 1)², and d2 = 0 for r = 0
    long desde = r > 0 ? long(2 * r - 1) * (2 * r - 1) : 0, hasta = long(2 * r + 1) * (2 * r + 1);
    int borde = std::min(r, limite);
    for (int dy = -borde; dy <= borde; dy++)
        for (int dx = -borde; dx <= borde; dx++) {
            long d4 = 4L * (dx * dx + dy * dy);
            if (d4 >= desde && d4 < hasta)
                Pixel(cx + dx, cy + dy, valor);
        }
}

// The screen's values of the qualities' colours, CALIDAD_MINIMA first.
static void ValoresCalidad(Uint32 valores[std::size(COLOR_CALIDAD)])
{
    for (size_t i = 0; i < std::size(COLOR_CALIDAD); i++)
        valores[i] = Valor(COLOR_CALIDAD[i]);
}

// The scatter's panel, its axes through the centre and its frame.
static void PintaRejilla()
{
    const SDL_Rect &p = PANEL_DISPERSION;
    Rectangulo(p.x, p.y, p.w, p.h, BLANCO);
    int x0 = DISPERSION_CX - DISPERSION_PX, y0 = DISPERSION_CY - DISPERSION_PX;
    int lado = 2 * DISPERSION_PX + 1;
    Rectangulo(x0, DISPERSION_CY, lado, 1, EJE);
    Rectangulo(DISPERSION_CX, y0, 1, lado, EJE);
    Rectangulo(x0, y0, lado, 1, MARCO);
    Rectangulo(x0, y0 + lado - 1, lado, 1, MARCO);
    Rectangulo(x0, y0, 1, lado, MARCO);
    Rectangulo(x0 + lado - 1, y0, 1, lado, MARCO);
}

// Where the scatter draws a sample `d` at scale `escala`.
static void EnDispersion(const Desvio &d, double escala, int *x, int *y)
{
    *x = DISPERSION_CX + Pixeles(d.este, escala, DISPERSION_PX);
    *y = DISPERSION_CY - Pixeles(d.norte, escala, DISPERSION_PX);
}

// The scatter: its greys, the samples within the scale, the last one's cross.
static void PintaDispersion(const Estadistica &e)
{
    PintaRejilla();
    if (e.n == 0)
        return;
    Circulo(DISPERSION_CX, DISPERSION_CY, Pixeles(e.cep95, e.escala, DISPERSION_PX), DISPERSION_PX,
            CIRCULO_CEP95);
    Circulo(DISPERSION_CX, DISPERSION_CY, Pixeles(e.cep50, e.escala, DISPERSION_PX), DISPERSION_PX,
            CIRCULO_CEP50);
    Uint32 colores[std::size(COLOR_CALIDAD)];
    ValoresCalidad(colores);
    int x, y;
    for (int i = 0; i < e.n; i++)
        if (DesvioN(i).distancia <= e.escala) {
            EnDispersion(DesvioN(i), e.escala, &x, &y);
            Pixel(x, y, colores[MuestraN(i).calidad - CALIDAD_MINIMA]);
        }
    if (DesvioN(e.n - 1).distancia > e.escala)
        return;
    EnDispersion(DesvioN(e.n - 1), e.escala, &x, &y);
    Rectangulo(x - CRUZ_BRAZO, y, 2 * CRUZ_BRAZO + 1, 1, NEGRO);
    Rectangulo(x, y - CRUZ_BRAZO, 1, 2 * CRUZ_BRAZO + 1, NEGRO);
}

// The strip: its panel, the base and top lines, the last samples' distances.
static void PintaTira(const Estadistica &e)
{
    const SDL_Rect &p = PANEL_TIRA;
    Rectangulo(p.x, p.y, p.w, p.h, BLANCO);
    Rectangulo(TIRA_X, TIRA_BASE, TIRA_MUESTRAS, 1, LINEA_BASE);
    Rectangulo(TIRA_X, TIRA_BASE - TIRA_ALTO, TIRA_MUESTRAS, 1, LINEA_TOPE);
    Uint32 colores[std::size(COLOR_CALIDAD)];
    ValoresCalidad(colores);
    int k = std::min(e.n, TIRA_MUESTRAS);
    for (int i = 0; i < k; i++) {
        int j = e.n - k + i;
        double d = std::min(DesvioN(j).distancia, e.escala);
        Pixel(TIRA_X + i, TIRA_BASE - Pixeles(d, e.escala, TIRA_ALTO),
              colores[MuestraN(j).calidad - CALIDAD_MINIMA]);
    }
}

// Both panels, from the statistics of the samples held.
static void PintaPaneles()
{
    const Estadistica &e = EstadisticaPrecision();
    pintura.versionPintada = VersionMuestras();
    PintaDispersion(e);
    PintaTira(e);
}

// Each quality's colour and name.
static void PintaLeyenda()
{
    for (size_t i = 0; i < std::size(LEYENDA); i++) {
        int x = LEYENDA[i].x;
        Rectangulo(x, LEYENDA_Y + (CELDA_H - LEYENDA_MUESTRA) / 2, LEYENDA_MUESTRA, LEYENDA_MUESTRA,
                   COLOR_CALIDAD[i]);
        PintaImagenTexto(x + LEYENDA_MUESTRA + LEYENDA_HUECO, LEYENDA_Y,
                         TTF_RenderUTF8_Solid(font, LEYENDA[i].nombre, textColor));
    }
}

// The part of the page that does not change with the state.
static void PintaFijo()
{
    PintaFondo();
    PaintBotones();
    TextEntradaRecortada(CAJA_PUERTO, MODEMDEVICE);
    for (const BUTTON &t : TITULOS_PRECISION)
        PintaImagenTexto(t.x + SANGRIA_TEXTO, t.y + MARGEN_TEXTO,
                         TTF_RenderUTF8_Solid(font, t.nombre, textColor));
    PintaLeyenda();
    for (auto &m : pintura.mostrado)
        m[0] = '\1';   // no text: every box is drawn
}

void PintaPrecision(Uint32 ahora)
{
    PrecisionCambiada(ahora);
    PintaFijo();
    LecturasPrecision l;
    LeePrecision(ahora, &l);
    PintaLecturas(l);
    PintaPaneles();
}

void RepintaPrecision()
{
    PintaPrecision(SDL_GetTicks());
    PresentaPantalla();
}

void RefrescaPrecision(Uint32 ahora)
{
    if (!PrecisionCambiada(ahora))
        return;
    LecturasPrecision l;
    LeePrecision(ahora, &l);
    bool pintado = PintaLecturas(l);
    if (VersionMuestras() != pintura.versionPintada) {
        PintaPaneles();
        pintado = true;
    }
    if (pintado)
        PresentaPantalla();
}
