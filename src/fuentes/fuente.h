// SPDX-License-Identifier: MIT
// The source of the receiver's bytes: one table of operations over the
// kinds of source there are, so that the receiver's connection reads them
// all alike. A DEVICE gpsd://HOST[:PORT], tcp://HOST:PORT or
// udp://[ADDRESS]:PORT is a network source (red); file://RUTA[?ritmo=N][&bucle]
// a recording replayed (reproduce); any other DEVICE is a path, a serial
// port (puerto). Each of those rooms fills an OperacionesFuente, declared in
// its header; AbreFuente chooses one by the DEVICE's scheme, and every
// function below calls the one chosen. With ORVELA_GRABA set, every byte read
// is also recorded (graba).
#pragma once

#include "salidas/graba.h"

#include <sys/types.h>

// What one read of the source means.
enum Lectura {
    LECTURA_BYTE,       // one byte arrived
    LECTURA_VACIA,      // nothing waiting: stop reading for this turn
    LECTURA_REPITE,     // interrupted by a signal, or an empty datagram: read again
    LECTURA_PERDIDO,    // the device is gone (end of file or an error of the device)
};

// What a kind of source does, one function a field; a source without an
// ability fills its field with one of the functions declared below it.
// Each room fills its table in the order of these fields, one a line with
// the field's name beside it.
struct OperacionesFuente {
    // True for a network source: a line from it is handed on only when its checksum checks.
    bool red;
    // The file that the source DEVICE reads, which the recording must not
    // be: nullptr for none (a network source, a malformed DEVICE).
    const char *(*leido)(const char *dispositivo);
    // Opens the source DEVICE at start-up; when it cannot, says why and ends the process.
    void (*abre)(const char *dispositivo);
    // Opens the source again after it went away; true when it is back. Never waits.
    bool (*reabre)();
    // Reads what waits, `tamano` bytes at most, into buffer: LECTURA_BYTE with
    // the count in *leidos, or what else the read means. A source that goes
    // through bytes it does not hand on (a recording's comments) adds them to
    // *pasados while they are under `limite`.
    Lectura (*lee)(char *buffer, int tamano, int limite, int *pasados, int *leidos);
    // Closes the source, if it is open.
    void (*cierra)();
    // What the recording's header says the open source is.
    TipoFuente (*tipo)();
    // True when the open source is watched: its silence darkens the lamp, the
    // speed hunt and the hints follow it, and its going away is noticed.
    bool (*vigilada)();
    // True when a source that went away may be opened again under its name.
    bool (*reabrible)();
    // True when the open source has a speed to set.
    bool (*conVelocidad)();
    // Sets the speed in baud; returns 0, or -1 when applying it failed.
    int (*ponVelocidad)(int baudios);
    // With `marca`, bytes with framing errors are handed on as NUL bytes
    // instead of dropped; returns 0, or -1 when applying it failed.
    int (*marcaErrores)(bool marca);
    // A number that changes whenever the bytes read stop continuing those before them.
    unsigned (*tramo)();
    // How many times the pace of the wire the source hands on its bytes.
    double (*ritmo)();
    // How long the loop may wait, `tope` ms at most, for the source's next
    // bytes; puts into *descriptor the one that becomes readable then, or -1.
    int (*espera)(int tope, int *descriptor);
};

// The fields of a source that has not that ability.
bool Siempre();                  // vigilada, reabrible: always
bool Nunca();                    // reabre, vigilada, reabrible, conVelocidad: never
int SinVelocidad(int baudios);   // ponVelocidad: nothing to set
int SinMarcaErrores(bool marca); // marcaErrores: no framing errors to mark
unsigned UnSoloTramo();          // tramo: its bytes all continue each other
double RitmoPropio();            // ritmo: the pace of the wire

// Classifies the result n of a read that left `error` in errno, on a source
// that can go away (a terminal, a stream socket, a recording) or not. Only
// one that can go away is ever taken as gone.
Lectura ClasificaLectura(ssize_t n, int error, bool puedeIrse);

// Opens the recording, when one is set, and the source named by MODEMDEVICE
// at start-up, choosing its operations by the DEVICE's scheme. When either
// cannot be opened, or a network or file:// DEVICE is malformed, it prints a
// message and ends the process with status 255.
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

// How the loop may wait, at most `tope` ms, for the source's next bytes:
// returns the ms to wait (0 when bytes already read wait to be handed on,
// or a recording's next line is due) and puts into *descriptor the
// descriptor that becomes readable when bytes arrive, or -1.
int EsperaFuente(int tope, int *descriptor);

// A number that changes whenever the bytes read stop continuing those before
// them: a datagram from another sender than the one before it.
unsigned TramoFuente();

// True when the open source is watched: a terminal, a network source (a
// UDP one too: it never goes, but its silence is noticed) or a recording;
// not a path that is no terminal.
bool FuenteVigilada();

// True when a source that went away may be opened again under its name:
// only when that name cannot be given meanwhile to something else. A
// recording's name is its own, but one that ended is never replayed again.
bool FuenteReabrible();

// True when the source is a network one (gpsd, TCP or UDP).
bool FuenteDeRed();

// True when the open source has a speed to set: a serial port that is a terminal.
bool FuenteConVelocidad();

// Sets the speed in baud of a source that has one; others ignore it. Before
// AbreFuente it is the serial port's, which opens at it.
void VelocidadFuente(int baudios);

// With `marca`, a source with a speed hands on bytes with framing errors as
// NUL bytes instead of dropping them; others ignore it.
void ErroresFuente(bool marca);

// Closes the source, if it is open.
void CierraFuente();

// Closes the source and forgets what it was: the serial port's operations,
// no speed, no turn of reads under way, as when the program starts.
void ReiniciaFuente();
