// SPDX-License-Identifier: MIT
// Loaded into the real program with LD_PRELOAD by the tests of the display
// failures that a real X server never gives: while the file named by
// ORVELA_FALLA holds "flip", SDL_Flip fails; while it holds "modo",
// SDL_SetVideoMode does. Otherwise both are SDL's own.
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

constexpr const char *MOTIVO = "fallo de prueba";   // SDL's reason for a failure made here
constexpr int ORDEN_SIZE = 16;                        // longest order read from the file

// True while the order file holds `que`.
static bool Falla(const char *que)
{
    const char *ruta = std::getenv("ORVELA_FALLA");
    FILE *f = ruta ? std::fopen(ruta, "r") : nullptr;
    if (f == nullptr)
        return false;
    char orden[ORDEN_SIZE] = "";
    bool leida = std::fgets(orden, sizeof orden, f) != nullptr;
    std::fclose(f);
    return leida && std::strncmp(orden, que, std::strlen(que)) == 0;
}

extern "C" int SDL_Flip(SDL_Surface *pantalla)
{
    if (Falla("flip")) {
        SDL_SetError("%s", MOTIVO);
        return -1;
    }
    auto propia = reinterpret_cast<int (*)(SDL_Surface *)>(dlsym(RTLD_NEXT, "SDL_Flip"));
    return propia(pantalla);
}

extern "C" SDL_Surface *SDL_SetVideoMode(int ancho, int alto, int bpp, Uint32 flags)
{
    if (Falla("modo")) {
        SDL_SetError("%s", MOTIVO);
        return nullptr;
    }
    auto propia = reinterpret_cast<SDL_Surface *(*)(int, int, int, Uint32)>(
        dlsym(RTLD_NEXT, "SDL_SetVideoMode"));
    return propia(ancho, alto, bpp, flags);
}
