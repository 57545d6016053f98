// SPDX-License-Identifier: MIT
// Hands the same line to the handler N times, for an instruction count with
//   valgrind --tool=callgrind --toggle-collect=MideLineas orvela_cuenta N [gga|otra|repinta]
// Only MideLineas and what it calls are counted, so start-up is left out.
#include "comun.h"

#include "paginas/grafi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static void Repite(int veces, const char *linea)
{
    for (int i = 0; i < veces; i++) {
        if (linea == nullptr)
            RepintarPantalla();
        else
            Maneja(linea);
    }
}

// The runs callgrind counts.
extern "C" __attribute__((noinline)) void MideLineas(int veces, const char *linea)
{
    Repite(veces, linea);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s N [gga|otra|repinta]\n", argv[0]);
        return 2;
    }
    int veces = std::atoi(argv[1]);
    const char *tipo = argc > 2 ? argv[2] : "gga";
    const char *linea = std::strcmp(tipo, "otra") == 0     ? FRASE_OTRA
                        : std::strcmp(tipo, "repinta") == 0 ? nullptr
                                                            : FRASE_GGA;
    ArrancaMonitor();
    Repite(1, linea);   // loads the glyphs into the font's cache, not counted
    MideLineas(veces, linea);
    return 0;
}
