// SPDX-License-Identifier: MIT
// Line assembly: the bytes of the receiver's source, whatever it is (a
// serial port, a network source, a recording replayed), collect in Binput
// until a LF; the line, less its LF and a CR right before it, goes to VARI
// and on to whoever hears the lines (the pages, through the hooks main sets
// at start-up): lines may end in CR LF or in LF alone.
#pragma once

#include "nmea/escaner.h"

#include <SDL.h>

constexpr int BINPUT_SIZE = 100;   // bytes of one line, its LF included
constexpr int LF = 10;
constexpr int CR = 13;

extern char Binput[BINPUT_SIZE];   // the line being assembled
extern int ContadorI;              // bytes now in Binput
extern char Binput2[10];           // target of each one-byte read

// Who hears what the line assembly reads; a hook left null hears nothing.
struct OyentesLineas {
    void (*linea)(const char *linea, Uint32 ahora);            // each whole line admitted, at its tick
    void (*byte)(char c, Veredicto veredicto, Uint32 ahora);   // each byte read, with the scanner's verdict
    void (*apertura)(Uint32 ahora);                            // the source was opened at tick `ahora`
    void (*corte)();                                           // the line under way is dropped
    void (*perdida)();                                         // the device has gone; the user is told next
};

// Sets who hears the lines from now on: once, at start-up.
void OyeLineas(const OyentesLineas &oyentes);

// Takes one received byte. At a LF the completed line, less the LF and a CR
// right before it, is copied into VARI and the result is true. A line that
// grows past 99 bytes before its LF is dropped up to and including that LF.
bool RecibeByte(char c);

// One turn's reading: reads the source until nothing is waiting or the
// turn's bound of bytes or time is reached (LeeFuente), hands every byte on,
// and every completed line that the receiver's connection admits, in order.
// A device that goes away ends the reading and drops the partial line; so
// does a new connection, a change of speed or a datagram from another sender.
void LeePuerto();

// Forgets any partly received line.
void EmpiezaLinea();

// Forgets, as when the program starts, the partial line and which
// connection and opening of the source the hooks last heard of.
void ReiniciaLineas();
