// SPDX-License-Identifier: MIT
// How good the fix is, for the precision page: the last hour of positions
// (a ring of the GGA fixes of this receiver), their mean, how far each lies
// from it and the circles that hold half and 95 % of them, the receiver's
// own error estimates (GST) and how far the system clock is from the
// receiver's. Fed whole lines; only a GGA or GST of a talker read whose
// checksum checks counts. No clock of its own: the caller passes the tick
// and the system's UTC time. No output, no allocation: the state is one
// fixed struct. Storing a sample is cheap; the statistics are worked out
// only when asked for, once for each change of the samples.
#pragma once

#include <cstdint>

constexpr int PRECISION_MUESTRAS = 3600;        // samples kept: an hour at 1 Hz
constexpr uint32_t GST_VIGENCIA_MS = 10000;     // a GST older than this is no longer shown
constexpr double RADIO_TIERRA_M = 6371008.8;    // the Earth's mean radius, metres
constexpr int CALIDAD_MINIMA = 1;               // GGA fix qualities that are a measurement:
constexpr int CALIDAD_MAXIMA = 5;               //   GPS, DGPS, PPS, RTK fijo, RTK flotante
constexpr int LECTURA_PRECISION_SIZE = 48;      // bytes of one value box's text
constexpr double SEGUNDOS_DIA = 86400;

// The scales of the page, metres: the scatter's 100 pixels and the strip's 200.
constexpr double ESCALAS_M[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000,
                                5000, 10000};

// One position the receiver measured.
struct Muestra {
    double latitud;    // decimal degrees, north positive
    double longitud;   // decimal degrees, east positive
    double altitud;    // metres (GGA field 9), when conAltitud
    bool conAltitud;   // field 9 parsed
    int calidad;       // fix quality, CALIDAD_MINIMA..CALIDAD_MAXIMA
};

// Where a sample lies from the mean, metres.
struct Desvio {
    double este;
    double norte;
    double distancia;  // sqrt(este² + norte²)
};

// The statistics of the samples held, as last worked out.
struct Estadistica {
    int n;                 // samples
    double latitudMedia;   // decimal degrees
    double longitudMedia;  // decimal degrees, (-180, 180]
    int altitudes;         // samples that carry an altitude
    double altitudMedia;   // metres, when altitudes > 0
    double sigmaAltitud;   // population standard deviation, metres, when altitudes > 1
    double cep50;          // metres, when n > 0
    double cep95;
    double drms2;          // 2DRMS
    double ultimo;         // the last sample's distance from the mean
    double maxima;         // the largest distance
    double escala;         // EscalaPara(maxima), when n > 0
};

// The value boxes of the page, in their order.
enum CajaPrecision {
    PREC_MUESTRAS = 0, PREC_LATITUD, PREC_LONGITUD, PREC_ALTITUD, PREC_SIGMA_ALT, PREC_CEP50,
    PREC_CEP95, PREC_2DRMS, PREC_ULTIMO, PREC_GST, PREC_ESCALA, PREC_RELOJ, NUM_CAJAS_PRECISION
};

// The texts of the value boxes ("-" for what is not known yet).
struct LecturasPrecision {
    char texto[NUM_CAJAS_PRECISION][LECTURA_PRECISION_SIZE];
};

// Forgets everything, as at the start of the run.
void ReiniciaPrecision();

// Empties the ring of samples (a new survey); the last GST is kept.
void VaciaPrecision();

// Takes one whole line (without CR LF) handled at tick `ahora` (ms) of a
// turn when the system's clock read `utc` (seconds since 1970-01-01 UTC).
// Only a GGA or GST of a talker read whose checksum checks changes
// anything; a GGA is a sample when its quality is one of a measurement and
// its latitude and longitude parse. Returns true when it changed something.
bool NotaPrecision(const char *linea, uint32_t ahora, double utc);

// Samples held, at most PRECISION_MUESTRAS.
int NumMuestras();

// Sample i, 0 the oldest.
const Muestra &MuestraN(int i);

// The statistics of the samples held, worked out anew only when the samples
// changed since they were last asked for.
const Estadistica &EstadisticaPrecision();

// Where sample i (0 the oldest) lies from the mean, as the last statistics found.
const Desvio &DesvioN(int i);

// A number that changes whenever the samples do.
unsigned long VersionMuestras();

// The smallest of ESCALAS_M not less than `distancia`; the largest when none is.
double EscalaPara(double distancia);

// Fills the texts of the value boxes as they stand at `ahora`.
void LeePrecision(uint32_t ahora, LecturasPrecision *l);

// True once after each change of what the page shows: a line that changed
// something, the ring emptied, or the last GST aged out by `ahora`.
bool PrecisionCambiada(uint32_t ahora);
