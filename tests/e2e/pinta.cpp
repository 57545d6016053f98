// SPDX-License-Identifier: MIT
// Paints what the monitor's window should show, on the dummy video driver,
// and saves it as a BMP: the start screen, then the effect of the given
// lines or of a capture file framed byte by byte as the serial port would
// deliver it, of a full repaint (-k) or of the "GPS ok" lamp put out or lit
// (-g 0|1), or of Tab, which shows the next page (-t tab), in the order
// given; or the sentences page as the capture's bytes, all received at tick
// 0, leave it at tick MS (-s MS), with DEVICE opened first as the monitor
// opens it (-a 1). Run it in a directory holding the three data files. The
// settings (ORVELA_EMISOR, ORVELA_VELOCIDAD) are read as the monitor reads them.
// Every line reaches every page's state through the page table's hooks, as
// in the monitor, so three Tabs after a capture paint the precision page of
// its samples; its RELOJ box is the system's clock while painting less the
// capture's time of day, where the monitor's is that of its own turn.
//
//   orvela_pinta OUT.bmp DEVICE [-l LINE]... [-f CAPTURE] [-k f|m] [-g 0|1] [-t tab] [-a 1] [-s MS]
#include "estado/ajustes.h"
#include "estado/sentencias.h"
#include "fuentes/puerto.h"
#include "nmea/campos.h"
#include "paginas/compo.h"
#include "paginas/grafi.h"
#include "paginas/paginas.h"
#include "paginas/pantalla.h"
#include "paginas/pinta_sentencias.h"
#include "receptor/lineas.h"
#include "receptor/receptor.h"
#include "salidas/registro.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static void Captura(const char *ruta)
{
    FILE *f = std::fopen(ruta, "rb");
    if (f == nullptr) {
        std::perror(ruta);
        std::exit(1);
    }
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        SentenciasByte(static_cast<char>(c), Escanea(static_cast<char>(c)), 0);
        if (RecibeByte(static_cast<char>(c)))
            OYENTES_PAGINAS.linea(VARI, SDL_GetTicks());
    }
    std::fclose(f);
}

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvela_pinta OUT.bmp DEVICE [-l LINE]... [-f CAPTURE] [-k f|m] [-g 0|1] [-t tab] [-a 1] [-s MS]\n");
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    LeeAjustes();
    MODEMDEVICE = argv[2];
    Inibotones();
    IniLuces();
    Inientradas();
    Initextos();
    IniCielo();
    if (!init() || !load_files())
        return 1;
    int pagina = PAGINA_PRINCIPAL;
    RepintarPantalla();
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "-l") == 0) {
            CopiaTexto(VARI, argv[i + 1], VARI_SIZE);
            OYENTES_PAGINAS.linea(VARI, SDL_GetTicks());
            RefrescaPagina(pagina, SDL_GetTicks());
        } else if (std::strcmp(argv[i], "-f") == 0) {
            Captura(argv[i + 1]);
            RefrescaPagina(pagina, SDL_GetTicks());
        } else if (std::strcmp(argv[i], "-k") == 0) {
            RepintaPagina(pagina);
        } else if (std::strcmp(argv[i], "-t") == 0) {
            pagina = SiguientePagina(pagina);
            MuestraPagina(pagina);
        } else if (std::strcmp(argv[i], "-g") == 0) {
            nluz[LUZ_GPS].estado = static_cast<char>(std::atoi(argv[i + 1]));
            PaintLuces();
        } else if (std::strcmp(argv[i], "-a") == 0) {
            AbreReceptor();
        } else if (std::strcmp(argv[i], "-s") == 0) {
            PintaSentencias(static_cast<uint32_t>(std::atol(argv[i + 1])));
        }
    }
    return SDL_SaveBMP(screen, argv[1]) == 0 ? 0 : 1;
}
