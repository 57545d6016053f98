// SPDX-License-Identifier: MIT
// Reader of the monitor's position log (gpsreg.txt): splits it into lines and
// tells what each line is, a run header, a dated point, an empty line or a
// line skipped as no point. Used by orvela-gpx, its unit tests and its fuzz
// target; it owns no global state, all of it is in the caller's Lector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t LINEA_MAX = 128;           // longest line that can be a header or a record
constexpr int MAX_DECIMALES_MINUTOS = 12;   // decimals of minutes read; more is no record
constexpr int DECIMALES_EXTRA = 3;          // degree decimals printed beyond the minutes' own
constexpr int MIN_DECIMALES_GRADOS = 7;     // fewest degree decimals printed
constexpr int SEGUNDOS_DIA = 86400;
constexpr size_t GRADOS_SIZE = 24;          // "-179.", 15 decimals and the terminator fit
constexpr size_t FECHA_ISO_SIZE = 32;       // "2012-06-05T09:41:03Z" and the terminator

// One line of the log, as read: its first LINEA_MAX + 1 bytes (room for a
// CR after the longest line that can be a record), no terminator.
struct LineaRegistro {
    char texto[LINEA_MAX + 1];
    size_t n;         // length of the whole line, LF not included; texto keeps up to sizeof texto
    bool completa;    // the line ended with its LF (the last line of a file may not)
};

// A point: its coordinates as decimal degrees text and its UTC time.
struct Punto {
    char lat[GRADOS_SIZE];    // "-48.1173000"
    char lon[GRADOS_SIZE];
    int64_t tiempo;           // seconds since 1970-01-01 00:00:00 UTC
};

enum TipoLinea {
    LINEA_VACIA,      // empty (or a lone CR): part of the header's frame
    LINEA_CABECERA,   // "FECHA Tue Jun  5 09:41:03 2012": a run starts
    LINEA_PUNTO,      // a record that is a point
    LINEA_SALTADA     // anything else: no-fix records, 0,0, bad coordinates, garbage
};

// What is carried from one line to the next.
struct Lector {
    bool fechado;      // a good header was read: records can be dated
    int64_t inicio;    // the run's start, from its header (seconds, UTC)
    int64_t dia;       // midnight of the day of the run's last point (seconds, UTC)
    int anterior;      // seconds of the day of the run's last point; -1 before the first
};

void IniciaLector(Lector &l);

// Reads the next line of f into r; false at the end of the file or on a read error
// (ferror tells which).
bool SiguienteLinea(FILE *f, LineaRegistro &r);

// Tells what the line r is; for LINEA_PUNTO fills p.
TipoLinea LeeLinea(Lector &l, const LineaRegistro &r, Punto &p);

// The UTC time t as ISO 8601 text, "2012-06-05T09:41:03Z".
void TextoFechaIso(int64_t t, char *texto, size_t size);
