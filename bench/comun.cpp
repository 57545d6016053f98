// SPDX-License-Identifier: MIT
#include "comun.h"

#include "nmea/campos.h"
#include "paginas/compo.h"
#include "paginas/gga.h"
#include "paginas/grafi.h"
#include "paginas/paginas.h"
#include "paginas/pantalla.h"
#include "salidas/registro.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Two lines of one epoch in tests/data/gpsd-telit-he910.nmea.
const char *const FRASE_GGA = "$GPGGA,105255.408,5050.4116,N,00420.8252,E,1,06,1.50,108.0,M,,M,,0000*7A";
const char *const FRASE_OTRA = "$GPGSA,A,3,13,15,17,19,24,28,,,,,,,2.50,1.50,2.00*07";

static std::string directorio;   // the scratch directory, removed at exit

// Runs at exit, when the current directory may be any, so each name is joined to the full path.
// unlink takes away the links and leaves the data files they point to.
static void BorraDirectorio()
{
    for (const char *f : {FICHERO_FONDO, FICHERO_SPRITES, FICHERO_FUENTE, REGISTRO})
        unlink((directorio + "/" + f).c_str());
    // rmdir removes only an empty directory, so the files have to go first.
    rmdir(directorio.c_str());
}

void ArrancaMonitor()
{
    // The last argument, 0, keeps a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // A writable array, because mkdtemp replaces the X's in place.
    char plantilla[] = "/tmp/orvela-bench-XXXXXX";
    const char *dir = mkdtemp(plantilla);
    if (dir == nullptr || chdir(dir) != 0) {
        std::perror("scratch directory");
        std::exit(1);
    }
    directorio = dir;
    // Registered before the links are made, so the failure exits below clean up too.
    std::atexit(BorraDirectorio);
    for (const char *f : {FICHERO_FONDO, FICHERO_SPRITES, FICHERO_FUENTE}) {
        std::string origen = std::string(ORVELA_ASSETS_DIR) + "/" + f;
        if (symlink(origen.c_str(), f) != 0) {
            std::perror(f);
            std::exit(1);
        }
    }
    Inibotones();
    IniLuces();
    Inientradas();
    Initextos();
    if (!init() || !load_files()) {
        std::fprintf(stderr, "the display did not start: %s\n", SDL_GetError());
        std::exit(1);
    }
    RepintarPantalla();
    OyeLineas(OYENTES_PAGINAS);   // the lines read go to the pages, as in the monitor
    almacen = 0;
}

void Maneja(const char *linea)
{
    // ProcesoEntradas takes no argument: the line reaches it through VARI.
    CopiaTexto(VARI, linea, VARI_SIZE);
    ProcesoEntradas();
}
