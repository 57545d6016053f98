// SPDX-License-Identifier: MIT
// The field splitters. The main page's: the working buffer and the field
// table, the text of the line being handled and the comma-separated fields
// of the last GGA sentence, with the two operations that edit them in place
// (split, insert). The other pages' state rooms': Trocea, which points at
// the fields of a sentence where they lie, copying nothing.
#pragma once

constexpr int VARI_SIZE = 100;   // bytes of the working buffer, terminator included
constexpr int CAMPO_SIZE = 16;   // bytes of one field: 15 characters and the terminator
constexpr int NUM_CAMPOS = 22;   // fields a sentence can be split into (21 separators)

struct DATOSGPS {
    char cadena[CAMPO_SIZE];
};

extern char VARI[VARI_SIZE];            // never cleared: bytes behind the text keep older texts
extern DATOSGPS datosgps[NUM_CAMPOS];   // indexed by NMEA field number; unreached fields keep older values

// Cuts the text in VARI at `separador` into datosgps, leaving VARI unchanged.
// A field longer than 15 characters keeps its first 15; fields past the 22nd are not stored.
void split(char separador);

// Shifts VARI one place right from position n (the last byte falls off) and puts
// `caracter` at n. Positions outside the buffer change nothing.
void insert(int n, char caracter);

// Copies the text `origen` with its terminator into `destino` (room for `tam` bytes),
// cutting it to tam - 1 characters. Bytes behind the copied terminator are left alone.
void CopiaTexto(char *destino, const char *origen, int tam);

// One field of a sentence: where it starts in the line and how many bytes it has.
struct Trozo {
    const char *p;
    int n;
};

// Cuts the sentence `linea` at its commas, up to its '*' (or its end), into
// at most `maximo` fields (maximo >= 1; those past the maximo-th are not
// read). Returns how many it has; the fields of `trozos` past them, up to
// `maximo`, are set empty, so that a field the sentence did not
// send reads as one sent empty. A reader checks the count before it tells a
// field sent empty from one not sent.
//   Trocea("$GPGSA,A,3,,*30", t, 8) == 5: "$GPGSA", "A", "3", "", "", then 3 empty
int Trocea(const char *linea, Trozo *trozos, int maximo);
