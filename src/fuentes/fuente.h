// SPDX-License-Identifier: MIT
// The source of the receiver's bytes: one small interface over the kinds of
// source there are, so that the receiver's connection reads them all alike.
// A DEVICE gpsd://HOST[:PORT], tcp://HOST:PORT or udp://[ADDRESS]:PORT is a
// network source (red); file://RUTA[?ritmo=N][&bucle] a recording replayed
// (reproduce); any other DEVICE is a path, a serial port (puerto). With
// ORVELA_GRABA set, every byte read is also recorded (graba).
#pragma once

#include <sys/types.h>

// What one read of the source means.
enum Lectura {
    LECTURA_BYTE,       // one byte arrived
    LECTURA_VACIA,      // nothing waiting: stop reading for this turn
    LECTURA_REPITE,     // interrupted by a signal, or an empty datagram: read again
    LECTURA_PERDIDO,    // the device is gone (end of file or an error of the device)
};

// Classifies the result n of a one-byte read that left `error` in errno, on
// a port that is a terminal or not. Only a terminal is ever taken as gone.
Lectura ClasificaLectura(ssize_t n, int error, bool terminal);

// Opens the recording, when one is set, and the source named by MODEMDEVICE
// at start-up. When either cannot be opened, or a network or file:// DEVICE
// is malformed, it prints a message and ends the process with status 255.
void AbreFuente();

// Opens the source again after it went away. Returns true when it is back.
bool ReabreFuente();

// Reads one byte into *destino. Never blocks. A turn of reads (up to the
// next LECTURA_VACIA) ends after a bounded number of bytes or time: then it
// returns LECTURA_VACIA once, and what still waits is read in the next turn.
// Interrupted reads and empty datagrams are read again within those bounds,
// so it never returns LECTURA_REPITE.
Lectura LeeFuente(char *destino);

// How the loop may wait, at most `tope` ms, for the source's next bytes:
// returns the ms to wait (0 when bytes already read wait to be handed on,
// or a recording's next line is due) and puts into *descriptor the
// descriptor that becomes readable when bytes arrive, or -1.
int EsperaFuente(int tope, int *descriptor);

// A number that changes whenever the bytes read stop continuing those before
// them: a datagram from another sender than the one before it.
unsigned TramoFuente();

// True when the open source is watched: a terminal or a stream socket can go
// away and come back; a UDP source never goes, it only falls silent.
bool FuenteVigilada();

// True when a source that went away may be opened again under its name:
// only when that name cannot be given meanwhile to something else. A
// recording's name is its own, but one that ended is never replayed again.
bool FuenteReabrible();

// True when the source is a network one (gpsd, TCP or UDP).
bool FuenteDeRed();

// True when the open source has a speed to set: a serial port.
bool FuenteConVelocidad();

// Sets the speed in baud of a source that has one; others ignore it.
void VelocidadFuente(int baudios);

// With `marca`, a source with a speed hands on bytes with framing errors as
// NUL bytes instead of dropping them; others ignore it.
void ErroresFuente(bool marca);

// Closes the source, if it is open.
void CierraFuente();

// Closes the source and forgets what it was: no kind, no speed, no turn of
// reads under way, as when the program starts.
void ReiniciaFuente();
