// SPDX-License-Identifier: MIT
// Reader of the position log. The monitor writes, for each run, an empty
// line, a header with the start time in UTC as asctime gives it, an empty
// line, and then one record a logged fix:
//   FECHA Tue Jun  5 09:41:03 2012
//   09:41:04  40 23.4567'N 003 42.1234'W
// The record's coordinates text is the GGA fields "ddmm.m'N dddmm.m'E" with
// a space between the degrees and the minutes of each ("167 09.165'E");
// older monitors put the spaces at the text's positions 2 and 16, inside a
// number with three or five decimals of minutes ("1670 9.165'E"). The
// spaces carry nothing and are taken out before the text is read. A record
// holds only the receiver's time of day: the date comes from the header,
// and a time earlier than the point before it starts the next day.
// Whatever does not follow this form exactly is skipped, never guessed at,
// and so is a record at exactly 0 degrees 0 minutes of latitude and of
// longitude ("00 00.0000'N 000 00.0000'E"): what a receiver without a fix
// sends in its empty position fields, not a place anyone logged.
#include "lector.h"

#include <cstring>
#include <initializer_list>

static const char CABECERA[] = "FECHA ";
constexpr size_t LONGITUD_CABECERA = sizeof CABECERA - 1;
constexpr size_t LONGITUD_ASCTIME = 24;   // "Tue Jun  5 09:41:03 2012"
constexpr size_t LONGITUD_HORA = 8;       // "09:41:04"
constexpr size_t SEPARACION = 2;          // two spaces between time and coordinates
constexpr int MINUTOS_GRADO = 60;
constexpr int DIAS_SEMANA = 7;
constexpr int JUEVES = 4;                 // 1970-01-01, counting from Sunday = 0
constexpr size_t CIFRAS_SUMA = 2;         // hex digits of a checksum

static const char MESES[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
static const char SEMANA[] = "SunMonTueWedThuFriSat";

// One axis of the coordinates: how many digits of degrees, their limit and
// the hemisphere letters.
struct Eje {
    int cifrasGrados;
    int maxGrados;
    char positivo;
    char negativo;
};
static const Eje LATITUD = {2, 90, 'N', 'S'};
static const Eje LONGITUD = {3, 180, 'E', 'W'};

void IniciaLector(Lector &l)
{
    l.fechado = false;
    l.inicio = 0;
    l.dia = 0;
    l.anterior = -1;
}

bool SiguienteLinea(FILE *f, LineaRegistro &r)
{
    r.n = 0;
    r.completa = false;
    bool alguno = false;
    int c;
    while ((c = getc_unlocked(f)) != EOF) {
        alguno = true;
        if (c == '\n') {
            r.completa = true;
            return true;
        }
        if (r.n < sizeof r.texto)
            r.texto[r.n] = static_cast<char>(c);
        r.n++;
    }
    return alguno;
}

// ---------------------------------------------------------------------------
// Calendar: days since 1970-01-01 of a date of the proleptic Gregorian
// calendar, and back.

static int64_t DivideAbajo(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

static int64_t DiasDesdeFecha(int64_t anyo, int mes, int dia)
{
    anyo -= mes <= 2;
    int64_t era = DivideAbajo(anyo, 400);
    int64_t anyoEra = anyo - era * 400;
    int64_t diaAnyo = (153 * (mes + (mes > 2 ? -3 : 9)) + 2) / 5 + dia - 1;
    int64_t diaEra = anyoEra * 365 + anyoEra / 4 - anyoEra / 100 + diaAnyo;
    return era * 146097 + diaEra - 719468;
}

static void FechaDesdeDias(int64_t dias, int64_t &anyo, int &mes, int &dia)
{
    dias += 719468;
    int64_t era = DivideAbajo(dias, 146097);
    int64_t diaEra = dias - era * 146097;
    int64_t anyoEra = (diaEra - diaEra / 1460 + diaEra / 36524 - diaEra / 146096) / 365;
    int64_t diaAnyo = diaEra - (365 * anyoEra + anyoEra / 4 - anyoEra / 100);
    int64_t m = (5 * diaAnyo + 2) / 153;
    dia = static_cast<int>(diaAnyo - (153 * m + 2) / 5 + 1);
    mes = static_cast<int>(m < 10 ? m + 3 : m - 9);
    anyo = era * 400 + anyoEra + (mes <= 2);
}

static int DiasMes(int64_t anyo, int mes)
{
    return static_cast<int>(DiasDesdeFecha(anyo + (mes == 12), mes % 12 + 1, 1) - DiasDesdeFecha(anyo, mes, 1));
}

void TextoFechaIso(int64_t t, char *texto, size_t size)
{
    int64_t dias = DivideAbajo(t, SEGUNDOS_DIA);
    int64_t segundos = t - dias * SEGUNDOS_DIA;
    int64_t anyo;
    int mes, dia;
    FechaDesdeDias(dias, anyo, mes, dia);
    std::snprintf(texto, size, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(anyo), mes, dia,
                  static_cast<int>(segundos / 3600), static_cast<int>(segundos / 60 % 60),
                  static_cast<int>(segundos % 60));
}

// ---------------------------------------------------------------------------
// Small readers of fixed-width fields.

static bool EsCifra(char c) { return c >= '0' && c <= '9'; }

// The n digits at s as a number; false unless all n are digits.
static bool LeeCifras(const char *s, size_t n, int64_t &valor)
{
    valor = 0;
    for (size_t i = 0; i < n; i++) {
        if (!EsCifra(s[i]))
            return false;
        valor = valor * 10 + (s[i] - '0');
    }
    return true;
}

// The number, from 1, of the three-letter name at s in the list `nombres`; 0 when it is not there.
static int Nombre(const char *s, const char *nombres)
{
    for (int i = 0; nombres[3 * i] != '\0'; i++)
        if (std::memcmp(s, nombres + 3 * i, 3) == 0)
            return i + 1;
    return 0;
}

// "hh:mm:ss" at s as seconds of the day.
static bool LeeHora(const char *s, int &segundos)
{
    int64_t h, m, seg;
    if (!LeeCifras(s, 2, h) || s[2] != ':' || !LeeCifras(s + 3, 2, m) || s[5] != ':' ||
        !LeeCifras(s + 6, 2, seg))
        return false;
    if (h >= 24 || m >= 60 || seg >= 60)
        return false;
    segundos = static_cast<int>(h * 3600 + m * 60 + seg);
    return true;
}

// asctime's text "Tue Jun  5 09:41:03 2012" (the day right-aligned in three
// places) as seconds since 1970; the weekday must be the date's own.
static bool LeeAsctime(const char *s, int64_t &t)
{
    int semana = Nombre(s, SEMANA);
    int mes = Nombre(s + 4, MESES);
    int64_t dia = 0, anyo = 0;
    bool diaBien = s[7] == ' ' && (s[8] == ' ' ? LeeCifras(s + 9, 1, dia) : LeeCifras(s + 8, 2, dia));
    int segundos;
    if (semana == 0 || s[3] != ' ' || mes == 0 || !diaBien || s[10] != ' ' || !LeeHora(s + 11, segundos) ||
        s[19] != ' ' || !LeeCifras(s + 20, 4, anyo))
        return false;
    if (dia < 1 || dia > DiasMes(anyo, mes))
        return false;
    int64_t dias = DiasDesdeFecha(anyo, mes, static_cast<int>(dia));
    int64_t diaSemana = (dias + JUEVES) % DIAS_SEMANA;
    if ((diaSemana + DIAS_SEMANA) % DIAS_SEMANA != semana - 1)
        return false;
    t = dias * SEGUNDOS_DIA + segundos;
    return true;
}

// ---------------------------------------------------------------------------
// Coordinates.

// Degrees `grados` and the fraction n / q of a degree as decimal text, with
// `decimales` decimals (at least DECIMALES_EXTRA more than the minutes had)
// rounded half up, and a minus sign when `negativo` (unless the text is all
// zeros). The digits come from exact long division.
static void TextoGrados(int grados, int64_t n, int64_t q, int decimales, bool negativo, char *texto)
{
    char cifras[GRADOS_SIZE];
    int64_t resto = n;
    for (int i = 0; i < decimales; i++) {
        resto *= 10;
        cifras[i] = static_cast<char>('0' + resto / q);
        resto %= q;
    }
    if (2 * resto >= q) {
        // Never carries into the degrees: with k decimals of minutes the
        // fraction is at most 1 - 1/(60 10^k), and k + 3 decimals are printed.
        int i = decimales - 1;
        while (i > 0 && cifras[i] == '9')
            cifras[i--] = '0';
        cifras[i]++;
    }
    bool cero = grados == 0;
    for (int i = 0; i < decimales; i++)
        cero = cero && cifras[i] == '0';
    std::snprintf(texto, GRADOS_SIZE, "%s%d.%.*s", negativo && !cero ? "-" : "", grados, decimales, cifras);
}

// Reads one axis at p ("dddmm.mmmm'E" for a longitude) into texto as decimal
// degrees; returns where it stopped, or null when the text is not such an axis
// or is out of range.
static const char *LeeEje(const char *p, const char *fin, const Eje &eje, char *texto)
{
    int64_t grados, minutos, fraccion = 0, escala = 1;
    size_t cifras = eje.cifrasGrados;
    if (fin - p < static_cast<ptrdiff_t>(cifras + 2) || !LeeCifras(p, cifras, grados) ||
        !LeeCifras(p + cifras, 2, minutos))
        return nullptr;
    p += cifras + 2;
    int decimales = 0;
    if (p < fin && *p == '.') {
        for (p++; p < fin && EsCifra(*p); p++) {
            if (++decimales > MAX_DECIMALES_MINUTOS)
                return nullptr;
            fraccion = fraccion * 10 + (*p - '0');
            escala *= 10;
        }
    }
    if (fin - p < 2 || p[0] != '\'' || (p[1] != eje.positivo && p[1] != eje.negativo))
        return nullptr;
    int64_t n = minutos * escala + fraccion;   // minutes, in units of the last decimal
    if (minutos >= MINUTOS_GRADO || grados > eje.maxGrados || (grados == eje.maxGrados && n > 0))
        return nullptr;
    int decimalesGrados = decimales + DECIMALES_EXTRA;
    if (decimalesGrados < MIN_DECIMALES_GRADOS)
        decimalesGrados = MIN_DECIMALES_GRADOS;
    TextoGrados(static_cast<int>(grados), n, MINUTOS_GRADO * escala, decimalesGrados, p[1] == eje.negativo,
                texto);
    return p + 2;
}

static bool EsHex(char c) { return EsCifra(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// What may follow the last hemisphere letter: nothing, or what is left of a
// checksum when the sentence ended after it ("*68", cut to "*6" or "*").
static bool FinCoordenadas(const char *p, const char *fin)
{
    if (p == fin)
        return true;
    if (*p != '*' || static_cast<size_t>(fin - p) > 1 + CIFRAS_SUMA)
        return false;
    for (p++; p < fin; p++)
        if (!EsHex(*p))
            return false;
    return true;
}

// The coordinates text of a record (s, n bytes) as two decimal degree texts.
static bool LeeCoordenadas(const char *s, size_t n, Punto &p)
{
    char juntas[LINEA_MAX];
    size_t m = 0;
    for (size_t i = 0; i < n && m < sizeof juntas; i++)
        if (s[i] != ' ')
            juntas[m++] = s[i];
    const char *fin = juntas + m;
    const char *q = LeeEje(juntas, fin, LATITUD, p.lat);
    if (q != nullptr)
        q = LeeEje(q, fin, LONGITUD, p.lon);
    return q != nullptr && FinCoordenadas(q, fin);
}

// True when the decimal degrees text is zero: no digit but zeros.
static bool EsCero(const char *grados) { return std::strpbrk(grados, "123456789") == nullptr; }

// ---------------------------------------------------------------------------
// Lines.

static bool Empieza(const char *s, size_t n, const char *prefijo, size_t m)
{
    return n >= m && std::memcmp(s, prefijo, m) == 0;
}

static int64_t Distancia(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// The date of a point at `segundos` of the day: for the run's first point
// the day (the header's, the one before or the one after) that puts it
// nearest to the header's time, the header's own on a tie; after that the
// same day as the point before, or the next when the time went back.
static int64_t FechaPunto(Lector &l, int segundos)
{
    if (l.anterior < 0) {
        int64_t propio = DivideAbajo(l.inicio, SEGUNDOS_DIA) * SEGUNDOS_DIA;
        l.dia = propio;
        for (int64_t otro : {propio - SEGUNDOS_DIA, propio + SEGUNDOS_DIA})
            if (Distancia(otro + segundos, l.inicio) < Distancia(l.dia + segundos, l.inicio))
                l.dia = otro;
    } else if (segundos < l.anterior) {
        l.dia += SEGUNDOS_DIA;
    }
    l.anterior = segundos;
    return l.dia + segundos;
}

static TipoLinea LeeCabecera(Lector &l, const char *s, size_t n)
{
    int64_t t;
    l.fechado = n == LONGITUD_CABECERA + LONGITUD_ASCTIME && LeeAsctime(s + LONGITUD_CABECERA, t);
    if (!l.fechado)
        return LINEA_SALTADA;
    l.inicio = t;
    l.anterior = -1;
    return LINEA_CABECERA;
}

TipoLinea LeeLinea(Lector &l, const LineaRegistro &r, Punto &p)
{
    size_t n = r.n;
    if (n > 0 && n <= sizeof r.texto && r.texto[n - 1] == '\r')
        n--;
    if (n == 0)
        return LINEA_VACIA;
    if (!r.completa || n > LINEA_MAX)
        return LINEA_SALTADA;
    const char *s = r.texto;
    if (Empieza(s, n, CABECERA, LONGITUD_CABECERA))
        return LeeCabecera(l, s, n);
    int segundos;
    if (!l.fechado || n < LONGITUD_HORA + SEPARACION || !LeeHora(s, segundos) ||
        s[LONGITUD_HORA] != ' ' || s[LONGITUD_HORA + 1] != ' ')
        return LINEA_SALTADA;
    size_t inicio = LONGITUD_HORA + SEPARACION;
    if (!LeeCoordenadas(s + inicio, n - inicio, p) || (EsCero(p.lat) && EsCero(p.lon)))
        return LINEA_SALTADA;
    p.tiempo = FechaPunto(l, segundos);
    return LINEA_PUNTO;
}
