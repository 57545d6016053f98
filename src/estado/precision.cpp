// SPDX-License-Identifier: MIT
// The precision page's state. Its caller hands on every line received with
// the turn's tick and UTC time; the precision page reads the samples, their
// statistics and the readouts.
// Examples of what it reads:
//   $GPGGA,123519.00,4807.0380,N,01131.0000,E,4,08,0.9,545.4,M,46.9,M,,*6C
//     time of day, latitude ddmm.m..., longitude dddmm.m..., the fix quality
//     (here 4, RTK fijo), satellites, HDOP, the altitude (field 9)
//   $GPGST,172814.0,0.006,0.023,0.020,273.6,0.023,0.020,0.031*6A
//     time, RMS, the error ellipse, then σ latitude, σ longitude and
//     σ altitude in metres (fields 6, 7, 8)
// The samples go into a fixed ring, the oldest overwritten. The mean and
// each sample's offsets from it are worked out when the statistics are
// asked for and the samples changed since: storing a sample costs no more
// than reading its fields.
#include "estado/precision.h"

#include "estado/ajustes.h"
#include "nmea/campos.h"
#include "nmea/escaner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

constexpr int TROZOS_MAX = 16;          // fields of one sentence read (GGA has 15)
constexpr int NUM_SIGMAS = 3;           // σ latitude, σ longitude, σ altitude
constexpr double SIGMA_MAXIMA_M = 1e6;  // a GST's deviation this large is no estimate
constexpr int SIGMA_SIZE = 12;          // "999999.99" and its terminator
constexpr int CIFRAS_MINUTOS = 2;       // whole minutes before the point: "mm.m..."
constexpr int CIFRAS_GRADOS_MAX = 3;    // degrees before them: "ddd"
constexpr int CIFRAS_HORA = 6;          // "hhmmss" before the point of a time of day
constexpr double GRADOS_LATITUD = 90;
constexpr double GRADOS_LONGITUD = 180;
constexpr double METROS_POR_GRADO = M_PI / 180 * RADIO_TIERRA_M;
constexpr int MEDIO_PORCIENTO = 50;     // CEP50: the distance within which half the samples lie
constexpr int CASI_PORCIENTO = 95;      // CEP95
constexpr long CIENMILESIMAS_POR_GRADO = 60L * 100000;   // the mean is shown to 0.00001 minute

// GGA and GST field numbers.
enum CampoGGA { GGA_HORA = 1, GGA_LATITUD, GGA_NS, GGA_LONGITUD, GGA_EW, GGA_CALIDAD, GGA_ALTITUD = 9 };
constexpr int GST_SIGMA_LATITUD = 6;    // then σ longitude and σ altitude

// The last GST.
struct Gst {
    bool hay;                        // one came
    uint32_t cuando;                 // the tick it came at
    bool conSigma[NUM_SIGMAS];       // its fields 6, 7, 8 parsed
    double sigma[NUM_SIGMAS];        // their values, metres
};

// The whole state of the page.
struct EstadoPrecision {
    Muestra anillo[PRECISION_MUESTRAS];    // the samples; the oldest in slot `primera`
    int primera;                           // slot of the oldest sample
    int n;                                 // samples held, 0..PRECISION_MUESTRAS
    unsigned long version;                 // bumped by every sample and every emptying
    bool conReloj;                         // the last sample's time of day parsed
    double reloj;                          // system UTC minus that time, s, in [-12 h, 12 h)
    Gst gst;                               // the last GST
    bool cambiado;                         // a change the page shows since PrecisionCambiada
    bool gstVigente;                       // the GST was fresh when PrecisionCambiada last looked
    unsigned long versionCalculada;        // the version the statistics below are of
    Estadistica estadistica;               // the statistics of that version
    Desvio desvios[PRECISION_MUESTRAS];    // each sample's offsets, the oldest first
    double distancias[PRECISION_MUESTRAS]; // their distances, partly ordered for the CEPs
};

static EstadoPrecision estado;

// --- Fields --------------------------------------------------------------

static bool EsCifra(char c) { return c >= '0' && c <= '9'; }

// The field as a decimal number: an optional sign, digits, and a point with
// any number of digits after it. False when it is empty or anything else.
static bool Decimal(Trozo t, double *v)
{
    int i = 0;
    bool negativo = t.n > 0 && t.p[0] == '-';
    if (t.n > 0 && (t.p[0] == '-' || t.p[0] == '+'))
        i++;
    int enteras = 0;
    double valor = 0;
    for (; i < t.n && EsCifra(t.p[i]); i++, enteras++)
        valor = valor * 10 + (t.p[i] - '0');
    if (enteras == 0)
        return false;
    if (i < t.n && t.p[i] == '.') {
        double peso = 0.1;
        for (i++; i < t.n && EsCifra(t.p[i]); i++, peso /= 10)
            valor += (t.p[i] - '0') * peso;
    }
    if (i != t.n)
        return false;
    *v = negativo ? -valor : valor;
    return true;
}

// The whole number of the first `n` characters of the field, all digits.
static int Cifras(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; i++)
        v = v * 10 + (p[i] - '0');
    return v;
}

// True when the first `n` characters at p are digits.
static bool SonCifras(const char *p, int n)
{
    for (int i = 0; i < n; i++)
        if (!EsCifra(p[i]))
            return false;
    return true;
}

// A latitude or longitude "dddmm.m..." with its hemisphere field: 1 to 3
// digits of degrees, two of whole minutes before the point, any decimals
// after it; `positivo` or `negativo` the hemisphere. Decimal degrees, at
// most `maximo` either way; false when the fields have no such form.
static bool Coordenada(Trozo t, Trozo hemisferio, double maximo, char positivo, char negativo,
                       double *grados)
{
    const char *punto = static_cast<const char *>(std::memchr(t.p, '.', t.n));
    int antes = punto != nullptr ? static_cast<int>(punto - t.p) : 0;
    int cifrasGrados = antes - CIFRAS_MINUTOS;
    if (cifrasGrados < 1 || cifrasGrados > CIFRAS_GRADOS_MAX || !SonCifras(t.p, antes))
        return false;
    double minutos;
    if (!Decimal({t.p + cifrasGrados, t.n - cifrasGrados}, &minutos) || minutos >= 60)
        return false;
    double valor = Cifras(t.p, cifrasGrados) + minutos / 60;
    if (hemisferio.n != 1 || (hemisferio.p[0] != positivo && hemisferio.p[0] != negativo) ||
        valor > maximo)
        return false;
    *grados = hemisferio.p[0] == negativo ? -valor : valor;
    return true;
}

// A time of day "hhmmss" with any decimals, in seconds since midnight;
// false when the field has no such form.
static bool HoraDelDia(Trozo t, double *segundos)
{
    if (t.n < CIFRAS_HORA || !SonCifras(t.p, CIFRAS_HORA))
        return false;
    int hh = Cifras(t.p, 2), mm = Cifras(t.p + 2, 2);
    double ss;
    if (hh > 23 || mm > 59 || !Decimal({t.p + 4, t.n - 4}, &ss) || ss >= 61)
        return false;
    *segundos = hh * 3600 + mm * 60 + ss;
    return true;
}

// --- Angles and times ----------------------------------------------------

// Degrees brought into (-180, 180].
static double Envuelve180(double grados)
{
    double g = std::fmod(grados, 360);
    if (g > 180)
        g -= 360;
    else if (g <= -180)
        g += 360;
    return g;
}

// Seconds brought into [-12 h, 12 h).
static double EnvuelveMedioDia(double segundos)
{
    double s = std::fmod(segundos + SEGUNDOS_DIA / 2, SEGUNDOS_DIA);
    if (s < 0)
        s += SEGUNDOS_DIA;
    if (s >= SEGUNDOS_DIA)
        s -= SEGUNDOS_DIA;
    return s - SEGUNDOS_DIA / 2;
}

// --- Lines ---------------------------------------------------------------

// Puts a sample in the ring, over the oldest once it is full.
static void Guarda(const Muestra &m)
{
    if (estado.n < PRECISION_MUESTRAS) {
        estado.anillo[(estado.primera + estado.n) % PRECISION_MUESTRAS] = m;
        estado.n++;
    } else {
        estado.anillo[estado.primera] = m;
        estado.primera = (estado.primera + 1) % PRECISION_MUESTRAS;
    }
    estado.version++;
}

// A GGA: a sample when its quality is a measurement and its position parses.
static bool NotaGGA(const Trozo *t, int n, double utc)
{
    if (n <= GGA_CALIDAD || t[GGA_CALIDAD].n != 1)
        return false;
    Muestra m = {};
    m.calidad = t[GGA_CALIDAD].p[0] - '0';
    if (m.calidad < CALIDAD_MINIMA || m.calidad > CALIDAD_MAXIMA ||
        !Coordenada(t[GGA_LATITUD], t[GGA_NS], GRADOS_LATITUD, 'N', 'S', &m.latitud) ||
        !Coordenada(t[GGA_LONGITUD], t[GGA_EW], GRADOS_LONGITUD, 'E', 'W', &m.longitud))
        return false;
    m.conAltitud = n > GGA_ALTITUD && Decimal(t[GGA_ALTITUD], &m.altitud);
    Guarda(m);
    double hora;
    estado.conReloj = HoraDelDia(t[GGA_HORA], &hora);
    if (estado.conReloj)
        estado.reloj = EnvuelveMedioDia(utc - hora);
    return true;
}

// A GST: its three standard deviations, each when it parses as a number of
// metres a receiver can mean: not negative, below SIGMA_MAXIMA_M.
static bool NotaGST(const Trozo *t, int n, uint32_t ahora)
{
    if (n < GST_SIGMA_LATITUD + NUM_SIGMAS)
        return false;
    Gst &g = estado.gst;
    g.hay = true;
    g.cuando = ahora;
    for (int i = 0; i < NUM_SIGMAS; i++)
        g.conSigma[i] = Decimal(t[GST_SIGMA_LATITUD + i], &g.sigma[i]) && g.sigma[i] >= 0 &&
                        g.sigma[i] < SIGMA_MAXIMA_M;
    return true;
}

constexpr size_t LARGO_TIPO = 7;   // "$GPGGA,": the start, the talker, the type, the comma

// True when the line of at least LARGO_TIPO bytes is a sentence of type
// `tipo` ("GGA") of a talker read.
static bool EsTipo(const char *linea, const char *tipo)
{
    return linea[6] == ',' && std::strncmp(linea + 3, tipo, 3) == 0 && EsEmisorLeido(linea);
}

bool NotaPrecision(const char *linea, uint32_t ahora, double utc)
{
    if (strnlen(linea, LARGO_TIPO) < LARGO_TIPO)
        return false;
    bool gga = EsTipo(linea, "GGA");
    if ((!gga && !EsTipo(linea, "GST")) || !SumaCorrecta(linea))
        return false;
    Trozo t[TROZOS_MAX];
    int n = Trocea(linea, t, TROZOS_MAX);
    bool cambio = gga ? NotaGGA(t, n, utc) : NotaGST(t, n, ahora);
    estado.cambiado = estado.cambiado || cambio;
    return cambio;
}

void ReiniciaPrecision() { estado = {}; }

void VaciaPrecision()
{
    estado.n = 0;
    estado.primera = 0;
    estado.version++;
    estado.cambiado = true;
}

int NumMuestras() { return estado.n; }

const Muestra &MuestraN(int i) { return estado.anillo[(estado.primera + i) % PRECISION_MUESTRAS]; }

unsigned long VersionMuestras() { return estado.version; }

// --- Statistics ----------------------------------------------------------

double EscalaPara(double distancia)
{
    for (double escala : ESCALAS_M)
        if (escala >= distancia)
            return escala;
    return ESCALAS_M[std::size(ESCALAS_M) - 1];
}

// Index into the sorted distances of the CEP that holds `porciento` of n
// samples: ceil(porciento / 100 * n) - 1, in whole numbers.
static int IndiceCep(int porciento, int n) { return (porciento * n + 99) / 100 - 1; }

// The mean position: the latitudes' mean, and the longitudes' taken
// relative to the oldest sample's, so that none is torn at the antimeridian.
static void Media(Estadistica &e)
{
    const Muestra &origen = MuestraN(0);
    double latitudes = 0, longitudes = 0;
    for (int i = 0; i < estado.n; i++) {
        latitudes += MuestraN(i).latitud - origen.latitud;
        longitudes += Envuelve180(MuestraN(i).longitud - origen.longitud);
    }
    e.latitudMedia = origen.latitud + latitudes / estado.n;
    e.longitudMedia = Envuelve180(origen.longitud + longitudes / estado.n);
}

// Each sample's offsets from the mean, the largest distance, 2DRMS and the
// CEPs (the distances' elements at their indices once sorted).
static void Desvios(Estadistica &e)
{
    double coseno = std::cos(e.latitudMedia * M_PI / 180);
    double cuadrados = 0;
    for (int i = 0; i < estado.n; i++) {
        const Muestra &m = MuestraN(i);
        Desvio &d = estado.desvios[i];
        d.norte = (m.latitud - e.latitudMedia) * METROS_POR_GRADO;
        d.este = Envuelve180(m.longitud - e.longitudMedia) * METROS_POR_GRADO * coseno;
        d.distancia = std::sqrt(d.este * d.este + d.norte * d.norte);
        cuadrados += d.distancia * d.distancia;
        e.maxima = std::max(e.maxima, d.distancia);
        estado.distancias[i] = d.distancia;
    }
    e.drms2 = 2 * std::sqrt(cuadrados / estado.n);
    e.ultimo = estado.desvios[estado.n - 1].distancia;
    double *d = estado.distancias;
    int i95 = IndiceCep(CASI_PORCIENTO, estado.n), i50 = IndiceCep(MEDIO_PORCIENTO, estado.n);
    std::nth_element(d, d + i95, d + estado.n);
    std::nth_element(d, d + i50, d + i95);   // those before i95 are the smaller ones
    e.cep95 = d[i95];
    e.cep50 = d[i50];
}

// The mean altitude and its population standard deviation.
static void Altitudes(Estadistica &e)
{
    double suma = 0;
    for (int i = 0; i < estado.n; i++)
        if (MuestraN(i).conAltitud) {
            suma += MuestraN(i).altitud;
            e.altitudes++;
        }
    if (e.altitudes == 0)
        return;
    e.altitudMedia = suma / e.altitudes;
    double cuadrados = 0;
    for (int i = 0; i < estado.n; i++)
        if (MuestraN(i).conAltitud) {
            double a = MuestraN(i).altitud - e.altitudMedia;
            cuadrados += a * a;
        }
    e.sigmaAltitud = std::sqrt(cuadrados / e.altitudes);
}

const Estadistica &EstadisticaPrecision()
{
    Estadistica &e = estado.estadistica;
    if (estado.versionCalculada == estado.version)
        return e;
    estado.versionCalculada = estado.version;
    e = {};
    e.n = estado.n;
    if (estado.n > 0) {
        Media(e);
        Desvios(e);
        Altitudes(e);
    }
    e.escala = EscalaPara(e.maxima);
    return e;
}

const Desvio &DesvioN(int i) { return estado.desvios[i]; }

// --- Readouts ------------------------------------------------------------

// True when the last GST is fresh at `ahora`.
static bool GstVigente(uint32_t ahora)
{
    return estado.gst.hay && ahora - estado.gst.cuando < GST_VIGENCIA_MS;
}

// "dd mm.mmmmm'N": degrees (`cifras` digits), minutes rounded to 0.00001, hemisphere.
static void TextoCoordenada(char *texto, double grados, int cifras, char positivo, char negativo)
{
    long long unidades = std::llround(std::fabs(grados) * CIENMILESIMAS_POR_GRADO);
    // nought and the antimeridian, (-180, 180] having 180 east, take the positive side
    bool positiva = unidades == 0 || unidades == GRADOS_LONGITUD * CIENMILESIMAS_POR_GRADO;
    char hemisferio = grados < 0 && !positiva ? negativo : positivo;
    long long resto = unidades % CIENMILESIMAS_POR_GRADO;
    std::snprintf(texto, LECTURA_PRECISION_SIZE, "%0*lld %02lld.%05lld'%c", cifras,
                  unidades / CIENMILESIMAS_POR_GRADO, resto / 100000, resto % 100000, hemisferio);
}

// "0.02 / - / 0.05 m": the fresh GST's three deviations.
static void TextoGst(char *texto)
{
    char sigma[NUM_SIGMAS][SIGMA_SIZE];
    for (int i = 0; i < NUM_SIGMAS; i++)
        if (estado.gst.conSigma[i])
            std::snprintf(sigma[i], sizeof sigma[i], "%.2f", estado.gst.sigma[i]);
        else
            std::strcpy(sigma[i], "-");
    std::snprintf(texto, LECTURA_PRECISION_SIZE, "%s / %s / %s m", sigma[0], sigma[1], sigma[2]);
}

// Writes "%.2f m" of `metros` into `texto`.
static void Metros(char *texto, double metros)
{
    std::snprintf(texto, LECTURA_PRECISION_SIZE, "%.2f m", metros);
}

void LeePrecision(uint32_t ahora, LecturasPrecision *l)
{
    std::memset(l, 0, sizeof *l);
    const Estadistica &e = EstadisticaPrecision();
    std::snprintf(l->texto[PREC_MUESTRAS], LECTURA_PRECISION_SIZE, "%d", e.n);
    for (int i = PREC_MUESTRAS + 1; i < NUM_CAJAS_PRECISION; i++)
        std::strcpy(l->texto[i], "-");
    if (e.n == 0)
        return;
    TextoCoordenada(l->texto[PREC_LATITUD], e.latitudMedia, 2, 'N', 'S');
    TextoCoordenada(l->texto[PREC_LONGITUD], e.longitudMedia, 3, 'E', 'W');
    if (e.altitudes > 0)
        std::snprintf(l->texto[PREC_ALTITUD], LECTURA_PRECISION_SIZE, "%.1f m", e.altitudMedia);
    if (e.altitudes > 1)
        Metros(l->texto[PREC_SIGMA_ALT], e.sigmaAltitud);
    Metros(l->texto[PREC_CEP50], e.cep50);
    Metros(l->texto[PREC_CEP95], e.cep95);
    Metros(l->texto[PREC_2DRMS], e.drms2);
    Metros(l->texto[PREC_ULTIMO], e.ultimo);
    if (GstVigente(ahora))
        TextoGst(l->texto[PREC_GST]);
    std::snprintf(l->texto[PREC_ESCALA], LECTURA_PRECISION_SIZE, "%g m", e.escala);
    if (estado.conReloj)
        std::snprintf(l->texto[PREC_RELOJ], LECTURA_PRECISION_SIZE, "%+.2f s", estado.reloj);
}

bool PrecisionCambiada(uint32_t ahora)
{
    bool vigente = GstVigente(ahora);
    bool cambio = estado.cambiado || vigente != estado.gstVigente;
    estado.cambiado = false;
    estado.gstVigente = vigente;
    return cambio;
}
