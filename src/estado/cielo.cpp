// SPDX-License-Identifier: MIT
// The satellites' state. The line assembly hands on every line of the
// talkers read, and tells each new connection; the satellites page reads
// the slots and the readouts. Examples of what it reads:
//   $GPGSV,3,1,12,05,06,110,19,10,24,284,34,13,37,124,29,15,63,083,11,1*60
//     message 1 of 3, 12 in view; number, elevation, azimuth, SNR of four
//     satellites; the signal ID (NMEA 4.10) after the last one
//   $GNGSA,A,3,13,16,21,15,10,29,27,20,,,,,1.05,0.64,0.83,1*03
//     fix mode 3 (3D), the numbers used, PDOP, HDOP, VDOP, system ID (4.11)
//   $GPRMC,123519.00,A,4807.0380,N,01131.0000,E,0.0,0.0,230394,,*33
//     speed in knots, course, the date ddmmyy
// A GSV group (message 1..n of one talker, in order) is gathered aside and
// replaces what that talker showed, of its signal when it names one (a
// signal field sent empty names a signal of its own), only when its last
// message arrives; a broken or unfinished group changes
// nothing. Everything is kept in fixed arrays.
#include "estado/cielo.h"

#include "estado/tiempo.h"
#include "nmea/campos.h"
#include "nmea/escaner.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

constexpr int TROZOS_MAX = 24;          // fields of one sentence read (GSV has at most 21)
constexpr int SATS_POR_GSV = 4;         // satellites in one GSV message
constexpr int GRUPO_MENSAJES_MAX = 16;  // messages of one GSV group
constexpr int GRUPO_SATS_MAX = GRUPO_MENSAJES_MAX * SATS_POR_GSV;
constexpr int GSA_NUMEROS = 12;         // GSA fields 3..14
constexpr int SIN_SENAL = -1;           // a GSV group that names no signal
constexpr int SENAL_SIN_NOMBRE = 16;    // one whose signal field is there but empty
constexpr int CAMPOS_GSV = 4;           // the type, messages, message number, satellites in view
constexpr int DOP_SIZE = 8;             // characters of a DOP kept, and the terminator
constexpr int NUMERO_MAX = 999;         // highest satellite number read
constexpr double KM_POR_NUDO = 1.852;
constexpr double NUDOS_MAX = 10000;     // a faster speed is no speed: shown as "-"
constexpr int SIGLO_XXI = 80;           // a year yy below this is 20yy, else 19yy

// A satellite as one talker's GSV group of one signal showed it.
struct Visto {
    char emisor[2];            // the talker of the group ("GP", "GL", ...)
    int senal;                 // signal ID, or SIN_SENAL
    Sistema sistema;           // its system, from the talker or its number
    int numero;                // as the receiver numbers it, 1..NUMERO_MAX
    int elevacion;             // degrees 0..90, -1 when not sent
    int azimut;                // degrees 0..359, -1 when not sent
    int snr;                   // dB-Hz 0..99, -1 when not sent
    Uint32 cuando;             // tick of the group that showed it
};

// The GSV group being gathered.
struct Grupo {
    bool abierto;              // message 1 came, the last has not
    char emisor[2];            // the talker of the group
    int senal;                 // its signal ID, SIN_SENAL or SENAL_SIN_NOMBRE
    int total;                 // messages in the group
    int siguiente;             // the message awaited next
    int n;                     // satellites gathered so far in sats
    Visto sats[GRUPO_SATS_MAX];   // the satellites of the messages that came
};

// The kinds of GSA, by the system whose numbers they list.
enum ClaseGSA { GSA_GPS, GSA_GLONASS, GSA_GALILEO, GSA_BEIDOU, GSA_QZSS, GSA_NAVIC, GSA_OTRA,
                NUM_CLASES_GSA };

// The numbers of the latest GSA of one kind.
struct Usados {
    bool hay;                      // a GSA of this kind came and has not aged out
    Uint32 cuando;                 // the tick it came at
    int n;                         // numbers it lists, 0..GSA_NUMEROS
    Sistema sistema[GSA_NUMEROS];  // the system of each
    int numero[GSA_NUMEROS];       // and its number
};

// The whole state of the satellites; all zero is the state at the start of the run.
struct EstadoCielo {
    Visto vistos[CIELO_GUARDADOS];   // the satellites of the completed groups
    int nVistos;                     // how many of vistos hold one
    Grupo grupo;                     // the GSV group being gathered
    Usados usados[NUM_CLASES_GSA];   // the numbers of the latest GSA of each kind
    bool hayGSA;                     // a GSA came: the fix mode and the DOPs below are the latest's
    Uint32 cuandoGSA;                // the tick the latest GSA came at
    char modoGSA;                    // its fix mode: '1' none, '2' 2D, '3' 3D; another byte unknown
    char pdop[DOP_SIZE];             // its PDOP as sent
    char hdopGSA[DOP_SIZE];          // its HDOP as sent
    char vdop[DOP_SIZE];             // its VDOP as sent
    bool hayGGA;                     // a GGA came: the three below are the latest's
    char calidadGGA[DOP_SIZE];       // its fix quality as sent
    int usadosGGA;                   // its satellites used (field 7), -1 when empty
    char hdopGGA[DOP_SIZE];          // its HDOP as sent
    bool hayRMC;                     // an RMC came: the three below are the latest's readouts
    char fecha[LECTURA_SIZE];        // "AAAA-MM-DD", or "-"
    char velocidad[LECTURA_SIZE];    // "12.3 km/h", or "-"
    char rumbo[LECTURA_SIZE];        // "271.5", or "-"
    bool conectado;                  // a connection began
    Uint32 inicioConexion;           // the tick the latest connection began at
    bool hayFijo;                    // the latest connection's first fix came
    Uint32 cuandoFijo;               // the tick it came at
    bool cambiado;                   // a line changed the page since CieloCambiado
};

static EstadoCielo cielo;

static bool Vigente(Uint32 cuando, Uint32 ahora) { return Desde(cuando, ahora) < CIELO_VIGENCIA_MS; }

// The field as a whole number of at most 4 digits, or -1 when it is empty or another text.
static int Entero(Trozo t)
{
    if (t.n == 0 || t.n > 4)
        return -1;
    int v = 0;
    for (int i = 0; i < t.n; i++) {
        if (t.p[i] < '0' || t.p[i] > '9')
            return -1;
        v = v * 10 + (t.p[i] - '0');
    }
    return v;
}

// The field as an int within [minimo, maximo], or -1.
static int EnteroEntre(Trozo t, int minimo, int maximo)
{
    int v = Entero(t);
    return v >= minimo && v <= maximo ? v : -1;
}

// Copies the field into `destino` of `tam` bytes, cut to fit.
static void CopiaTrozo(char *destino, Trozo t, int tam)
{
    int n = t.n < tam - 1 ? t.n : tam - 1;
    std::memcpy(destino, t.p, n);
    destino[n] = '\0';
}

// The field's value as a decimal number; false when it is empty or no number.
static bool Decimal(Trozo t, double *v)
{
    char texto[LECTURA_SIZE];
    if (t.n == 0 || t.n >= LECTURA_SIZE)
        return false;
    CopiaTrozo(texto, t, sizeof texto);
    char *fin = nullptr;
    *v = std::strtod(texto, &fin);
    return *fin == '\0' && std::isfinite(*v);
}

// The system of a satellite numbered as GP and GN number them.
static Sistema SistemaPorNumero(int numero)
{
    if (numero >= 1 && numero <= 32)
        return SIS_GPS;
    if ((numero >= 33 && numero <= 64) || (numero >= 120 && numero <= 158))
        return SIS_SBAS;
    if (numero >= 65 && numero <= 96)
        return SIS_GLONASS;
    if (numero >= 193 && numero <= 202)
        return SIS_QZSS;
    return SIS_OTRO;
}

// Talkers of a single system, and that system; a new talker is a row here.
static const struct {
    char emisor[3];
    Sistema sistema;
} EMISORES[] = {
    // emisor  sistema
    {  "GL",   SIS_GLONASS },
    {  "GA",   SIS_GALILEO },
    {  "GB",   SIS_BEIDOU  },
    {  "BD",   SIS_BEIDOU  },
    {  "GQ",   SIS_QZSS    },
    {  "QZ",   SIS_QZSS    },
    {  "GI",   SIS_NAVIC   },
};

// True when the talker names the systems by number (GP, GN).
static bool PorNumero(const char *emisor)
{
    return std::strncmp(emisor, "GP", 2) == 0 || std::strncmp(emisor, "GN", 2) == 0;
}

// The system of satellite `numero` in a GSV of talker `emisor`.
static Sistema SistemaGSV(const char *emisor, int numero)
{
    if (PorNumero(emisor))
        return SistemaPorNumero(numero);
    for (const auto &e : EMISORES)
        if (std::strncmp(emisor, e.emisor, 2) == 0)
            return e.sistema;
    return SIS_OTRO;
}

// The kind of GSA that lists a satellite of system `s`.
static ClaseGSA ClaseDe(Sistema s)
{
    switch (s) {
    case SIS_GPS:
    case SIS_SBAS: return GSA_GPS;
    case SIS_GLONASS: return GSA_GLONASS;
    case SIS_GALILEO: return GSA_GALILEO;
    case SIS_BEIDOU: return GSA_BEIDOU;
    case SIS_QZSS: return GSA_QZSS;
    case SIS_NAVIC: return GSA_NAVIC;
    case SIS_OTRO:
    case NUM_SISTEMAS: break;
    }
    return GSA_OTRA;
}

// The system whose numbers a GSA lists, by its system ID (1 GPS, 2 GLONASS,
// 3 Galileo, 4 BeiDou, 5 QZSS, 6 NavIC), or -1 when it has none.
static int SistemaPorID(int id)
{
    static const Sistema POR_ID[] = {SIS_GPS, SIS_GLONASS, SIS_GALILEO, SIS_BEIDOU, SIS_QZSS,
                                     SIS_NAVIC};
    return id >= 1 && id <= 6 ? POR_ID[id - 1] : -1;
}

// --- GSV -----------------------------------------------------------------

// Takes the satellites of one GSV message into the group being gathered.
static void JuntaSatelites(const Trozo *t, int nsats)
{
    for (int i = 0; i < nsats && cielo.grupo.n < GRUPO_SATS_MAX; i++) {
        const Trozo *s = t + CAMPOS_GSV + i * SATS_POR_GSV;
        int numero = EnteroEntre(s[0], 1, NUMERO_MAX);
        if (numero < 0)
            continue;
        Visto &v = cielo.grupo.sats[cielo.grupo.n++];
        std::memcpy(v.emisor, cielo.grupo.emisor, 2);
        v.senal = cielo.grupo.senal;
        v.sistema = SistemaGSV(cielo.grupo.emisor, numero);
        v.numero = numero;
        v.elevacion = EnteroEntre(s[1], 0, 90);
        v.azimut = EnteroEntre(s[2], 0, 359);
        v.snr = EnteroEntre(s[3], 0, 99);
    }
}

// True when satellite `v` belongs to what a group of `emisor` and `senal` replaces.
static bool LoReemplaza(const Visto &v, const char *emisor, int senal)
{
    return std::strncmp(v.emisor, emisor, 2) == 0 && (senal == SIN_SENAL || v.senal == senal);
}

// Drops the satellites for which quita(v) holds, keeping the others in order.
template <class F>
static void Quita(F quita)
{
    int n = 0;
    for (int i = 0; i < cielo.nVistos; i++)
        if (!quita(cielo.vistos[i]))
            cielo.vistos[n++] = cielo.vistos[i];
    cielo.nVistos = n;
}

// The completed group replaces what its talker showed (of its signal).
static void CierraGrupo(Uint32 ahora)
{
    Quita([](const Visto &v) { return LoReemplaza(v, cielo.grupo.emisor, cielo.grupo.senal); });
    for (int i = 0; i < cielo.grupo.n && cielo.nVistos < CIELO_GUARDADOS; i++) {
        cielo.vistos[cielo.nVistos] = cielo.grupo.sats[i];
        cielo.vistos[cielo.nVistos++].cuando = ahora;
    }
    cielo.grupo.abierto = false;
}

// Number of satellites in a GSV message of `n` fields (at most
// SATS_POR_GSV), and its signal ID: SIN_SENAL when it has no signal field,
// SENAL_SIN_NOMBRE when that field is empty or no hex digit.
static int SatelitesDelMensaje(const Trozo *t, int n, int *senal)
{
    int resto = n - CAMPOS_GSV;
    *senal = SIN_SENAL;
    if (resto % SATS_POR_GSV == 1) {
        Trozo s = t[n - 1];
        *senal = s.n == 1 && ValorHex(s.p[0]) >= 0 ? ValorHex(s.p[0]) : SENAL_SIN_NOMBRE;
    }
    int nsats = resto > 0 ? resto / SATS_POR_GSV : 0;
    return nsats < SATS_POR_GSV ? nsats : SATS_POR_GSV;
}

// A GSV message: opens, continues or completes a group.
static int NotaGSV(const char *emisor, const Trozo *t, int n, Uint32 ahora)
{
    if (n < CAMPOS_GSV) {
        cielo.grupo.abierto = false;
        return CAMBIO_NADA;
    }
    int total = EnteroEntre(t[1], 1, GRUPO_MENSAJES_MAX);
    int cual = EnteroEntre(t[2], 1, GRUPO_MENSAJES_MAX);
    int senal;
    int nsats = SatelitesDelMensaje(t, n, &senal);
    if (total < 0 || cual < 0 || cual > total) {
        cielo.grupo.abierto = false;
        return CAMBIO_NADA;
    }
    if (cual == 1) {
        cielo.grupo = {};
        cielo.grupo.abierto = true;
        std::memcpy(cielo.grupo.emisor, emisor, 2);
        cielo.grupo.senal = senal;
        cielo.grupo.total = total;
        cielo.grupo.siguiente = 1;
    }
    const Grupo &g = cielo.grupo;
    bool sigue = g.abierto && cual == g.siguiente && total == g.total && senal == g.senal &&
                 std::strncmp(emisor, g.emisor, 2) == 0;
    if (!sigue) {
        cielo.grupo.abierto = false;
        return CAMBIO_NADA;
    }
    JuntaSatelites(t, nsats);
    cielo.grupo.siguiente++;
    if (cual < total)
        return CAMBIO_NADA;
    CierraGrupo(ahora);
    return CAMBIO_GSV;
}

// --- GSA -----------------------------------------------------------------

// Puts satellite (s, numero) in the used list of its kind, which this GSA
// renews (emptied on the first number of that kind).
static void NotaUsado(Sistema s, int numero, bool renovado[NUM_CLASES_GSA], Uint32 ahora)
{
    Usados &u = cielo.usados[ClaseDe(s)];
    if (!renovado[ClaseDe(s)]) {
        renovado[ClaseDe(s)] = true;
        u = {};
        u.hay = true;
        u.cuando = ahora;
    }
    if (u.n < GSA_NUMEROS) {
        u.sistema[u.n] = s;
        u.numero[u.n++] = numero;
    }
}

// The kinds of GSA whose numbers a GP or GN GSA without a system ID may list.
constexpr ClaseGSA CLASES_POR_NUMERO[] = {GSA_GPS, GSA_GLONASS, GSA_QZSS, GSA_OTRA};

// Empties the used list of kind `clase` at tick `ahora`.
static void VaciaUsados(ClaseGSA clase, Uint32 ahora)
{
    cielo.usados[clase] = {true, ahora, 0, {}, {}};
}

// A GSA: the numbers used by its system (its talker; its system ID; for GN
// without one, each number's range), the fix mode and the DOPs. One that
// lists nobody empties the list of its own kind; one of fix mode 1 (no fix)
// empties every list it could have filled, whatever numbers it lists.
static int NotaGSA(const char *emisor, const Trozo *t, int n, Uint32 ahora)
{
    constexpr int CAMPO_MODO = 2, PRIMER_NUMERO = 3, CAMPO_PDOP = 15, CAMPO_ID = 18;
    if (n < CAMPO_PDOP + 3)
        return CAMBIO_NADA;
    int porID = n > CAMPO_ID ? SistemaPorID(Entero(t[CAMPO_ID])) : -1;
    bool porNumero = porID < 0 && PorNumero(emisor);
    Sistema propio = porID >= 0 ? static_cast<Sistema>(porID) : SistemaGSV(emisor, 0);
    char modo = t[CAMPO_MODO].n == 1 ? t[CAMPO_MODO].p[0] : '\0';
    bool sinFijo = modo == '1';
    bool renovado[NUM_CLASES_GSA] = {};
    for (int i = PRIMER_NUMERO; i < PRIMER_NUMERO + GSA_NUMEROS && !sinFijo; i++) {
        int numero = EnteroEntre(t[i], 1, NUMERO_MAX);
        if (numero < 0)
            continue;
        Sistema s = propio;
        if (porNumero || (porID == SIS_GPS))
            s = SistemaPorNumero(numero);
        NotaUsado(s, numero, renovado, ahora);
    }
    bool alguno = false;
    for (bool r : renovado)
        alguno = alguno || r;
    if (sinFijo && porNumero)
        for (ClaseGSA c : CLASES_POR_NUMERO)
            VaciaUsados(c, ahora);
    else if (!alguno)
        VaciaUsados(porNumero ? GSA_GPS : ClaseDe(propio), ahora);
    cielo.hayGSA = true;
    cielo.cuandoGSA = ahora;
    cielo.modoGSA = modo;
    CopiaTrozo(cielo.pdop, t[CAMPO_PDOP], sizeof cielo.pdop);
    CopiaTrozo(cielo.hdopGSA, t[CAMPO_PDOP + 1], sizeof cielo.hdopGSA);
    CopiaTrozo(cielo.vdop, t[CAMPO_PDOP + 2], sizeof cielo.vdop);
    return CAMBIO_GSA;
}

// --- GGA and RMC ---------------------------------------------------------

// A GGA: the fix quality, the satellites used, the HDOP; the first fix of the connection.
static int NotaGGA(const Trozo *t, int n, Uint32 ahora)
{
    constexpr int CAMPO_CALIDAD = 6, CAMPO_USADOS = 7, CAMPO_HDOP = 8;
    if (n <= CAMPO_HDOP)
        return CAMBIO_NADA;
    cielo.hayGGA = true;
    CopiaTrozo(cielo.calidadGGA, t[CAMPO_CALIDAD], sizeof cielo.calidadGGA);
    cielo.usadosGGA = EnteroEntre(t[CAMPO_USADOS], 0, NUMERO_MAX);
    CopiaTrozo(cielo.hdopGGA, t[CAMPO_HDOP], sizeof cielo.hdopGGA);
    char calidad = cielo.calidadGGA[0];
    if (cielo.conectado && !cielo.hayFijo && calidad != '\0' && calidad != '0') {
        cielo.hayFijo = true;
        cielo.cuandoFijo = ahora;
    }
    return CAMBIO_GGA;
}

// Days of month `mes` (1..12) of year `anio`.
static int DiasDelMes(int mes, int anio)
{
    static const int DIAS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool bisiesto = anio % 4 == 0 && (anio % 100 != 0 || anio % 400 == 0);
    return mes == 2 && bisiesto ? 29 : DIAS[mes - 1];
}

// The date "AAAA-MM-DD" of an RMC's ddmmyy, or "-" when it is no such date.
static void Fecha(Trozo t, char *texto)
{
    std::strcpy(texto, "-");
    if (t.n != 6 || Entero({t.p, 4}) < 0 || Entero({t.p + 4, 2}) < 0)
        return;
    int dia = Entero({t.p, 2}), mes = Entero({t.p + 2, 2}), yy = Entero({t.p + 4, 2});
    int anio = yy < SIGLO_XXI ? 2000 + yy : 1900 + yy;
    if (mes < 1 || mes > 12 || dia < 1 || dia > DiasDelMes(mes, anio))
        return;
    std::snprintf(texto, LECTURA_SIZE, "%04d-%02d-%02d", anio, mes, dia);
}

// An RMC: speed (knots, shown in km/h), course and date; of an RMC whose
// status is V (no fix), the date only.
//   $GPRMC,123519.00,V,,,,,0.0,8.6,230394,,,N*71   no fix: speed and course "-"
static int NotaRMC(const Trozo *t, int n)
{
    constexpr int CAMPO_ESTADO = 2, CAMPO_VELOCIDAD = 7, CAMPO_RUMBO = 8, CAMPO_FECHA = 9;
    if (n <= CAMPO_FECHA)
        return CAMBIO_NADA;
    bool sinFijo = t[CAMPO_ESTADO].n == 1 && t[CAMPO_ESTADO].p[0] == 'V';
    double v;
    cielo.hayRMC = true;
    if (!sinFijo && Decimal(t[CAMPO_VELOCIDAD], &v) && v >= 0 && v < NUDOS_MAX)
        std::snprintf(cielo.velocidad, sizeof cielo.velocidad, "%.1f km/h", v * KM_POR_NUDO);
    else
        std::strcpy(cielo.velocidad, "-");
    if (!sinFijo && Decimal(t[CAMPO_RUMBO], &v) && v >= 0 && v <= 360)
        std::snprintf(cielo.rumbo, sizeof cielo.rumbo, "%.1f", v);
    else
        std::strcpy(cielo.rumbo, "-");
    Fecha(t[CAMPO_FECHA], cielo.fecha);
    return CAMBIO_RMC;
}

// --- Entry points --------------------------------------------------------

void ReiniciaCielo() { cielo = {}; }

void EmpiezaCieloConexion(Uint32 ahora)
{
    cielo.conectado = true;
    cielo.inicioConexion = ahora;
    cielo.hayFijo = false;
    cielo.cambiado = true;
}

constexpr size_t LARGO_TIPO = 7;   // "$GPGSV,": the start, the talker, the type, the comma

// The sentence types this state reads.
enum TipoCielo { TIPO_OTRO, TIPO_GSV, TIPO_GSA, TIPO_GGA, TIPO_RMC };

// The type of a line of at least LARGO_TIPO bytes ("GSV" after "$" and the talker).
static TipoCielo TipoDeLinea(const char *linea)
{
    constexpr const char *NOMBRES[] = {"GSV", "GSA", "GGA", "RMC"};
    constexpr TipoCielo TIPOS[] = {TIPO_GSV, TIPO_GSA, TIPO_GGA, TIPO_RMC};
    if (linea[6] != ',')
        return TIPO_OTRO;
    for (int i = 0; i < int(std::size(TIPOS)); i++)
        if (std::strncmp(linea + 3, NOMBRES[i], 3) == 0)
            return TIPOS[i];
    return TIPO_OTRO;
}

// The type of a line whose checksum checks; TIPO_OTRO for any other line.
// The type is asked first: only the lines of a type read have their sum done.
static TipoCielo TipoLeido(const char *linea)
{
    if (strnlen(linea, LARGO_TIPO) < LARGO_TIPO)
        return TIPO_OTRO;
    TipoCielo tipo = TipoDeLinea(linea);
    return tipo != TIPO_OTRO && SumaCorrecta(linea) ? tipo : TIPO_OTRO;
}

int NotaCielo(const char *linea, Uint32 ahora)
{
    TipoCielo tipo = TipoLeido(linea);
    if (tipo == TIPO_OTRO)
        return CAMBIO_NADA;
    Trozo t[TROZOS_MAX];
    int n = Trocea(linea, t, TROZOS_MAX);
    const char *emisor = linea + 1;
    int cambio = CAMBIO_NADA;
    switch (tipo) {
    case TIPO_GSV: cambio = NotaGSV(emisor, t, n, ahora); break;
    case TIPO_GSA: cambio = NotaGSA(emisor, t, n, ahora); break;
    case TIPO_GGA: cambio = NotaGGA(t, n, ahora); break;
    case TIPO_RMC: cambio = NotaRMC(t, n); break;
    case TIPO_OTRO: break;
    }
    cielo.cambiado = cielo.cambiado || cambio != CAMBIO_NADA;
    return cambio;
}

// Drops what has aged out by `ahora`. Returns true when something went.
static bool Envejece(Uint32 ahora)
{
    int antes = cielo.nVistos;
    Quita([ahora](const Visto &v) { return !Vigente(v.cuando, ahora); });
    bool ido = cielo.nVistos != antes;
    for (Usados &u : cielo.usados)
        if (u.hay && !Vigente(u.cuando, ahora)) {
            u.hay = false;
            ido = true;
        }
    if (cielo.hayGSA && !Vigente(cielo.cuandoGSA, ahora)) {
        cielo.hayGSA = false;
        ido = true;
    }
    return ido;
}

bool CieloCambiado(Uint32 ahora)
{
    bool ido = Envejece(ahora);
    bool c = cielo.cambiado || ido;
    cielo.cambiado = false;
    return c;
}

// True when the fresh GSA of its system lists satellite (s, numero).
static bool EsUsado(Sistema s, int numero, Uint32 ahora)
{
    const Usados &u = cielo.usados[ClaseDe(s)];
    if (!u.hay || !Vigente(u.cuando, ahora))
        return false;
    for (int i = 0; i < u.n; i++)
        if (u.sistema[i] == s && u.numero[i] == numero)
            return true;
    return false;
}

// True when satellite a comes before b on the bars.
static bool Antes(const Satelite &a, const Satelite &b)
{
    return a.sistema != b.sistema ? a.sistema < b.sistema : a.numero < b.numero;
}

// Merges the fresh satellites into `todos`, one per system and number with
// its strongest SNR, in the order of the bars. Returns how many.
static int Junta(Uint32 ahora, Satelite todos[CIELO_GUARDADOS])
{
    int n = 0;
    for (int i = 0; i < cielo.nVistos; i++) {
        const Visto &v = cielo.vistos[i];
        if (!Vigente(v.cuando, ahora))
            continue;
        int j = 0;
        while (j < n && !(todos[j].sistema == v.sistema && todos[j].numero == v.numero))
            j++;
        if (j == n) {
            todos[n++] = {v.sistema, v.numero, v.elevacion, v.azimut, v.snr,
                          EsUsado(v.sistema, v.numero, ahora)};
            continue;
        }
        Satelite &s = todos[j];
        if (v.snr > s.snr)
            s.snr = v.snr;
        if (s.elevacion < 0 || s.azimut < 0) {
            s.elevacion = v.elevacion;
            s.azimut = v.azimut;
        }
    }
    for (int i = 1; i < n; i++)
        for (int j = i; j > 0 && Antes(todos[j], todos[j - 1]); j--) {
            Satelite s = todos[j];
            todos[j] = todos[j - 1];
            todos[j - 1] = s;
        }
    return n;
}

int SatelitesVistos(Uint32 ahora, Satelite todos[CIELO_GUARDADOS]) { return Junta(ahora, todos); }

int SatelitesCielo(Uint32 ahora, Satelite huecos[CIELO_HUECOS])
{
    Satelite todos[CIELO_GUARDADOS];
    int n = Junta(ahora, todos);
    // the first in order with an SNR, then the first without, as many as there are slots
    bool puesto[CIELO_GUARDADOS] = {};
    int puestos = 0;
    for (bool conSnr : {true, false})
        for (int i = 0; i < n && puestos < CIELO_HUECOS; i++)
            if (!puesto[i] && (todos[i].snr >= 0) == conSnr) {
                puesto[i] = true;
                puestos++;
            }
    int k = 0;
    for (int i = 0; i < n; i++)
        if (puesto[i])
            huecos[k++] = todos[i];
    return k;
}

// Number of distinct satellites the fresh GSAs list.
static int UsadosGSA(Uint32 ahora, bool *alguno)
{
    int total = 0;
    *alguno = false;
    for (const Usados &u : cielo.usados)
        if (u.hay && Vigente(u.cuando, ahora)) {
            *alguno = true;
            total += u.n;
        }
    return total;
}

// Name of a GGA fix quality.
static void Calidad(char *texto)
{
    static const char *const NOMBRES[] = {"sin fijo", "GPS", "DGPS", "PPS", "RTK fijo",
                                          "RTK flotante", "estimada", "manual", "simulada"};
    int q = cielo.hayGGA && cielo.calidadGGA[1] == '\0' ? cielo.calidadGGA[0] - '0' : -1;
    if (q >= 0 && q <= 8)
        std::strcpy(texto, NOMBRES[q]);
    else
        std::snprintf(texto, LECTURA_SIZE, "%s",
                      cielo.hayGGA && cielo.calidadGGA[0] ? cielo.calidadGGA : "-");
}

// Copies `texto`, or "-" when it is empty.
static void OGuion(char *destino, const char *texto)
{
    std::snprintf(destino, LECTURA_SIZE, "%s", texto[0] != '\0' ? texto : "-");
}

int SegundosEsperando(Uint32 ahora)
{
    if (!cielo.conectado || cielo.hayFijo)
        return -1;
    return static_cast<int>(Desde(cielo.inicioConexion, ahora) / 1000);
}

void LeeCielo(Uint32 ahora, Lecturas *l)
{
    static const char *const MODOS[] = {"sin fijo", "2D", "3D"};
    bool gsa = cielo.hayGSA && Vigente(cielo.cuandoGSA, ahora);
    bool modo = gsa && cielo.modoGSA >= '1' && cielo.modoGSA <= '3';
    std::strcpy(l->fijo, modo ? MODOS[cielo.modoGSA - '1'] : "-");
    Calidad(l->calidad);
    Satelite todos[CIELO_GUARDADOS];
    int vistosTotal = Junta(ahora, todos);
    bool conGSA;
    int usadosTotal = UsadosGSA(ahora, &conGSA);
    if (!conGSA)
        usadosTotal = cielo.hayGGA && cielo.usadosGGA > 0 ? cielo.usadosGGA : 0;
    if (!conGSA && !cielo.hayGGA && vistosTotal == 0)
        std::strcpy(l->satelites, "-");
    else
        std::snprintf(l->satelites, sizeof l->satelites, "%d de %d", usadosTotal, vistosTotal);
    OGuion(l->hdop, gsa ? cielo.hdopGSA : cielo.hayGGA ? cielo.hdopGGA : "");
    OGuion(l->pdop, gsa ? cielo.pdop : "");
    OGuion(l->vdop, gsa ? cielo.vdop : "");
    OGuion(l->fecha, cielo.hayRMC ? cielo.fecha : "");
    OGuion(l->velocidad, cielo.hayRMC ? cielo.velocidad : "");
    OGuion(l->rumbo, cielo.hayRMC ? cielo.rumbo : "");
    int espera = SegundosEsperando(ahora);
    if (espera >= 0)
        std::snprintf(l->primerFijo, sizeof l->primerFijo, "esperando %d s", espera);
    else if (cielo.hayFijo)
        std::snprintf(l->primerFijo, sizeof l->primerFijo, "%u s",
                      static_cast<unsigned>(Desde(cielo.inicioConexion, cielo.cuandoFijo) / 1000));
    else
        std::strcpy(l->primerFijo, "-");
    for (int s = 0; s < NUM_SISTEMAS; s++)
        l->usados[s] = l->vistos[s] = 0;
    for (int i = 0; i < vistosTotal; i++)
        l->vistos[todos[i].sistema]++;
    for (const Usados &u : cielo.usados)
        for (int i = 0; u.hay && Vigente(u.cuando, ahora) && i < u.n; i++)
            l->usados[u.sistema[i]]++;
}

int SenalMaximaGSV(const char *linea)
{
    if (TipoLeido(linea) != TIPO_GSV)
        return -1;
    Trozo t[TROZOS_MAX];
    int n = Trocea(linea, t, TROZOS_MAX);
    int senal;
    int nsats = SatelitesDelMensaje(t, n, &senal);
    int maxima = 0;
    for (int i = 0; i < nsats; i++) {
        int snr = EnteroEntre(t[CAMPOS_GSV + i * SATS_POR_GSV + 3], 0, 99);
        if (snr > maxima)
            maxima = snr;
    }
    return maxima;
}
