// SPDX-License-Identifier: MIT
// The sentence scanner: follows the receiver's byte stream through
// "$...*hh" sentences, whatever the line framing, and says when one ends
// with a checksum that matches and which talker sent it. It keeps no clock,
// prints nothing and calls nobody: the hints and the speed hunt act on what
// it returns.
#pragma once

constexpr int LONGITUD_CABECERA = 6;   // "$GNGGA": start, talker, sentence type
constexpr int LONGITUD_EMISOR = 2;     // "GN"

// What one byte did to the sentence being scanned.
enum Veredicto {
    ESCANER_SIGUE,    // nothing ended
    ESCANER_VALIDA,   // a sentence ended and its checksum matched
    ESCANER_MALA,     // a sentence ended broken: a byte no sentence holds, or a bad checksum
};

// True for a byte that starts a sentence: '$', or '!' (AIS). Inline: it is
// asked of every byte read.
inline bool InicioSentencia(char c) { return c == '$' || c == '!'; }

// Takes the next byte of the stream.
Veredicto Escanea(char c);

// The first characters of the sentence that last checked ("$GNGGA"), or "".
const char *CabeceraValida();

// True when the sentence that last checked is a GGA, of any talker.
bool ValidaEsGGA();

// Value of a hexadecimal digit, or -1.
int ValorHex(char c);

// True when the whole line `linea` is one sentence "$...*hh" whose checksum
// matches, with nothing after its two digits.
bool SumaCorrecta(const char *linea);

// Forgets the sentence under way, as when a new connection starts.
void ReiniciaEscaner();
