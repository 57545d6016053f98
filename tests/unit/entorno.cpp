// SPDX-License-Identifier: MIT
#include "entorno.h"

#include "estado/ajustes.h"
#include "fuentes/fuente.h"
#include "fuentes/puerto.h"
#include "paginas/compo.h"
#include "paginas/dibujos.h"
#include "paginas/grafi.h"
#include "paginas/paginas.h"
#include "paginas/pantalla.h"
#include "receptor/lineas.h"
#include "receptor/receptor.h"
#include "receptor/velocidad.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <unistd.h>

// mkdtemp creates the directory and writes its name over the six X's, so the template must be a
// writable array. The returned string copies the name before the array is gone. Nothing here
// deletes the directory.
std::string DirectorioTemporal()
{
    char plantilla[] = "/tmp/orvela-test-XXXXXX";
    const char *dir = mkdtemp(plantilla);
    if (dir == nullptr)
        std::abort();
    return dir;
}

void LlenaTablas()
{
    Inibotones();
    IniLuces();
    Inientradas();
    Initextos();
    IniCielo();
}

void ComoAlArrancar()
{
    ReiniciaReceptor();
    ReiniciaFuente();
    ReiniciaPuerto();
    ReiniciaCaza();
    ajustes = {};
    OlvidaCambios();
    OlvidaDibujos();
    ReiniciaLineas();
    OyeLineas(OYENTES_PAGINAS);
    EmpiezaLinea();
    LlenaTablas();
}

// The display starts once per process. Later calls only register the page listeners again, and
// since a failed start aborts, none of them can find it half started.
void ArrancaPantalla()
{
    OyeLineas(OYENTES_PAGINAS);
    static bool arrancada = false;
    if (arrancada)
        return;
    arrancada = true;
    // SDL reads these when it initialises, so they must be set before init(). With them no real
    // screen or sound card is needed.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string dir = DirectorioTemporal();
    // Links to the assets go in the new directory and the process then moves there, so the bare
    // file names resolve. A link's relative target is looked up from the link's own directory, so
    // ORVELA_ASSETS_DIR has to be absolute. The working directory stays changed for the tests that
    // follow.
    for (const char *f : {FICHERO_FONDO, FICHERO_SPRITES, FICHERO_FUENTE}) {
        std::string origen = std::string(ORVELA_ASSETS_DIR) + "/" + f;
        std::string destino = dir + "/" + f;
        if (symlink(origen.c_str(), destino.c_str()) != 0)
            std::abort();
    }
    if (chdir(dir.c_str()) != 0)
        std::abort();
    LlenaTablas();
    EmpiezaCaptura();
    int ok = init() && load_files();
    TerminaCaptura();
    if (!ok) {
        std::fprintf(stderr, "the display did not start: %s\n", SDL_GetError());
        std::abort();
    }
}

Rgb Pixel(SDL_Surface *s, int x, int y)
{
    // The pitch is in bytes and the surface must have 32-bit pixels: with a pitch of 2560, point
    // (5,2) is element 2 * 640 + 5 = 1285. The point must lie inside the surface, as nothing
    // checks it.
    Uint32 valor = static_cast<Uint32 *>(s->pixels)[y * (s->pitch / 4) + x];
    Rgb c;
    SDL_GetRGB(valor, s->format, &c.r, &c.g, &c.b);
    return c;
}

int PixelesDistintos(SDL_Surface *a, int x, int y, int w, int h, SDL_Surface *b, int bx, int by)
{
    int distintos = 0;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            if (!(Pixel(a, x + i, y + j) == Pixel(b, bx + i, by + j)))
                distintos++;
    return distintos;
}

// The canvas borrows the screen's colour masks, so the screen must already exist. The caller frees
// the surface.
SDL_Surface *Lienzo(int w, int h, Rgb c)
{
    SDL_PixelFormat *f = screen->format;
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, f->Rmask, f->Gmask, f->Bmask, 0);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, c.r, c.g, c.b));
    return s;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string LeeFichero(const std::string &ruta)
{
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void EmpiezaCaptura()
{
    // Text still buffered from before would otherwise land in the capture. Google Test allows one
    // stdout capture at a time, so each start needs its TerminaCaptura.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
}

std::string TerminaCaptura()
{
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

::testing::AssertionResult CajaConTexto(const BUTTON &f, const char *texto)
{
    SDL_Surface *esperado = Lienzo(f.w, f.h, {255, 255, 255});
    SDL_Surface *imagen = TTF_RenderText_Solid(font, texto, textColor);
    SDL_Rect en = {MARGEN_TEXTO, MARGEN_TEXTO, 0, 0};
    // An empty text may render to no surface; the expected box is then plain white.
    if (imagen != nullptr)
        SDL_BlitSurface(imagen, nullptr, esperado, &en);
    SDL_FreeSurface(imagen);
    int distintos = PixelesDistintos(screen, f.x, f.y, f.w, f.h, esperado, 0, 0);
    SDL_FreeSurface(esperado);
    if (distintos == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the box at (" << f.x << "," << f.y << ") does not show \""
                                         << texto << "\": " << distintos << " pixels differ";
}

::testing::AssertionResult CajaMuestra(int caja, const char *texto) { return CajaConTexto(nentrada[caja], texto); }

static bool EsTinta(Rgb c) { return c.r == textColor.r && c.g == textColor.g && c.b == textColor.b; }

::testing::AssertionResult TextoEn(const char *texto, int x, int y, Zona zona)
{
    SDL_Surface *imagen = TTF_RenderText_Solid(font, texto, textColor);
    if (imagen == nullptr)
        return ::testing::AssertionFailure() << "\"" << texto << "\" renders to nothing";
    int tinta = 0;
    int fallos = 0;
    for (int j = 0; j < imagen->h; j++)
        for (int i = 0; i < imagen->w; i++) {
            // Solid text is an 8-bit image in which index 0 is the background, so only the other
            // indices count as ink.
            Uint8 indice = static_cast<Uint8 *>(imagen->pixels)[j * imagen->pitch + i];
            if (indice == 0)
                continue;
            tinta++;
            if (!EsTinta(Pixel(screen, x + i, y + j)))
                fallos++;
        }
    SDL_FreeSurface(imagen);
    // This second count catches leftovers: if the text has 120 ink pixels, a stray one in the area
    // makes 121 and fails. The area must therefore contain the whole text.
    int en_zona = 0;
    for (int j = zona.y; j < zona.y + zona.h; j++)
        for (int i = zona.x; i < zona.x + zona.w; i++)
            en_zona += EsTinta(Pixel(screen, i, j));
    if (fallos == 0 && en_zona == tinta)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << texto << "\" at (" << x << "," << y << "): "
                                         << fallos << " of " << tinta << " text pixels missing, "
                                         << en_zona << " text-coloured pixels in the area";
}

Pty::Pty()
{
    int esclavo = -1;
    if (openpty(&amo, &esclavo, ruta, nullptr, nullptr) != 0)
        std::abort();
    // Only the master end stays open; the code under test opens the other end by its path.
    close(esclavo);
}

Pty::~Pty() { Desenchufa(); }

void Pty::Escribe(const std::string &s)
{
    ASSERT_EQ(write(amo, s.data(), s.size()), ssize_t(s.size()));
}

void Pty::Desenchufa()
{
    if (amo >= 0)
        close(amo);
    // Marking it closed lets a test unplug early and the destructor call this again without
    // closing a reused descriptor.
    amo = -1;
}

void Espera() { usleep(50 * 1000); }

std::string ConSuma(const std::string &cuerpo)
{
    unsigned suma = 0;
    for (char c : cuerpo)
        suma ^= static_cast<unsigned char>(c);
    char cola[8];
    std::snprintf(cola, sizeof cola, "*%02X", suma);
    return "$" + cuerpo + cola;
}

std::vector<std::string> PartirLineas(const std::string &texto)
{
    std::vector<std::string> lineas;
    std::istringstream s(texto);
    std::string linea;
    // A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a",
    // "" and "b".
    while (std::getline(s, linea))
        lineas.push_back(linea);
    return lineas;
}

void LineasDeUnPty::SetUp()
{
    DesdeElArranque::SetUp();
    ArrancaPantalla();
    // The path must be in place before Inirs232 runs, and that call must print nothing or the
    // set-up fails.
    MODEMDEVICE = pty.ruta;
    ASSERT_EQ(Salida([] { Inirs232(); }), "");
    EmpiezaLinea();   // as main does: no line left over from an earlier test
}
