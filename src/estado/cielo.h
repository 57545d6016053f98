// SPDX-License-Identifier: MIT
// The sky as the receiver tells it: the satellites in view (GSV), those
// used in the fix (GSA), the fix's quality (GGA), its date, speed and
// course (RMC) and the time to the first fix. Fed whole lines; only those
// whose checksum checks count. No clock of its own: the caller passes the
// tick. No output, no allocation: the state is a fixed store.
#pragma once

#include <SDL.h>

constexpr int CIELO_HUECOS = 32;               // slots of the signal bars
constexpr int CIELO_GUARDADOS = 128;           // satellites of every talker and signal kept
constexpr Uint32 CIELO_VIGENCIA_MS = 10000;    // a satellite or GSA not refreshed for so long goes
constexpr int SNR_BUENA = 20;                  // dB-Hz: a signal good enough for a fix
constexpr int LECTURA_SIZE = 24;               // bytes of one readout's text

// The satellite systems, in the order of the signal bars.
enum Sistema {
    SIS_GPS, SIS_SBAS, SIS_GLONASS, SIS_GALILEO, SIS_BEIDOU, SIS_QZSS, SIS_NAVIC, SIS_OTRO,
    NUM_SISTEMAS
};

// What a line changed on the page, as bits.
enum CambioCielo {
    CAMBIO_NADA = 0,
    CAMBIO_GSV = 1,   // a GSV group completed
    CAMBIO_GSA = 2,
    CAMBIO_RMC = 4,
    CAMBIO_GGA = 8,
};

struct Satelite {
    Sistema sistema;
    int numero;       // as the receiver numbers it
    int elevacion;    // degrees 0..90, -1 when not sent
    int azimut;       // degrees 0..359, -1 when not sent
    int snr;          // dB-Hz 0..99, the strongest of its signals; -1 when not sent
    bool usado;       // its number is in the latest GSA of its system
};

// The texts of the page's readouts ("-" when there is nothing to show) and
// the counts of the legend.
struct Lecturas {
    char fijo[LECTURA_SIZE];        // "sin fijo", "2D", "3D"
    char calidad[LECTURA_SIZE];     // "GPS", "DGPS", "RTK fijo", ...
    char satelites[LECTURA_SIZE];   // "U de V"
    char hdop[LECTURA_SIZE];
    char pdop[LECTURA_SIZE];
    char vdop[LECTURA_SIZE];
    char fecha[LECTURA_SIZE];       // "AAAA-MM-DD"
    char velocidad[LECTURA_SIZE];   // "12.3 km/h"
    char rumbo[LECTURA_SIZE];       // "271.5"
    char primerFijo[LECTURA_SIZE];  // "37 s", "esperando 24 s"
    int usados[NUM_SISTEMAS];       // satellites used, per system
    int vistos[NUM_SISTEMAS];       // satellites in view, per system
};

// Forgets everything, as at the start of the run.
void ReiniciaCielo();

// The source has been opened (at the start or again after it went) at tick
// `ahora`: the time to the first fix counts from there.
void EmpiezaCieloConexion(Uint32 ahora);

// Takes one whole line (without CR LF) received at tick `ahora`. Only a GSV,
// GSA, RMC or GGA whose checksum checks changes anything. Returns the
// CambioCielo bits of what changed.
int NotaCielo(const char *linea, Uint32 ahora);

// True once after each change of what the page shows: a line that changed
// something, a satellite or a GSA that has aged out by `ahora`.
bool CieloCambiado(Uint32 ahora);

// Fills `todos` with every satellite in view at `ahora`, one per system and
// number, in the order of the bars (system, then number). Returns how many.
int SatelitesVistos(Uint32 ahora, Satelite todos[CIELO_GUARDADOS]);

// Fills `huecos` with the satellites of the bars at `ahora`: those in view,
// at most CIELO_HUECOS; when more are in view, those without an SNR are the
// first left out. In the order of the bars. Returns how many.
int SatelitesCielo(Uint32 ahora, Satelite huecos[CIELO_HUECOS]);

// Fills the readouts as they stand at `ahora`.
void LeeCielo(Uint32 ahora, Lecturas *l);

// The whole seconds of the time to the first fix shown at `ahora`, while it
// is still counting; -1 once the fix came (or before any connection).
int SegundosEsperando(Uint32 ahora);

// The strongest SNR of the satellites of one GSV sentence whose checksum
// checks, 0 when none carries one; -1 when it is no such sentence.
int SenalMaximaGSV(const char *linea);
