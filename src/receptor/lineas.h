// SPDX-License-Identifier: MIT
// Framing of the serial byte stream into lines: bytes collect in Binput
// until a LF, then the line, less its LF and a CR right before it, goes to
// VARI and on to the satellites' state and the GGA handler: lines may end in
// CR LF or in LF alone.
#pragma once

#include <SDL.h>

constexpr int BINPUT_SIZE = 100;   // bytes of one line, its LF included
constexpr int LF = 10;
constexpr int CR = 13;

extern char Binput[BINPUT_SIZE];   // the line being assembled
extern int ContadorI;              // bytes now in Binput
extern char Binput2[10];           // target of each one-byte read

// Takes one received byte. At a LF the completed line, less the LF and a CR
// right before it, is copied into VARI and the result is true. A line that
// grows past 99 bytes before its LF is dropped up to and including that LF.
bool RecibeByte(char c);

// Hands the line now in VARI, received at tick `ahora`, to the sentence
// state of the satellites page (a sentence of a talker read) and then to the
// GGA handler.
void EntregaLinea(Uint32 ahora);

// Reads the receiver until nothing is waiting and hands every completed line
// that the receiver's connection admits to the GGA handler, in order. A device
// that goes away ends the reading and drops the partial line; so does a new
// connection, a change of speed or a datagram from another sender.
void LeePuerto();

// Forgets any partly received line.
void EmpiezaLinea();
