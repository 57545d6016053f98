// SPDX-License-Identifier: MIT
// Display objects and their lifetime. init and load_files run once at
// start-up; clean_up runs at a normal end. Pictures enter only through
// load_image, and everything reaches the screen through apply_surface or
// apply_surfaceB.
#include "paginas/pantalla.h"

#include "estado/ajustes.h"
#include "paginas/dibujos.h"
#include "salidas/notifica.h"
#include "salidas/registro.h"

#include <SDL_image.h>
#include <SDL_syswm.h>
#include <cstdio>
#include <cstdlib>

SDL_Surface *screen = nullptr;
SDL_Surface *background = nullptr;
SDL_Surface *dots = nullptr;
SDL_Surface *message = nullptr;
TTF_Font *font = nullptr;
SDL_Color textColor = {25, 25, 25, 0};

// The compose table X's input method reads, an empty one: the window reads
// keys, never typed text, and SDL's input method would otherwise parse the
// user's or the locale's whole table into about half a megabyte of memory
// that nothing uses.
constexpr const char *TABLA_COMPOSICION = "XCOMPOSEFILE";
constexpr const char *TABLA_VACIA = "/dev/null";

constexpr int MAX_CAMBIOS = 64;   // rectangles kept apart; past them, one that holds them all

// The rectangles drawn since the last present.
struct Cambios {
    SDL_Rect zonas[MAX_CAMBIOS];   // each clipped to the window, none inside another
    int cuantas;                   // rectangles in zonas
};
static Cambios cambios = {};

int init()
{
    EmpiezaNotificaciones();
    setenv(TABLA_COMPOSICION, TABLA_VACIA, 1);
    if (SDL_Init(SDL_INIT_EVERYTHING) == -1) {
        NotificaFormato("%s: %s", NO_PANTALLA, SDL_GetError());
        return 0;
    }
    // The program sets no SDL timer; SDL_GetTicks and SDL_Delay work without
    // the timer subsystem. Left running, it is a second thread that wakes
    // every millisecond for nothing, which was most of the idle CPU.
    SDL_QuitSubSystem(SDL_INIT_TIMER);
    screen = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_BPP, SDL_SWSURFACE);
    if (screen == nullptr) {
        NotificaFormato("%s: %s", NO_PANTALLA, SDL_GetError());
        return 0;
    }
    if (TTF_Init() == -1) {
        std::printf("TTF_Init: %s\n", SDL_GetError());
        NotificaFormato("TTF_Init: %s", SDL_GetError());
        return 0;
    }
    SDL_WM_SetCaption(TITULO_VENTANA, nullptr);
    AbreRegistro();
    return 1;
}

SDL_Surface *load_image(const char *filename)
{
    SDL_Surface *temp = IMG_Load(filename);
    if (temp == nullptr) {
        std::printf("Error al cargar %s\n", filename);
        NotificaFormato("Error al cargar %s: %s", filename, IMG_GetError());
        std::exit(1);
    }
    SDL_Surface *ima = SDL_DisplayFormat(temp);
    SDL_FreeSurface(temp);
    if (ima == nullptr) {
        NotificaFormato("%s: %s", filename, SDL_GetError());
    } else {
        Uint32 colorkey = SDL_MapRGB(ima->format, 0, 255, 255);
        SDL_SetColorKey(ima, SDL_SRCCOLORKEY, colorkey);
    }
    return ima;
}

int load_files()
{
    background = load_image(FICHERO_FONDO);
    if (background == nullptr)
        return 0;
    dots = load_image(FICHERO_SPRITES);
    if (dots == nullptr)
        return 0;
    font = TTF_OpenFont(FICHERO_FUENTE, TAMANO_FUENTE);
    if (font == nullptr) {
        std::puts("Error cargando Font");
        NotificaFormato("Error cargando Font: %s", TTF_GetError());
        return 0;
    }
    return 1;
}

TTF_Font *FuenteDeTamano(TTF_Font *&fuente, int tamano)
{
    if (fuente == nullptr)
        fuente = TTF_OpenFont(FICHERO_FUENTE, tamano);
    return fuente != nullptr ? fuente : font;
}

// True when `dentro` lies wholly within `fuera`.
static bool Contiene(const SDL_Rect &fuera, const SDL_Rect &dentro)
{
    return dentro.x >= fuera.x && dentro.y >= fuera.y && dentro.x + dentro.w <= fuera.x + fuera.w &&
           dentro.y + dentro.h <= fuera.y + fuera.h;
}

SDL_Rect Abarca(const SDL_Rect &a, const SDL_Rect &b)
{
    if (b.w == 0 || b.h == 0)
        return a;
    int x0 = a.x < b.x ? a.x : b.x, y0 = a.y < b.y ? a.y : b.y;
    int x1 = a.x + a.w > b.x + b.w ? a.x + a.w : b.x + b.w;
    int y1 = a.y + a.h > b.y + b.h ? a.y + a.h : b.y + b.h;
    return {Sint16(x0), Sint16(y0), Uint16(x1 - x0), Uint16(y1 - y0)};
}

void MarcaCambio(SDL_Rect zona)
{
    int ancho = screen != nullptr ? screen->w : SCREEN_WIDTH;
    int alto = screen != nullptr ? screen->h : SCREEN_HEIGHT;
    int x0 = zona.x > 0 ? zona.x : 0, y0 = zona.y > 0 ? zona.y : 0;
    int x1 = zona.x + zona.w < ancho ? zona.x + zona.w : ancho;
    int y1 = zona.y + zona.h < alto ? zona.y + zona.h : alto;
    if (x1 <= x0 || y1 <= y0)
        return;
    SDL_Rect nueva = {Sint16(x0), Sint16(y0), Uint16(x1 - x0), Uint16(y1 - y0)};
    if (ajustes.presentaCambios)
        CubreDibujos(nueva);
    for (int i = 0; i < cambios.cuantas; i++)
        if (Contiene(cambios.zonas[i], nueva))
            return;
    if (cambios.cuantas == MAX_CAMBIOS) {
        for (int i = 1; i < cambios.cuantas; i++)
            nueva = Abarca(nueva, cambios.zonas[i]);
        cambios.zonas[0] = Abarca(nueva, cambios.zonas[0]);
        cambios.cuantas = 1;
        return;
    }
    cambios.zonas[cambios.cuantas++] = nueva;
}

void OlvidaCambios() { cambios = {}; }

int CambiosPendientes(const SDL_Rect *&zonas)
{
    zonas = cambios.zonas;
    return cambios.cuantas;
}

void PresentaExpuesta()
{
    if (ajustes.presentaCambios)
        SDL_UpdateRect(screen, 0, 0, 0, 0);
}

int PresentaPantalla()
{
    if (!ajustes.presentaCambios) {
        OlvidaCambios();
        return SDL_Flip(screen);
    }
    if (cambios.cuantas > 0)
        SDL_UpdateRects(screen, cambios.cuantas, cambios.zonas);
    OlvidaCambios();
    return 0;
}

SDL_Rect apply_surfaceB(int x, int y, SDL_Surface *source, SDL_Surface *destination, SDL_Rect *clip)
{
    SDL_Rect offset = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    if (SDL_BlitSurface(source, clip, destination, &offset) != 0)
        return {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    if (destination == screen)
        MarcaCambio(offset);
    return offset;
}

SDL_Rect apply_surface(int x, int y, SDL_Surface *source, SDL_Surface *destination)
{
    return apply_surfaceB(x, y, source, destination, nullptr);
}

int DescriptorVentana()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) == 1 && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display != nullptr)
        return ConnectionNumber(info.info.x11.display);
#endif
    return -1;
}

void clean_up()
{
    SDL_FreeSurface(background);
    SDL_FreeSurface(dots);
    SDL_Quit();
}
