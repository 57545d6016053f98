// SPDX-License-Identifier: MIT
// A recording replayed as the receiver's source: the DEVICE
// file://RUTA[?ritmo=N][&bucle]. Its lines (in any of the formats that
// formatos reads) are handed on at the pace they were received: by their
// times when they carry them, otherwise by the times of their GGA or RMC
// sentences, one epoch a second when those carry none; a gap of more than
// SALTO_MAXIMO_S, or a step back, is replayed as one epoch. ritmo=N plays N
// times faster (0.1 to 100), bucle starts again at the end. Without bucle
// the end of the file, or an error reading it, is the source gone.
// FUENTE_REPRODUCCION is the source's operations over it.
#pragma once

#include "fuentes/fuente.h"

#include <cstddef>
#include <sys/types.h>

constexpr double RITMO_MINIMO = 0.1;   // ritmo: the slowest, times the recording's pace
constexpr double RITMO_MAXIMO = 100;   // the fastest
constexpr int RUTA_SIZE = 4096;        // a path, its terminator included

// What a file:// DEVICE names.
struct DestinoFichero {
    char ruta[RUTA_SIZE];
    double ritmo;    // times the recording's pace, 1 unless given
    bool bucle;      // the replay starts again at the end
};

// True when the DEVICE begins with file:// (of any case).
bool EsReproduccion(const char *dispositivo);

// Splits a file:// DEVICE into *destino: its host, if any, is localhost; its
// path (relative to the current folder unless it begins with "/") has its
// %XX escapes decoded. Returns nullptr, or what is wrong with it (no path, a
// path too long or with a NUL, a bad ritmo, an unknown option).
const char *AnalizaFichero(const char *dispositivo, DestinoFichero *destino);

// Opens the recording the DEVICE names at start-up, and starts its replay
// afresh. A DEVICE that is malformed gets "Dispositivo DEV: ..." on standard
// error; a file that cannot be read ends as every source does (FallaApertura:
// "Error puerto de comunicaciones", the reason on standard error). Both end
// the process with status 255.
void AbreReproduccion(const char *dispositivo);

// Puts into buffer (at least a line and its CR LF, `tamano` bytes) the next
// line whose time has come at `ahoraMs`, milliseconds of a monotonic clock:
// returns its length; -1 with errno EAGAIN while none is due (the first call
// only starts the replay's clock), or once the lines skipped on the way
// (comments, headers) reach `limite` bytes; 0 at the end. *saltados gets
// the bytes of the lines skipped. An error reading the file is said on
// standard error and ends the replay: -1 with that errno, from then on.
ssize_t LeeReproduccion(char *buffer, size_t tamano, double ahoraMs, int limite, int *saltados);

// When the next line may be read, in ms of the clock LeeReproduccion is
// given: 0 when at once (the replay's clock not started, or no line read
// ahead yet), -1 when never (no recording open, or an error ended it).
double VenceReproduccion();

// Closes the recording, if it is open.
void CierraReproduccion();

// The source's operations over a recording replayed: abre is
// AbreReproduccion, lee a LeeReproduccion on the monotonic clock (its end,
// or an error reading it, is the source gone), cierra CierraReproduccion;
// its ritmo is the DEVICE's, its espera until the next line is due; the file it reads is the DEVICE's path. It is
// watched and counts as opened again under its name, but reabre never
// brings it back; it has no speed.
extern const OperacionesFuente FUENTE_REPRODUCCION;
