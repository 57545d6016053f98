// SPDX-License-Identifier: MIT
// The hints: what one connection's byte stream has shown so far, and when to
// say on standard error why nothing shows (no data, another speed, another
// talker, no GGA at all, no satellite with a good signal). Each hint is
// given at most once per connection.
#pragma once

#include "nmea/escaner.h"

#include <SDL.h>

constexpr Uint32 AVISO_SIN_DATOS_MS = 10000;   // nothing at all since the port was opened
constexpr Uint32 AVISO_VELOCIDAD_MS = 5000;    // bytes, but no sentence with a good checksum
constexpr Uint32 PAUSA_DATOS_MS = 2000;        // a longer gap ends a stretch of bytes
constexpr Uint32 AVISO_EMISOR_MS = 10000;      // GGA of another talker, but no "$GPGG" line
constexpr Uint32 AVISO_SIN_GGA_MS = 10000;     // good sentences, but no GGA of any talker yet
constexpr Uint32 AVISO_BAJO_TECHO_MS = 60000;  // GSV sentences, but none with a good SNR

// Starts a new connection's record at tick `ahora`: no hint given yet.
// `conVelocidad` tells a serial port, whose speed may be wrong (and is
// hunted for with auto, the hunt then answering that hint itself).
void EmpiezaAvisos(Uint32 ahora, bool conVelocidad);

// Takes note of one byte received; returns the scanner's verdict on it.
Veredicto AvisosByte(char c, Uint32 ahora);

// Takes note of one completed line, as the pages get it.
void AvisosLinea(const char *linea, Uint32 ahora);

// Gives the hints that are due at tick `ahora`, the last GGA line of a
// talker read having come at `ultimaGGA` (or none since the connection
// began then), and the "GPS ok" lamp showing a fix when `conFijo`.
void RevisaAvisos(Uint32 ahora, Uint32 ultimaGGA, bool conFijo);

// Says that the speed hunt has gone round in vain: none of the speeds of
// `ronda` ("38400, 9600 ... y 230400") gives sentences; the hunt goes on.
void AvisaSinVelocidad(const char *ronda);
