// SPDX-License-Identifier: MIT
// Shared helpers of the unit tests: a real SDL display on the dummy video
// driver in a scratch directory holding the program's data files, pixel
// access to the display surface, and capture of standard output.
#pragma once

#include "paginas/compo.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

struct Rgb {
    Uint8 r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// Fills the four widget tables as the program does at start-up.
void LlenaTablas();

// Puts back as the program starts what the tests of the receiver's side
// change: no source open, the default device, port speed and settings, no
// speed hunt, no line under way, the lines handed to the pages as main
// hands them, the widget tables (and so the lamps) as filled at start-up.
void ComoAlArrancar();

// A fixture whose tests start, and leave, the receiver's side as the program starts.
class DesdeElArranque : public ::testing::Test {
protected:
    void SetUp() override { ComoAlArrancar(); }
    void TearDown() override { ComoAlArrancar(); }
};

// Starts the display (init and load_files) once per test program, in a new
// scratch directory that holds links to the data files; fills the widget
// tables. Each call hands the lines read to the pages, as main does.
void ArrancaPantalla();

// Path of a new empty scratch directory.
std::string DirectorioTemporal();

Rgb Pixel(SDL_Surface *s, int x, int y);

// Number of pixels of the rectangle (x, y, w, h) of `a` that differ from the
// same rectangle of `b` at (bx, by).
int PixelesDistintos(SDL_Surface *a, int x, int y, int w, int h, SDL_Surface *b, int bx, int by);

// A surface of the display's format of size w x h, filled with the colour c.
SDL_Surface *Lienzo(int w, int h, Rgb c);

// Contents of a file; empty when it cannot be read.
std::string LeeFichero(const std::string &ruta);

void EmpiezaCaptura();
std::string TerminaCaptura();

// Runs f with standard output captured and returns what it printed.
template <class F>
std::string Salida(F f)
{
    EmpiezaCaptura();
    f();
    return TerminaCaptura();
}

// True when the value box f shows exactly `texto`, as the main page draws a
// value box, cut at the box's edges.
::testing::AssertionResult CajaConTexto(const BUTTON &f, const char *texto);

// True when value box `caja` shows exactly `texto` on white, as the test paints it itself.
::testing::AssertionResult CajaMuestra(int caja, const char *texto);

// Runs f with standard error captured and returns what it printed.
template <class F>
std::string Errores(F f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// "$cuerpo*hh": the sentence with its checksum.
std::string ConSuma(const std::string &cuerpo);

// The lines of a text, without their newlines.
std::vector<std::string> PartirLineas(const std::string &texto);

struct Zona {
    int x, y, w, h;
};

// True when `texto` is drawn in the text colour with its top-left corner at
// (x, y) and the rectangle `zona` holds no other pixel of that colour.
::testing::AssertionResult TextoEn(const char *texto, int x, int y, Zona zona);

// A pseudo-terminal whose slave end the monitor opens as its serial device.
struct Pty {
    int amo = -1;
    char ruta[64] = {};
    Pty();
    ~Pty();
    void Escribe(const std::string &s);
    // Closes the master end, as when the receiver is pulled out.
    void Desenchufa();
};

// Waits until bytes written on a pty can be read on its slave side.
void Espera();

// A fixture whose tests read lines from a pty of their own, opened as the
// monitor opens its serial device, with the display started and no line
// left over from an earlier test.
class LineasDeUnPty : public DesdeElArranque {
protected:
    void SetUp() override;
    Pty pty;
};
