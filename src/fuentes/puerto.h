// SPDX-License-Identifier: MIT
// The serial device: which path is used, and opening it as a raw,
// non-blocking 8N1 port at the speed set (38400 baud unless told otherwise).
// The program only ever reads from it. A terminal is locked while open and
// gets its own settings back at the close. FUENTE_PUERTO is the source's
// operations over it, for any DEVICE that names no other kind of source.
#pragma once

#include "fuentes/fuente.h"

#include <termios.h>

constexpr int LONGITUD_RUTA_DEFECTO = 13;
constexpr int LONGITUD_ERROR_PUERTO = 512;   // the line saying why the port did not open

extern char MODEMDEVICEdefault[LONGITUD_RUTA_DEFECTO];  // "/dev/ttyUSB0"
extern char *MODEMDEVICE;   // the DEVICE in use: a serial path, or any source's (fuente.h)
extern int fd;                                          // descriptor of the open port, -1 when closed
extern struct termios newtermios;                       // settings applied to the port

// The source's operations over the serial port, read one byte a read.
extern const OperacionesFuente FUENTE_PUERTO;

// Sets the speed in baud (one of VELOCIDADES, estado/velocidades.h; any
// other is ignored) that the port is opened at and, when it is open,
// applies it at once, throwing away what was waiting. Returns 0, or -1 as
// Inirs232.
int PonVelocidad(int baudios);

// With `marca`, a byte received with a framing error arrives as a NUL byte
// instead of being dropped, as the speed hunt wants; applied at once when
// the port is open, keeping what waits. Returns 0, or -1 when it failed.
int MarcaErrores(bool marca);

// Prints the start-up lines (program path, the argument when exactly one is
// given, the banner) and sets MODEMDEVICE: the one argument, or the default.
void EligePuerto(int argc, char *argv[]);

// Opens MODEMDEVICE and configures it. Returns 0, or -1 when flushing or
// applying the settings failed (the port stays open). When the device cannot
// be opened, or another monitor holds it, it says so as every source does
// (FallaApertura: "Error puerto de comunicaciones", then on standard error
// the reason), notifies what to do (ExplicaFalloPuerto), and ends the
// process with status 255.
int Inirs232();

// Puts into destino (`tamano` bytes) the line saying why `ruta` could not be
// opened: the device and the system's text for `error` ("Permission denied").
void TextoErrorPuerto(char *destino, int tamano, const char *ruta, int error);

// True when `ruta` can only name the same receiver when it comes back: a link
// (a stable name such as /dev/serial/by-id/...) or a USB serial device. A bare
// /dev/pts/N is soon given to another program's terminal.
bool NombreEstable(const char *ruta);

// True when the port opened at start-up may be opened again after it went away.
bool PuertoReabrible();

// Opens MODEMDEVICE again after the device went away, with the same settings.
// Returns true when it is open again and is a terminal; prints nothing.
bool ReabrePuerto();

// Closes the port, if it is open.
void CierraPuerto();

// Closes the port and puts back what the program starts with: the default
// device, no terminal, 38400 baud, bytes with framing errors dropped.
void ReiniciaPuerto();
