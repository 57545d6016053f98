// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes from the receiver go through RecibeByte, the
// line assembly of the main loop, and every completed line on into
// ProcesoEntradas, which paints on a real display (dummy video driver) with
// the program's own pictures and font. Besides the sanitizers, each line is
// checked against a model of the framing: a line is handed on exactly when
// its LF comes and it held at most 99 bytes before it, as those bytes less
// a CR right before the LF, cut at a NUL, and nothing else is ever handed on.
// Every byte also goes, with the scanner's verdict, to the sentences page's
// state, whose page is painted once the input is through, and its bounds checked.
#include "estado/sentencias.h"
#include "nmea/campos.h"
#include "paginas/compo.h"
#include "paginas/gga.h"
#include "paginas/grafi.h"
#include "paginas/pantalla.h"
#include "paginas/pinta_sentencias.h"
#include "receptor/lineas.h"
#include "salidas/registro.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void Falla(const char *que)
{
    std::fprintf(stderr, "fuzz_lineas: %s\n", que);
    std::abort();
}

// A text is terminated within its buffer.
bool Terminado(const char *s, int tam) { return std::memchr(s, '\0', tam) != nullptr; }

void CompruebaAlmacenes()
{
    if (ContadorI < 0 || ContadorI >= BINPUT_SIZE)
        Falla("ContadorI outside the line buffer");
    if (!Terminado(VARI, VARI_SIZE))
        Falla("VARI not terminated");
    for (const DATOSGPS &d : datosgps)
        if (!Terminado(d.cadena, CAMPO_SIZE))
            Falla("field not terminated");
}

// The sentences page's state stays inside its bounds.
void CompruebaSentencias()
{
    if (NumLineasVistas() < 0 || NumLineasVistas() > SENTENCIAS_LINEAS)
        Falla("more lines kept than the page holds");
    if (NumTiposVistos() < 0 || NumTiposVistos() > SENTENCIAS_TIPOS + 1)
        Falla("more type rows than the table holds");
    for (int i = 0; i < NumLineasVistas(); i++)
        if (!Terminado(LineaVistaN(i).texto, TEXTO_LINEA_SIZE))
            Falla("a kept line not terminated");
    for (int i = 0; i < NumTiposVistos(); i++)
        if (!Terminado(TipoVistoN(i).nombre, NOMBRE_TIPO_SIZE))
            Falla("a type's name not terminated");
}

}  // namespace

// Starts the display as the program does, in a scratch folder holding links
// to the data files, and then goes back to the folder the fuzzer was started
// in, where its corpus paths and findings lie. Everything is open by then, so
// the scratch folder goes at once.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char inicio[4096];
    if (getcwd(inicio, sizeof inicio) == nullptr)
        Falla("no working folder");
    char plantilla[] = "/tmp/orvela-fuzz-XXXXXX";
    if (mkdtemp(plantilla) == nullptr)
        Falla("no scratch folder");
    const std::string directorio = plantilla;
    for (const char *f : {FICHERO_FONDO, FICHERO_SPRITES, FICHERO_FUENTE}) {
        std::string origen = std::string(ORVELA_ASSETS_DIR) + "/" + f;
        if (symlink(origen.c_str(), (directorio + "/" + f).c_str()) != 0)
            Falla("cannot link the data files");
    }
    if (chdir(directorio.c_str()) != 0)
        Falla("cannot enter the scratch folder");
    // the coordinates the handler prints are of no use here
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        Falla("cannot silence stdout");
    Inibotones();
    IniLuces();
    Inientradas();
    Initextos();
    if (!init() || !load_files())
        Falla("the display did not start");
    RepintarPantalla();
    // Records go through the real write calls, but into /dev/null: the
    // log would otherwise grow with every input.
    CierraRegistro();
    ficheroGPS = std::fopen("/dev/null", "a");
    for (const char *f : {FICHERO_FONDO, FICHERO_SPRITES, FICHERO_FUENTE, REGISTRO})
        unlink((directorio + "/" + f).c_str());
    rmdir(directorio.c_str());
    if (chdir(inicio) != 0)
        Falla("cannot go back to the working folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t tam)
{
    // every input starts as a run does, so a finding replays alone
    std::memset(VARI, 0, sizeof VARI);
    std::memset(datosgps, 0, sizeof datosgps);
    nluz[LUZ_GPS].estado = 0;
    almacen = 1;
    EmpiezaLinea();
    ReiniciaEscaner();
    EmpiezaSentencias();

    std::string linea;         // the model: bytes of the line since the last LF
    for (size_t i = 0; i < tam; i++) {
        char c = static_cast<char>(datos[i]);
        SentenciasByte(c, Escanea(c), static_cast<uint32_t>(i * 10));
        linea += c;
        bool completa = RecibeByte(c);
        if (c != '\n') {
            if (completa)
                Falla("a line handed on before its LF");
            CompruebaAlmacenes();
            continue;
        }
        bool cabe = linea.size() <= static_cast<size_t>(BINPUT_SIZE);
        if (completa != cabe)
            Falla(cabe ? "a line that fits was not handed on" : "an overlong line was handed on");
        if (completa) {
            std::string esperado = linea.substr(0, linea.size() - 1);
            if (!esperado.empty() && esperado.back() == '\r')
                esperado.pop_back();
            esperado = esperado.substr(0, esperado.find('\0'));
            if (esperado != VARI)
                Falla("the line handed on is not the line received");
            bool gga = std::strncmp(VARI, "$GPGG", 5) == 0;
            ProcesoEntradas();
            if (!gga && esperado != VARI)
                Falla("a line that is not GGA was changed");
        }
        // An interval mark, as the main loop raises it between turns: after a
        // line whose byte before the LF is odd, so the input steers which
        // GGA lines find the flag set.
        if (linea.size() >= 2 && (linea[linea.size() - 2] & 1))
            almacen = 1;
        linea.clear();
        CompruebaAlmacenes();
    }
    CompruebaSentencias();
    PintaSentencias(static_cast<uint32_t>(tam * 10 + 1000));
    return 0;
}
