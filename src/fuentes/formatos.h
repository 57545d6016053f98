// SPDX-License-Identifier: MIT
// The line formats of a recording: what each line of a file that other
// tools (or orvela's recorder) wrote holds, when it was received and which
// bytes of it a receiver sent; and the epoch rule that paces lines that
// carry no time. Pure: no file, no clock, no output; the replaying source
// (reproduce) reads the file and keeps the time.
//
// Read: plain NMEA (CR LF or LF), gpsd test logs ("#" lines; "#Serial:"
// gives the speed), gpspipe -t ("AAAA-MM-DD HH:MM:SS: $...") and -u/-uu
// ("EPOCH.frac: $..."), NMEA 4 TAG blocks ("\c:EPOCH*hh\$..."), Signal K raw
// logs ("EPOCHms;N;$..."), OpenCPN's data-monitor CSV (after its header),
// GnssLogger/GPSTest rows ("NMEA,$...,EPOCHms"); any other line, u-center's
// binary frames included, is handed on as it is.
#pragma once

constexpr double SIN_INSTANTE = -1.0;   // Renglon::instante of a line that carries no time
constexpr int HORA_SIZE = 16;           // a GGA or RMC time field kept, terminator included
constexpr double EPOCA_S = 1;           // one epoch of a recording that says none
constexpr double SALTO_MAXIMO_S = 5;    // a longer gap in a recording's times is replayed as one epoch
constexpr int BAUDIOS_MINIMO = 300;     // the speeds a "#Serial:" line may name
constexpr int BAUDIOS_MAXIMO = 4000000;

// What a line of a recording is.
enum ClaseRenglon {
    RENGLON_DATOS,   // bytes a receiver sent, to be handed on
    RENGLON_SALTA,   // nothing a receiver sent: a comment, a header, another protocol's row
};

// One line read: which of its bytes to hand on and when they were received.
struct Renglon {
    ClaseRenglon clase;
    double instante;   // seconds since 1970-01-01 UTC, or SIN_INSTANTE
    int inicio;        // the bytes to hand on begin at this offset of the line
    int largo;         // and are this many
    bool conFin;       // the format held the sentence without its line end: CR LF follows it
    int baudios;       // the speed a "#Serial: N 8N1" line names (BAUDIOS_MINIMO to
                       // BAUDIOS_MAXIMO); 0 on any other line
};

// What the reader keeps from one line to the next: a CSV file's columns.
// A file's first line finds it as EstadoFormatos{} holds it.
struct EstadoFormatos {
    bool csv = false;          // a CSV header has been read: the lines after it are its rows
    int columnaHora = -1;      // the header's time column, -1 when it names none
    int columnaMensaje = -1;   // the header's sentence column, -1: a row's first "$" or "!" field
};

// Starts reading a file from its first line: *estado = {}.
void EmpiezaFormatos(EstadoFormatos *estado);

// Reads the line linea[0, largo), its LF included when it has one.
Renglon LeeRenglon(const char *linea, int largo, EstadoFormatos *estado);

// The seconds a replay waits between two lines received `salto` seconds
// apart: as many, but one epoch (EPOCA_S) for a step back, a gap longer than
// SALTO_MAXIMO_S or one that is no number; *recortado says which.
double Espera(double salto, bool *recortado);

// Where a recording without times is in its epochs: the GGA and RMC of the
// epoch under way and their time field (or the ZDA's, in a recording that
// has none). Counting starts as EstadoEpoca{} holds it.
struct EstadoEpoca {
    bool visto = false;           // a GGA or RMC has been seen
    bool zda = false;             // a ZDA seen in the epoch under way (before any GGA or RMC)
    bool gga = false;             // a GGA seen in the epoch under way
    bool rmc = false;             // an RMC seen in the epoch under way
    char hora[HORA_SIZE] = "";    // their time field
    double paso = EPOCA_S;        // seconds from the epoch before to this one (EPOCA_S when
                                  // either has no time), as Espera gives them
    bool recortado = false;       // Espera cut that step
};

// Starts counting epochs afresh: *estado = {}.
void EmpiezaEpocas(EstadoEpoca *estado);

// True when bytes[0, n) begin a new epoch: they hold a GGA or RMC (of any
// talker, anywhere, after binary bytes too) whose time field differs from
// the epoch's, or of a kind already seen in the epoch (receivers without a
// fix send empty times); or a ZDA whose time differs, while no GGA or RMC has
// been seen (a ZDA may run a second ahead of them). Sets estado->paso.
bool EmpiezaEpoca(EstadoEpoca *estado, const char *bytes, int n);
