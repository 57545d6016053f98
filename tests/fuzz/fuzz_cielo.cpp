// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary lines through the satellites' state (NotaCielo) and
// its page's painters, on a real display (dummy video driver) with the
// program's own pictures and font. The input is cut into lines at LF; a
// line "#N" lets N tenths of a second pass (the satellites age), a line
// "$body" without a '*' gets its checksum, any other line goes as it is.
// Each line comes 100 ms after the one before. Besides the sanitizers, the
// state is checked against invariants after every line: each satellite's
// fields in their ranges, one per system and number, in the bars' order;
// the bars a subsequence of the sky of at most CIELO_HUECOS, those with an
// SNR kept first; the legend's counts and "U de V" agreeing with the sky;
// every readout terminated, a date a real one. And the page: a refresh
// changes no pixel outside the page's live areas (the value boxes, the sky,
// the bars with their numbers and the legend), and draws what a full
// repaint at the same tick draws.
#include "estado/cielo.h"
#include "fuentes/puerto.h"
#include "paginas/compo.h"
#include "paginas/grafi.h"
#include "paginas/pantalla.h"
#include "paginas/pinta_cielo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr Uint32 MS_POR_LINEA = 100;       // between one line and the next
constexpr Uint32 MS_POR_DECIMA = 100;      // of a "#N" line
constexpr size_t DECIMAS_CIFRAS = 4;       // digits of N read: at most 999.9 s at once
constexpr size_t LINEA_MAX = 256;          // bytes of a line handed on
constexpr int COMPROBAR_CADA = 8;          // lines between two checks of the page

void Falla(const char *que)
{
    std::fprintf(stderr, "fuzz_cielo: %s\n", que);
    std::abort();
}

void FallaEn(const char *que, int x, int y)
{
    std::fprintf(stderr, "fuzz_cielo: at (%d, %d): ", x, y);
    Falla(que);
}

bool Terminado(const char *s, int tam) { return std::memchr(s, '\0', tam) != nullptr; }

// The line with its checksum when it is a "$body" without one.
std::string ConSuma(const std::string &linea)
{
    if (linea.empty() || linea[0] != '$' || linea.find('*') != std::string::npos)
        return linea;
    unsigned suma = 0;
    for (size_t i = 1; i < linea.size(); i++)
        suma ^= static_cast<unsigned char>(linea[i]);
    char cola[4];
    std::snprintf(cola, sizeof cola, "*%02X", suma);
    return linea + cola;
}

// The N of a line "#N": its first DECIMAS_CIFRAS digits, 0 when none.
Uint32 Decimas(const std::string &linea)
{
    Uint32 n = 0;
    for (size_t i = 1; i <= DECIMAS_CIFRAS && i < linea.size() && linea[i] >= '0' && linea[i] <= '9'; i++)
        n = n * 10 + static_cast<Uint32>(linea[i] - '0');
    return n;
}

bool Rango(int v, int minimo, int maximo) { return v == -1 || (v >= minimo && v <= maximo); }

// A satellite's fields in their ranges.
void CompruebaSatelite(const Satelite &s)
{
    if (s.sistema < 0 || s.sistema >= NUM_SISTEMAS)
        Falla("a satellite of no system");
    if (s.numero < 1 || s.numero > 999)
        Falla("a satellite number out of range");
    if (!Rango(s.elevacion, 0, 90) || !Rango(s.azimut, 0, 359) || !Rango(s.snr, 0, 99))
        Falla("an elevation, azimuth or SNR out of range");
}

bool Antes(const Satelite &a, const Satelite &b)
{
    return a.sistema != b.sistema ? a.sistema < b.sistema : a.numero < b.numero;
}

bool Mismo(const Satelite &a, const Satelite &b)
{
    return a.sistema == b.sistema && a.numero == b.numero && a.elevacion == b.elevacion &&
           a.azimut == b.azimut && a.snr == b.snr && a.usado == b.usado;
}

// A date "AAAA-MM-DD" that exists, of 1980..2079.
bool FechaReal(const char *f)
{
    int anio, mes, dia;
    char resto;
    if (std::strlen(f) != 10 || std::sscanf(f, "%4d-%2d-%2d%c", &anio, &mes, &dia, &resto) != 3)
        return false;
    static const int DIAS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (anio < 1980 || anio > 2079 || mes < 1 || mes > 12)
        return false;
    bool bisiesto = anio % 4 == 0 && (anio % 100 != 0 || anio % 400 == 0);
    return dia >= 1 && dia <= DIAS[mes - 1] + (mes == 2 && bisiesto ? 1 : 0);
}

void CompruebaEstado(Uint32 ahora)
{
    Satelite todos[CIELO_GUARDADOS];
    int n = SatelitesVistos(ahora, todos);
    if (n < 0 || n > CIELO_GUARDADOS)
        Falla("more satellites in view than are kept");
    int conSnr = 0;
    for (int i = 0; i < n; i++) {
        CompruebaSatelite(todos[i]);
        if (i > 0 && !Antes(todos[i - 1], todos[i]))
            Falla("the sky out of the bars' order, or a satellite twice");
        conSnr += todos[i].snr >= 0;
    }
    Satelite huecos[CIELO_HUECOS];
    int k = SatelitesCielo(ahora, huecos);
    if (k != (n < CIELO_HUECOS ? n : CIELO_HUECOS))
        Falla("the bars do not hold as many as fit of those in view");
    int j = 0, huecosConSnr = 0;
    for (int i = 0; i < k; i++) {
        while (j < n && !Mismo(todos[j], huecos[i]))
            j++;
        if (j == n)
            Falla("a bar that is not in the sky, or out of order");
        j++;
        huecosConSnr += huecos[i].snr >= 0;
    }
    if (huecosConSnr != (conSnr < CIELO_HUECOS ? conSnr : CIELO_HUECOS))
        Falla("a satellite with an SNR left out of the bars for one without");
    Lecturas l;
    LeeCielo(ahora, &l);
    const char *textos[] = {l.fijo, l.calidad, l.satelites, l.hdop, l.pdop,
                            l.vdop, l.fecha, l.velocidad, l.rumbo, l.primerFijo};
    for (const char *t : textos)
        if (!Terminado(t, LECTURA_SIZE) || t[0] == '\0')
            Falla("a readout not terminated, or empty");
    int vistos = 0;
    for (int s = 0; s < NUM_SISTEMAS; s++) {
        int deEste = 0;
        for (int i = 0; i < n; i++)
            deEste += todos[i].sistema == s;
        if (l.vistos[s] != deEste || l.usados[s] < 0)
            Falla("a system's count in the legend is not the sky's");
        vistos += l.vistos[s];
    }
    int usados = -1, deVistos = -1;
    if (std::strcmp(l.satelites, "-") == 0 ? n != 0
                                           : std::sscanf(l.satelites, "%d de %d", &usados, &deVistos) != 2 ||
                                                 deVistos != vistos || usados < 0)
        Falla("\"U de V\" does not count the sky");
    if (std::strcmp(l.fecha, "-") != 0 && !FechaReal(l.fecha))
        Falla("a date that does not exist");
}

// The rectangles a refresh of the page may paint: the value boxes, the sky
// with its letters and the discs on its horizon, and the columns of the bars
// with their numbers and the legend below them, down to the EXIT button.
bool EnZonaViva(int x, int y)
{
    for (int i = 0; i < NUM_CAJAS_CIELO; i++) {
        const BUTTON &f = centrada[i];
        if (x >= f.x && x < f.x + f.w && y >= f.y && y < f.y + f.h)
            return true;
    }
    constexpr int CIELO_MEDIO = CIELO_RADIO + DISCO_RADIO + 14;   // the letters outside the horizon
    if (std::abs(x - CIELO_CX) <= CIELO_MEDIO && std::abs(y - CIELO_CY) <= CIELO_MEDIO)
        return true;
    return x >= BARRA_X - 2 && x < BARRA_X + BARRA_PASO * CIELO_HUECOS &&
           y >= BARRA_BASE - BARRA_MAX - 1 && y < nboton[BOTON_EXIT].y;
}

Uint32 PixelEn(SDL_Surface *s, int x, int y)
{
    return static_cast<const Uint32 *>(s->pixels)[y * (s->pitch / 4) + x];
}

// True when row y of a and b holds the same pixels.
bool FilaIgual(SDL_Surface *a, SDL_Surface *b, int y)
{
    return std::memcmp(static_cast<const Uint8 *>(a->pixels) + y * a->pitch,
                       static_cast<const Uint8 *>(b->pixels) + y * b->pitch, SCREEN_WIDTH * 4) == 0;
}

SDL_Surface *antes = nullptr;   // the screen before a refresh
SDL_Surface *refresco = nullptr;   // and after it

void Copia(SDL_Surface *destino) { SDL_BlitSurface(screen, nullptr, destino, nullptr); }

// A refresh at `ahora` paints only in the live areas, and as a full repaint does.
void CompruebaPagina(Uint32 ahora)
{
    Copia(antes);
    RefrescaCielo(ahora);
    Copia(refresco);
    PintaCielo(ahora);
    SDL_LockSurface(screen);
    for (int y = 0; y < SCREEN_HEIGHT; y++) {
        if (FilaIgual(refresco, antes, y) && FilaIgual(refresco, screen, y))
            continue;
        for (int x = 0; x < SCREEN_WIDTH; x++) {
            Uint32 p = PixelEn(refresco, x, y);
            if (p != PixelEn(antes, x, y) && !EnZonaViva(x, y))
                FallaEn("a refresh painted outside the page's live areas", x, y);
            if (p != PixelEn(screen, x, y))
                FallaEn("a refresh differs from a full repaint", x, y);
        }
    }
    SDL_UnlockSurface(screen);
}

}  // namespace

// Starts the display as the program does, in a scratch folder holding links
// to the data files, and goes back to the folder the fuzzer was started in.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    char inicio[4096];
    if (getcwd(inicio, sizeof inicio) == nullptr)
        Falla("no working folder");
    char plantilla[] = "/tmp/orvela-fuzz-cielo-XXXXXX";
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
    Inibotones();
    IniLuces();
    Inientradas();
    Initextos();
    IniCielo();
    static char dispositivo[] = "file:///home/usuario/grabaciones/receptor-del-tejado-de-la-casa.nmea";
    MODEMDEVICE = dispositivo;   // longer than its box
    if (!init() || !load_files())
        Falla("the display did not start");
    PintaCielo(0);   // the page's own font opened, while its file is at hand
    antes = SDL_ConvertSurface(screen, screen->format, SDL_SWSURFACE);
    refresco = SDL_ConvertSurface(screen, screen->format, SDL_SWSURFACE);
    if (antes == nullptr || refresco == nullptr || screen->format->BytesPerPixel != 4)
        Falla("no copy of the screen");
    for (const char *f : {FICHERO_FONDO, FICHERO_SPRITES, FICHERO_FUENTE, "gpsreg.txt"})
        unlink((directorio + "/" + f).c_str());
    rmdir(directorio.c_str());
    if (chdir(inicio) != 0)
        Falla("cannot go back to the working folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t tam)
{
    // every input starts as a run does, so a finding replays alone
    ReiniciaCielo();
    Uint32 ahora = 0;
    EmpiezaCieloConexion(ahora);
    PintaCielo(ahora);
    const char *p = reinterpret_cast<const char *>(datos);
    const char *fin = p + tam;
    int lineas = 0;
    while (p < fin) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', fin - p));
        const char *final = lf != nullptr ? lf : fin;
        std::string linea(p, final - p < static_cast<long>(LINEA_MAX) ? final - p : LINEA_MAX);
        p = final + 1;
        if (!linea.empty() && linea.back() == '\r')
            linea.pop_back();
        linea = linea.substr(0, linea.find('\0'));
        ahora += MS_POR_LINEA;
        if (linea[0] == '#') {
            ahora += MS_POR_DECIMA * Decimas(linea);
            CompruebaPagina(ahora);
            continue;
        }
        NotaCielo(ConSuma(linea).c_str(), ahora);
        CompruebaEstado(ahora);
        if (++lineas % COMPROBAR_CADA == 0)
            CompruebaPagina(ahora);
    }
    CompruebaPagina(ahora);
    return 0;
}
