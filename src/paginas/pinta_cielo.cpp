// SPDX-License-Identifier: MIT
// Painters of the satellites page. Everything is drawn anew at each repaint
// over the background: the readouts as the main page draws its labels and
// value boxes, the sky as filled spans of pixels, the bars as filled
// rectangles. The small font and the digits of the satellites' numbers are
// kept, made on the first repaint: a user who never shows the page pays for
// neither. A refresh draws anew only the parts that change, each over the
// unchanging part drawn again inside it.
#include "paginas/pinta_cielo.h"

#include "fuentes/puerto.h"
#include "paginas/compo.h"
#include "paginas/grafi.h"
#include "paginas/pantalla.h"
#include "paginas/trazos.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

const SDL_Color COLOR_SISTEMA[NUM_SISTEMAS] = {
    // r    g    b
    {  0,   150, 0,   0 },   // GPS
    {  140, 100, 0,   0 },   // SBAS
    {  200, 0,   0,   0 },   // GLONASS
    {  0,   80,  220, 0 },   // Galileo
    {  220, 120, 0,   0 },   // BeiDou
    {  140, 0,   180, 0 },   // QZSS
    {  0,   140, 140, 0 },   // NavIC
    {  80,  80,  80,  0 },   // other
};

static const char *const NOMBRE_SISTEMA[NUM_SISTEMAS] = {
    "GPS", "SBAS", "GLONASS", "Galileo", "BeiDou", "QZSS", "NavIC", "otros"};

// The sky's own greys, beside the plots' (trazos); none is a system's colour.
static const SDL_Color ANILLO = {150, 150, 150, 0};
static const SDL_Color LETRA = {110, 110, 110, 0};
static const SDL_Color LINEA_BUENA = GUIA;   // the bar height of SNR_BUENA

constexpr int ANILLOS[] = {CIELO_RADIO, 60, 30};   // horizon, 30 and 60 degrees up
constexpr int CIFRAS_Y = BARRA_BASE + 2;           // top of a number's first digit
constexpr int CIFRA_PASO = 10;                     // one digit below the other
constexpr int NUMERO_CIFRAS = 3;                   // digits shown of a number
constexpr int LEYENDA_X = BARRA_X;
constexpr int LEYENDA_Y = 378;
constexpr int LEYENDA_COLUMNAS = 4;
constexpr int LEYENDA_PASO_X = 96;
constexpr int LEYENDA_PASO_Y = 18;
constexpr int LEYENDA_SEPARACION = 4;              // pixels kept clear before the next column
constexpr int MUESTRA = 10;                        // side of a legend's colour square
constexpr int LEYENDA_SIZE = 32;
// The background's line between the main page's value boxes and its raw
// lines crosses the satellites' numbers and the sky's S; this page covers it
// with the plain panel rows just above it.
constexpr SDL_Rect SEPARADOR_FONDO = {16, 344, 608, 8};
constexpr SDL_Rect PANEL_LISO = {16, 336, 608, 8};
constexpr int TAMANO_FUENTE_CHICA = 10;            // of the numbers, the sky's letters and the legend


// What the page shows: the readouts, the sky's satellites and the slots.
struct Vista {
    Lecturas lecturas;                  // the readouts and the legend's counts
    int nCielo;                         // satellites on the sky
    Satelite cielo[CIELO_GUARDADOS];    // and each of them
    int n;                              // slots of the bars filled
    Satelite huecos[CIELO_HUECOS];      // and the satellite of each
};

// What the page keeps between its paints.
struct PinturaCielo {
    TTF_Font *fuenteChica = nullptr;    // the font at TAMANO_FUENTE_CHICA, opened on the first paint
    SDL_Surface *cifras[10] = {};       // the digits in black, small
    char mostrado[NUM_CAJAS_CIELO][LECTURA_SIZE];   // the text each value box shows
    int segundosPintados = -1;          // the waiting seconds last shown
    Vista pintada;                      // what the page showed when last painted
    Vista vista;                        // what a refresh finds to show, before it paints it
};

static PinturaCielo pintura;

// The largest d with d * d <= n.
static int RaizEntera(int n)
{
    int d = static_cast<int>(std::sqrt(static_cast<double>(n)));
    while (d * d > n)
        d--;
    while ((d + 1) * (d + 1) <= n)
        d++;
    return d;
}

// Fills every pixel (cx + dx, cy + dy) with dx² + dy² <= r² in colour c,
// within the screen's clipping rectangle. On a screen of 4 bytes a pixel
// the rows are written straight into its pixels: the sky's rings are
// hundreds of rows, each too short for the cost of a fill call.
static void Disco(int cx, int cy, int r, SDL_Color c)
{
    if (screen->format->BytesPerPixel != 4 || SDL_LockSurface(screen) != 0) {
        for (int dy = -r; dy <= r; dy++) {
            int dx = RaizEntera(r * r - dy * dy);
            Rectangulo(cx - dx, cy + dy, 2 * dx + 1, 1, c);
        }
        return;
    }
    const SDL_Rect &recorte = screen->clip_rect;
    Uint32 valor = SDL_MapRGB(screen->format, c.r, c.g, c.b);
    for (int dy = -r; dy <= r; dy++) {
        int y = cy + dy;
        if (y < recorte.y || y >= recorte.y + recorte.h)
            continue;
        int dx = RaizEntera(r * r - dy * dy);
        int desde = std::max(cx - dx, static_cast<int>(recorte.x));
        int hasta = std::min(cx + dx + 1, recorte.x + recorte.w);
        Uint32 *fila = reinterpret_cast<Uint32 *>(static_cast<Uint8 *>(screen->pixels) + y * screen->pitch);
        std::fill(fila + desde, fila + std::max(desde, hasta), valor);
    }
    SDL_UnlockSurface(screen);
    MarcaCambio({static_cast<Sint16>(cx - r), static_cast<Sint16>(cy - r), static_cast<Uint16>(2 * r + 1),
                 static_cast<Uint16>(2 * r + 1)});
}

// The page's small font.
static TTF_Font *Chica() { return FuenteDeTamano(pintura.fuenteChica, TAMANO_FUENTE_CHICA); }

// Renders `texto` in `fuente` and colour c and draws it at (x, y).
static void Escribe(TTF_Font *fuente, int x, int y, const char *texto, SDL_Color c)
{
    PintaImagenTexto(x, y, TTF_RenderText_Solid(fuente, texto, c));
}

// The sky: white inside the horizon, rings every 30 degrees, the axes and
// the four cardinal letters.
static void PintaFirmamento()
{
    for (int r : ANILLOS) {
        Disco(CIELO_CX, CIELO_CY, r, ANILLO);
        Disco(CIELO_CX, CIELO_CY, r - 1, BLANCO);
    }
    Rectangulo(CIELO_CX - CIELO_RADIO + 1, CIELO_CY, 2 * CIELO_RADIO - 1, 1, EJE);
    Rectangulo(CIELO_CX, CIELO_CY - CIELO_RADIO + 1, 1, 2 * CIELO_RADIO - 1, EJE);
    Escribe(Chica(), CIELO_CX - 3, CIELO_CY - CIELO_RADIO - 14, "N", LETRA);
    Escribe(Chica(), CIELO_CX - 3, CIELO_CY + CIELO_RADIO + 1, "S", LETRA);
    Escribe(Chica(), CIELO_CX + CIELO_RADIO + 4, CIELO_CY - 7, "E", LETRA);
    Escribe(Chica(), CIELO_CX - CIELO_RADIO - 12, CIELO_CY - 7, "W", LETRA);
}

void PintaSatelite(const Satelite &s)
{
    if (s.elevacion < 0 || s.azimut < 0)
        return;
    double a = s.azimut * M_PI / 180.0;
    int x = CIELO_CX + static_cast<int>(std::lround((90 - s.elevacion) * std::sin(a)));
    int y = CIELO_CY - static_cast<int>(std::lround((90 - s.elevacion) * std::cos(a)));
    Disco(x, y, DISCO_RADIO, COLOR_SISTEMA[s.sistema]);
    if (!s.usado)
        Disco(x, y, DISCO_HUECO, BLANCO);
}

// Renders the ten digits once.
static void PreparaCifras()
{
    char cifra[2] = {0, 0};
    for (int i = 0; i < 10 && pintura.cifras[i] == nullptr; i++) {
        cifra[0] = static_cast<char>('0' + i);
        pintura.cifras[i] = TTF_RenderText_Solid(Chica(), cifra, NEGRO);
    }
}

// Draws the number below slot x0, one digit under the other.
static void PintaNumero(int x0, int numero)
{
    PreparaCifras();
    char texto[8];
    int n = std::snprintf(texto, sizeof texto, "%d", numero % 1000);
    for (int i = 0; i < n && i < NUMERO_CIFRAS; i++) {
        SDL_Surface *cifra = pintura.cifras[texto[i] - '0'];
        if (cifra != nullptr)
            apply_surface(x0 + (BARRA_ANCHO - cifra->w) / 2, CIFRAS_Y + i * CIFRA_PASO, cifra,
                          screen);
    }
}

void PintaBarra(int hueco, const Satelite &s)
{
    int x0 = BARRA_X + BARRA_PASO * hueco;
    PintaNumero(x0, s.numero);
    if (s.snr < 0)
        return;
    int h = PIXELES_POR_DB * s.snr < BARRA_MAX ? PIXELES_POR_DB * s.snr : BARRA_MAX;
    Rectangulo(x0, BARRA_BASE - h, BARRA_ANCHO, h, COLOR_SISTEMA[s.sistema]);
    if (!s.usado && h > 2)
        Rectangulo(x0 + 1, BARRA_BASE - h + 1, BARRA_ANCHO - 2, h - 2, BLANCO);
}

// The lines behind the bars: the base and the height of a good signal.
static void PintaEscala()
{
    int ancho = BARRA_PASO * CIELO_HUECOS;
    Rectangulo(BARRA_X - 2, BARRA_BASE - PIXELES_POR_DB * SNR_BUENA, ancho, 1, LINEA_BUENA);
    Rectangulo(BARRA_X - 2, BARRA_BASE, ancho, 1, LINEA_BASE);
}

// Each system in view or used: its colour and "usados/vistos".
static void PintaLeyenda(const Lecturas &l)
{
    int k = 0;
    for (int s = 0; s < NUM_SISTEMAS; s++) {
        if (l.vistos[s] == 0 && l.usados[s] == 0)
            continue;
        int x = LEYENDA_X + LEYENDA_PASO_X * (k % LEYENDA_COLUMNAS);
        int y = LEYENDA_Y + LEYENDA_PASO_Y * (k / LEYENDA_COLUMNAS);
        Rectangulo(x, y + 2, MUESTRA, MUESTRA, COLOR_SISTEMA[s]);
        char texto[LEYENDA_SIZE];
        std::snprintf(texto, sizeof texto, "%s %d/%d", NOMBRE_SISTEMA[s], l.usados[s], l.vistos[s]);
        SDL_Rect celda = {static_cast<Sint16>(x), static_cast<Sint16>(y),
                          LEYENDA_PASO_X - LEYENDA_SEPARACION, LEYENDA_PASO_Y};
        SDL_SetClipRect(screen, &celda);   // a long count is cut at its cell's edge
        Escribe(Chica(), x + MUESTRA + 4, y, texto, NEGRO);
        SDL_SetClipRect(screen, nullptr);
        k++;
    }
}

// The value boxes of the readouts whose text is not the one they show.
static void PintaLecturas(const Lecturas &l)
{
    const char *const textos[NUM_CAJAS_CIELO] = {l.fijo, l.calidad, l.satelites, l.hdop,
                                                 l.pdop, l.vdop, l.fecha, l.velocidad,
                                                 l.rumbo, l.primerFijo};
    for (int i = 0; i < FilasVivas(centrada, CENTRADA_FILAS) && i < NUM_CAJAS_CIELO; i++) {
        if (std::strcmp(pintura.mostrado[i], textos[i]) == 0)
            continue;
        const BUTTON &f = centrada[i];
        PaintInputRecortada(f.x, f.y, f.w, f.h, textos[i]);
        std::snprintf(pintura.mostrado[i], LECTURA_SIZE, "%s", textos[i]);
    }
}

// Draws the part `zona` of the background picture at (x, y) of the screen,
// as far as the screen's clipping rectangle lets it. The picture has no
// pixel of its colour key: drawing it is copying its pixels, done through
// a view of them without the key (a blit that tests every pixel against
// the key costs several times as much).
static void CopiaFondo(SDL_Rect zona, int x, int y)
{
    const SDL_PixelFormat &f = *background->format;
    SDL_Surface *opaco = SDL_CreateRGBSurfaceFrom(background->pixels, background->w, background->h,
                                                  f.BitsPerPixel, background->pitch, f.Rmask,
                                                  f.Gmask, f.Bmask, f.Amask);
    SDL_Rect destino = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    if (opaco != nullptr && SDL_BlitSurface(opaco, &zona, screen, &destino) == 0)
        MarcaCambio(destino);
    SDL_FreeSurface(opaco);
}

// The background with the line across it covered, as far as the screen's
// clipping rectangle lets it be drawn.
static void PintaFondoLiso()
{
    CopiaFondo(PANEL_LISO, SEPARADOR_FONDO.x, SEPARADOR_FONDO.y);
}

// The part of the page that never changes.
static void PintaFijo()
{
    PintaFondo();
    PintaFondoLiso();
    PaintBotones();
    TextEntradaRecortada(CAJA_PUERTO, MODEMDEVICE);
    for (int i = 0; i < FilasVivas(ctexto, CTEXTO_FILAS); i++) {
        const BUTTON &f = ctexto[i];
        PaintText(f.x, f.y, f.w, f.h, f.nombre, 0, f.numero);
    }
    PintaFirmamento();
    PintaEscala();
    for (auto &m : pintura.mostrado)
        m[0] = '\1';   // no text: every box is drawn
}

// A part of the page that a refresh draws anew, and the painter of what of
// the unchanging part lies inside it besides the background (or none).
struct ZonaViva {
    SDL_Rect zona;
    void (*fijo)();
};

// The sky with its letters, the bars with their numbers, the legend.
static const ZonaViva ZONAS_VIVAS[] = {
    {{CIELO_CX - CIELO_RADIO - 12, 146, 2 * CIELO_RADIO + 30, 214}, PintaFirmamento},
    {{BARRA_X - 2, BARRA_BASE - BARRA_MAX - 1, BARRA_PASO * CIELO_HUECOS + 2,
      LEYENDA_Y - (BARRA_BASE - BARRA_MAX - 1)},   // down to the legend: the numbers' last digit
     PintaEscala},
    {{LEYENDA_X, LEYENDA_Y, LEYENDA_PASO_X * LEYENDA_COLUMNAS, 2 * LEYENDA_PASO_Y}, nullptr},
};

// Draws the unchanging part again inside a zone that changes, cut at its edges.
static void PintaFijoEn(const ZonaViva &z)
{
    SDL_Rect zona = z.zona;
    SDL_SetClipRect(screen, &zona);
    CopiaFondo(zona, zona.x, zona.y);
    PintaFondoLiso();
    if (z.fijo != nullptr)
        z.fijo();
    SDL_SetClipRect(screen, nullptr);
}

// Fills `v` with what the state shows at `ahora`; the readouts' texts are
// zero past their ends, so that two of them compare whole.
static void Mira(Uint32 ahora, Vista *v)
{
    std::memset(&v->lecturas, 0, sizeof v->lecturas);
    LeeCielo(ahora, &v->lecturas);
    v->nCielo = SatelitesVistos(ahora, v->cielo);
    v->n = SatelitesCielo(ahora, v->huecos);
}

// True when the first n satellites of a and b are the same.
static bool MismosSatelites(const Satelite *a, const Satelite *b, int n)
{
    for (int i = 0; i < n; i++) {
        const Satelite &x = a[i], &y = b[i];
        if (x.sistema != y.sistema || x.numero != y.numero || x.elevacion != y.elevacion ||
            x.azimut != y.azimut || x.snr != y.snr || x.usado != y.usado)
            return false;
    }
    return true;
}

// True when two views show the same.
static bool MismaVista(const Vista &a, const Vista &b)
{
    return a.n == b.n && a.nCielo == b.nCielo &&
           std::memcmp(&a.lecturas, &b.lecturas, sizeof a.lecturas) == 0 &&
           MismosSatelites(a.cielo, b.cielo, a.nCielo) && MismosSatelites(a.huecos, b.huecos, a.n);
}

// Draws view `v` over the unchanging part.
static void PintaVista(const Vista &v)
{
    PintaLecturas(v.lecturas);
    for (int i = 0; i < v.nCielo; i++)
        PintaSatelite(v.cielo[i]);
    for (int i = 0; i < v.n; i++)
        PintaBarra(i, v.huecos[i]);
    PintaLeyenda(v.lecturas);
}

// Takes the state's changes until `ahora` as seen, and the view at `ahora` as painted.
static void Pinta(Uint32 ahora)
{
    CieloCambiado(ahora);
    pintura.segundosPintados = SegundosEsperando(ahora);
    Mira(ahora, &pintura.pintada);
    PintaVista(pintura.pintada);
}

void PintaCielo(Uint32 ahora)
{
    PintaFijo();
    Pinta(ahora);
}

void RepintaCielo()
{
    PintaCielo(SDL_GetTicks());
    PresentaPantalla();
}

void RefrescaCielo(Uint32 ahora)
{
    if (!CieloCambiado(ahora) && SegundosEsperando(ahora) == pintura.segundosPintados)
        return;
    Mira(ahora, &pintura.vista);
    pintura.segundosPintados = SegundosEsperando(ahora);
    if (MismaVista(pintura.vista, pintura.pintada))
        return;
    for (const ZonaViva &z : ZONAS_VIVAS)
        PintaFijoEn(z);
    pintura.pintada = pintura.vista;
    PintaVista(pintura.pintada);
    PresentaPantalla();
}
