// SPDX-License-Identifier: MIT
// Display objects and their lifetime. init and load_files run once at
// start-up; clean_up runs at a normal end. Pictures enter only through
// load_image, and everything reaches the screen through apply_surface or
// apply_surfaceB.
#include "paginas/pantalla.h"

#include "salidas/notifica.h"
#include "salidas/registro.h"

#include <SDL_image.h>
#include <cstdio>
#include <cstdlib>

SDL_Surface *screen = nullptr;
SDL_Surface *background = nullptr;
SDL_Surface *dots = nullptr;
SDL_Surface *message = nullptr;
TTF_Font *font = nullptr;
SDL_Color textColor = {25, 25, 25, 0};

int init()
{
    EmpiezaNotificaciones();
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

void apply_surfaceB(int x, int y, SDL_Surface *source, SDL_Surface *destination, SDL_Rect *clip)
{
    SDL_Rect offset;
    offset.x = static_cast<Sint16>(x);
    offset.y = static_cast<Sint16>(y);
    SDL_BlitSurface(source, clip, destination, &offset);
}

void apply_surface(int x, int y, SDL_Surface *source, SDL_Surface *destination)
{
    apply_surfaceB(x, y, source, destination, nullptr);
}

void clean_up()
{
    SDL_FreeSurface(background);
    SDL_FreeSurface(dots);
    SDL_Quit();
}
