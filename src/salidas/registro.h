// SPDX-License-Identifier: MIT
// Position log "gpsreg.txt": a dated header per run, then one record per
// logged fix ("hh:mm:ss  coordinates"), with the 5-second interval timer and
// the store flag that decide which fixes are logged.
#pragma once

#include <SDL.h>
#include <cstdio>
#include <ctime>

constexpr int TICK_INTERVAL = 5000;           // log interval, milliseconds
constexpr const char *REGISTRO = "gpsreg.txt";

extern FILE *ficheroGPS;          // the open log, or null when it could not be opened
extern time_t fecha;              // when the log was opened
extern struct tm *tiempofecha;    // fecha broken down in UTC
extern unsigned char almacen;     // store flag: non-zero logs the next GGA fix

// Opens and locks the log for appending, without waiting on a FIFO, and
// writes the run's header; a log that cannot be opened, is not a regular file
// or is locked by another monitor is reported and the run goes on without one.
void AbreRegistro();

// Writes the header "\nFECHA <asctime in UTC>\n" for the time t; returns fprintf's count.
int EscribeCabecera(FILE *f, time_t t);

// Milliseconds left until the next log mark, or 0 at a mark (which starts the next interval).
Uint32 TimeLeft();

// TimeLeft on a given tick count `now`, with the deadline kept in `next_time`.
Uint32 TimeLeftDesde(Uint32 now, Uint32 &next_time);

// First half of a record, when the store flag is set: the time text in VARI and
// two spaces, after the run's header when that could not be written before.
void RegistraHora();

// Second half, when the store flag is set: the coordinates text in VARI and a newline,
// written out at once; clears the flag and prints the coordinates on standard output.
// A write that fails is said once on standard error and leaves the log ending in
// its last whole line; the first record that goes through again is said too.
void RegistraCoordenadas();

// Closes the log, if it is open.
void CierraRegistro();
