// SPDX-License-Identifier: MIT
// The receiver's connection: opening its source, whether it is there, gone
// or silent (the pages darken the "GPS ok" lamp on what it reports); the
// speed hunt on a port set to "auto". Only a source that can go away and
// come back (a terminal, a TCP or gpsd connection) or fall silent (UDP) is
// watched; a regular file, /dev/null or a FIFO is read as it is, with no
// messages and no reopening.
#pragma once

#include "fuentes/fuente.h"
#include "nmea/escaner.h"

#include <SDL.h>

constexpr Uint32 SILENCIO_MS = 5000;        // no GGA line for longer darkens the lamp
constexpr Uint32 REINTENTO_MS = 1000;       // a gone device is opened again this often

// How the speed of the open source came to be.
enum OrigenVelocidad {
    ORIGEN_NINGUNO,   // the source has no speed: it is no serial port, or it is gone
    ORIGEN_AJUSTE,    // the speed setting's
    ORIGEN_CAZA,      // "auto": the hunt is still trying it
    ORIGEN_HALLADA,   // "auto": the hunt found it
};

// Opens the receiver's source at start-up; ends the process with status 255
// when it cannot be opened.
void AbreReceptor();

// Where the speed of the open source comes from.
OrigenVelocidad EstadoVelocidad();

// The speed in baud the port is set to, or hunted at.
int VelocidadReceptor();

// Reads and throws away what is waiting on the source, within one turn's
// bound of bytes and time (LeeFuente): what waits beyond it is read next turn.
void DescartaPendientes();

// True while the source is closed because the device went away.
bool ReceptorAusente();

// Starts watching a newly opened source: whether it is watched, the silence
// timer and the hints, which are given at most once per connection.
void EmpiezaConexion(Uint32 ahora);

// Takes note of one byte received, for the hints and, with the speed
// setting "auto", the speed hunt. Returns false when the hunt has just set the
// port to another speed: what was waiting is thrown away, and the byte too.
bool NotaByte(char c, Uint32 ahora);

// The scanner's verdict on the last byte NotaByte took.
Veredicto VeredictoByte();

// A number that changes with every new connection, every change of speed
// and every datagram from another sender than the one before, and, while the
// speed is hunted for, every '$': a partial line read before it changed is no
// part of what comes after.
unsigned NumeroConexion();

// A number that changes each time the source is opened (at the start and
// whenever a gone device is opened again), and the tick of that opening.
unsigned NumeroApertura();
Uint32 TickApertura();

// True when the line that the last LF read ended may go to the pages:
// any line of a serial port; of a network source, only one whole sentence
// ("$...*hh", then CR LF) whose checksum checks.
bool LineaAdmitida();

// Takes note of one completed line, as the pages get it.
void NotaLinea(const char *linea, Uint32 ahora);

// True when the open source is watched and no GGA line of a talker read
// has come for longer than SILENCIO_MS since the last one or the opening:
// the "GPS ok" lamp goes dark.
bool ReceptorEnSilencio(Uint32 ahora);

// Once a turn: opens a gone device again once a second; on an open source,
// gives the hints that are due, `conFijo` when the "GPS ok" lamp shows a fix.
void VigilaReceptor(Uint32 ahora, bool conFijo);

// Reads one byte of the source into *destino and takes note of it.
// Bytes a change of speed left behind are taken note of and skipped.
// LECTURA_BYTE when one came; LECTURA_VACIA when nothing is waiting, the
// turn's bound is reached, the source is closed or the speed has just
// changed; LECTURA_PERDIDO when the device has just gone: the source is then
// closed, and the user is told by AvisaDesconexion.
Lectura LeeByte(Uint32 ahora, char *destino);

// Says on standard error, and in the notification of the connection, that
// the device has gone, and whether it will be opened again. The line
// assembly calls it once its hooks have heard (the lamp is dark by then).
void AvisaDesconexion();

// Closes the source at the end of the run.
void CierraReceptor();

// Forgets the connection as when the program starts: nothing watched or
// gone, no speed said, no line under way, no connection or opening counted.
void ReiniciaReceptor();
