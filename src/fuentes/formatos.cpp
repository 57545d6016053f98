// SPDX-License-Identifier: MIT
// The line formats of a recording, read by the replaying source
// (reproduce) one line at a time. Each format is a row of FORMATOS: a reader
// that recognises its lines and says which bytes a receiver sent and when;
// the first that recognises a line reads it, and a line none recognises is
// handed on as it is, with no time.
#include "fuentes/formatos.h"

#include "nmea/escaner.h"

#include <cctype>
#include <cstring>
#include <iterator>
#include <strings.h>

constexpr double MS_POR_S = 1000.0;
constexpr double INSTANTE_EN_MS = 1e11;   // an epoch this large counts milliseconds (year 5138 in s)
constexpr int SEGUNDOS_DIA = 86400;
constexpr int CAMPOS_CSV = 32;            // columns of a CSV header looked at

// Column names of OpenCPN's data-monitor CSV header, as parts of a name.
static const char *const NOMBRES_HORA[] = {"timestamp", "time", "received", "fecha", "hora"};
static const char *const NOMBRES_MENSAJE[] = {"message", "sentence", "raw", "payload", "nmea",
                                              "mensaje"};

void EmpiezaFormatos(EstadoFormatos *estado) { *estado = {}; }

static bool Cifra(char c) { return c >= '0' && c <= '9'; }

// The length of linea[0, largo) without its CR and LF at the end.
static int SinFin(const char *linea, int largo)
{
    while (largo > 0 && (linea[largo - 1] == '\n' || linea[largo - 1] == '\r'))
        --largo;
    return largo;
}

// Reads the decimal number "digits[.digits]" at s[0, n). Returns the
// characters it took (0: none), the value in *valor.
static int LeeNumero(const char *s, int n, double *valor)
{
    int i = 0;
    double v = 0;
    while (i < n && Cifra(s[i]))
        v = v * 10 + (s[i++] - '0');
    if (i == 0)
        return 0;
    if (i < n && s[i] == '.') {
        double peso = 0.1;
        for (++i; i < n && Cifra(s[i]); ++i, peso /= 10)
            v += (s[i] - '0') * peso;
    }
    *valor = v;
    return i;
}

// Reads exactly `cifras` digits at s. Returns -1 when they are not there.
static int LeeCifras(const char *s, int n, int cifras)
{
    if (n < cifras)
        return -1;
    int v = 0;
    for (int i = 0; i < cifras; ++i) {
        if (!Cifra(s[i]))
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Days from 1970-01-01 to the given date of the Gregorian calendar.
static long DiasDesde1970(int anio, int mes, int dia)
{
    anio -= mes <= 2;
    long era = (anio >= 0 ? anio : anio - 399) / 400;
    long anioEra = anio - era * 400;
    long diaAnio = (153 * (mes + (mes > 2 ? -3 : 9)) + 2) / 5 + dia - 1;
    long diaEra = anioEra * 365 + anioEra / 4 - anioEra / 100 + diaAnio;
    return era * 146097 + diaEra - 719468;
}

// Reads "AAAA-MM-DD HH:MM:SS[.frac]" (or with a "T" between) at s[0, n).
// Returns the characters it took (0: not one), the time in *instante.
static int LeeFechaHora(const char *s, int n, double *instante)
{
    static const char FORMA[] = "dddd-dd-dd?dd:dd:dd";   // d: a digit, ?: ' ' or 'T'
    constexpr int LARGO = sizeof FORMA - 1;
    if (n < LARGO)
        return 0;
    for (int i = 0; i < LARGO; ++i) {
        bool vale = FORMA[i] == 'd' ? Cifra(s[i]) : FORMA[i] == '?' ? s[i] == ' ' || s[i] == 'T'
                                                                     : s[i] == FORMA[i];
        if (!vale)
            return 0;
    }
    long dias = DiasDesde1970(LeeCifras(s, n, 4), LeeCifras(s + 5, n - 5, 2), LeeCifras(s + 8, n - 8, 2));
    double segundos = 0;
    int usados = LARGO - 2 + LeeNumero(s + LARGO - 2, n - LARGO + 2, &segundos);
    if (dias < 0) {   // before 1970: no time a recording was made at
        *instante = SIN_INSTANTE;
        return usados;
    }
    *instante = double(dias) * SEGUNDOS_DIA + LeeCifras(s + 11, n - 11, 2) * 3600.0 +
                LeeCifras(s + 14, n - 14, 2) * 60.0 + segundos;
    return usados;
}

// A number of seconds since 1970, or of milliseconds when it is that large.
static double Epoca(double valor) { return valor >= INSTANTE_EN_MS ? valor / MS_POR_S : valor; }

// Reads a time at s[0, n): a date and time, or a number since 1970. Returns the characters it took.
static int LeeInstante(const char *s, int n, double *instante)
{
    int usados = LeeFechaHora(s, n, instante);
    if (usados > 0)
        return usados;
    double valor;
    usados = LeeNumero(s, n, &valor);
    if (usados > 0)
        *instante = Epoca(valor);
    return usados;
}

// Says that the line's bytes from `inicio` to its end, without its line end, are a sentence received at `instante`.
static bool Sentencia(Renglon *r, const char *linea, int largo, int inicio, double instante)
{
    *r = {RENGLON_DATOS, instante, inicio, SinFin(linea, largo) - inicio, true, 0};
    return true;
}

// "#..." (gpsd test logs, GnssLogger's header): skipped; "#Serial: 4800 8N1" gives the speed.
static bool LeeComentario(const char *linea, int largo, EstadoFormatos *, Renglon *r)
{
    if (linea[0] != '#')
        return false;
    *r = {RENGLON_SALTA, SIN_INSTANTE, 0, 0, false, 0};
    int n = SinFin(linea, largo);
    const char *clave = "Serial:";
    int i = 1;
    while (i < n && linea[i] == ' ')
        ++i;
    if (n - i > 7 && std::strncmp(linea + i, clave, 7) == 0) {
        i += 7;
        while (i < n && linea[i] == ' ')
            ++i;
        double baudios = 0;
        if (LeeNumero(linea + i, n - i, &baudios) > 0 && baudios >= BAUDIOS_MINIMO && baudios <= BAUDIOS_MAXIMO)
            r->baudios = int(baudios);
    }
    return true;
}

// "\s:a,c:1700000000*hh\$GPGGA,...": NMEA 4's TAG block, its "c:" the time.
static bool LeeEtiqueta(const char *linea, int largo, EstadoFormatos *, Renglon *r)
{
    if (linea[0] != '\\')
        return false;
    const char *cierre = static_cast<const char *>(std::memchr(linea + 1, '\\', largo - 1));
    if (cierre == nullptr || cierre + 1 == linea + largo || !InicioSentencia(cierre[1]))
        return false;
    double instante = SIN_INSTANTE;
    for (const char *c = linea + 1; c < cierre; ++c)
        if ((c == linea + 1 || c[-1] == ',') && c[0] == 'c' && c[1] == ':')
            LeeInstante(c + 2, int(cierre - c - 2), &instante);
    return Sentencia(r, linea, largo, int(cierre + 1 - linea), instante);
}

// "1700000000123;N;$GPGGA,...": Signal K's raw log; rows of other protocols are skipped.
static bool LeeSignalK(const char *linea, int largo, EstadoFormatos *, Renglon *r)
{
    double ms;
    int i = LeeNumero(linea, largo, &ms);
    if (i == 0 || i + 1 >= largo || linea[i] != ';')
        return false;
    const char *fin = static_cast<const char *>(std::memchr(linea + i + 1, ';', largo - i - 1));
    if (fin == nullptr)
        return false;
    int inicio = int(fin + 1 - linea);
    if (fin - linea != i + 2 || linea[i + 1] != 'N' || inicio >= largo || !InicioSentencia(linea[inicio])) {
        *r = {RENGLON_SALTA, ms / MS_POR_S, 0, 0, false, 0};
        return true;
    }
    return Sentencia(r, linea, largo, inicio, ms / MS_POR_S);
}

// "2024-03-05 12:00:01: $GPGGA,..." (gpspipe -t) and "1709640001.25: $GPGGA,..." (gpspipe -u, -uu).
static bool LeeGpspipe(const char *linea, int largo, EstadoFormatos *, Renglon *r)
{
    double instante;
    int usados = LeeFechaHora(linea, largo, &instante);
    if (usados == 0) {
        usados = LeeNumero(linea, largo, &instante);
        if (usados == 0 || std::memchr(linea, '.', usados) == nullptr)
            return false;
    }
    if (usados + 2 >= largo || linea[usados] != ':' || linea[usados + 1] != ' ' ||
        !InicioSentencia(linea[usados + 2]))
        return false;
    return Sentencia(r, linea, largo, usados + 2, instante);
}

// "NMEA,$GPGGA,...*hh,1700000000123": a GnssLogger or GPSTest row; an empty time field: a row without time.
static bool LeeGnssLogger(const char *linea, int largo, EstadoFormatos *, Renglon *r)
{
    int n = SinFin(linea, largo);
    if (n < 6 || std::strncmp(linea, "NMEA,", 5) != 0 || !InicioSentencia(linea[5]))
        return false;
    int coma = n - 1;
    while (coma > 5 && linea[coma] != ',')
        --coma;
    int cifras = n - coma - 1;
    double ms = 0;
    if (coma == 5 || (cifras > 0 && LeeNumero(linea + coma + 1, cifras, &ms) != cifras))
        return false;
    Sentencia(r, linea, largo, 5, cifras > 0 ? Epoca(ms) : SIN_INSTANTE);
    r->largo = coma - 5;
    return true;
}

// Finds field `indice` of a CSV line, quotes left out. Returns false when it has fewer fields.
static bool CampoCsv(const char *linea, int n, int indice, int *inicio, int *fin)
{
    int i = 0;
    for (int campo = 0; i <= n; ++campo) {
        bool citado = i < n && linea[i] == '"';
        int desde = i + citado;
        int j = desde;
        while (j < n && (citado ? linea[j] != '"' : linea[j] != ','))
            ++j;
        if (campo == indice) {
            *inicio = desde;
            *fin = j;
            return true;
        }
        i = j + citado;
        while (i < n && linea[i] != ',')
            ++i;
        ++i;
    }
    return false;
}

// True when linea[inicio, fin) holds one of the names, in capitals or not.
static bool Nombra(const char *linea, int inicio, int fin, const char *const *nombres, int cuantos)
{
    for (int k = 0; k < cuantos; ++k) {
        int largo = int(std::strlen(nombres[k]));
        for (int i = inicio; i + largo <= fin; ++i)
            if (strncasecmp(linea + i, nombres[k], largo) == 0)
                return true;
    }
    return false;
}

// True when linea[inicio, fin) is a column's name: letters (of any script),
// digits, spaces and the signs "_-./()#%" (no JSON, no sentence, no quote).
static bool EsNombreColumna(const char *linea, int inicio, int fin)
{
    for (int i = inicio; i < fin; ++i) {
        unsigned char c = static_cast<unsigned char>(linea[i]);
        if (c < 0x80 && !std::isalnum(c) && (c == '\0' || std::strchr(" _-./()#%", c) == nullptr))
            return false;
    }
    return true;
}

// OpenCPN's data-monitor CSV header: column names with commas between, a time column among them.
static bool LeeCabeceraCsv(const char *linea, int largo, EstadoFormatos *estado, Renglon *r)
{
    int n = SinFin(linea, largo);
    if (estado->csv || std::memchr(linea, ',', n) == nullptr || Cifra(linea[0]))
        return false;
    EstadoFormatos leido = {true, -1, -1};
    int inicio, fin;
    for (int c = 0; CampoCsv(linea, n, c, &inicio, &fin); ++c) {
        if (!EsNombreColumna(linea, inicio, fin))
            return false;
        if (c >= CAMPOS_CSV)
            continue;
        if (leido.columnaMensaje < 0 && Nombra(linea, inicio, fin, NOMBRES_MENSAJE, int(std::size(NOMBRES_MENSAJE))))
            leido.columnaMensaje = c;
        else if (leido.columnaHora < 0 && Nombra(linea, inicio, fin, NOMBRES_HORA, int(std::size(NOMBRES_HORA))))
            leido.columnaHora = c;
    }
    if (leido.columnaHora < 0)
        return false;
    *estado = leido;
    *r = {RENGLON_SALTA, SIN_INSTANTE, 0, 0, false, 0};
    return true;
}

// A row of the CSV file whose header was read: its sentence and time columns.
static bool LeeFilaCsv(const char *linea, int largo, EstadoFormatos *estado, Renglon *r)
{
    if (!estado->csv)
        return false;
    int n = SinFin(linea, largo);
    int inicio = 0, fin = 0;
    bool hallado = estado->columnaMensaje >= 0 && CampoCsv(linea, n, estado->columnaMensaje, &inicio, &fin);
    for (int c = 0; !hallado && c < CAMPOS_CSV && CampoCsv(linea, n, c, &inicio, &fin); ++c)
        hallado = inicio < fin && InicioSentencia(linea[inicio]);
    if (!hallado || inicio == fin || !InicioSentencia(linea[inicio])) {
        *r = {RENGLON_SALTA, SIN_INSTANTE, 0, 0, false, 0};
        return true;
    }
    double instante = SIN_INSTANTE;
    int desde, hasta;
    if (CampoCsv(linea, n, estado->columnaHora, &desde, &hasta))
        LeeInstante(linea + desde, hasta - desde, &instante);
    *r = {RENGLON_DATOS, instante, inicio, fin - inicio, true, 0};
    return true;
}

// A reader of one format: true when it recognises the line, which it then reads into *r.
using LectorFormato = bool (*)(const char *linea, int largo, EstadoFormatos *estado, Renglon *r);

// The formats, tried in this order (a CSV header before the rows it announces).
static const LectorFormato FORMATOS[] = {
    LeeComentario,    // gpsd test logs, GnssLogger's header
    LeeEtiqueta,      // NMEA 4 TAG blocks
    LeeSignalK,       // Signal K raw logs
    LeeGpspipe,       // gpspipe -t, -u, -uu
    LeeGnssLogger,    // GnssLogger, GPSTest
    LeeFilaCsv,       // OpenCPN's data monitor, after its header
    LeeCabeceraCsv,   // OpenCPN's data monitor's header
};

Renglon LeeRenglon(const char *linea, int largo, EstadoFormatos *estado)
{
    Renglon r = {RENGLON_DATOS, SIN_INSTANTE, 0, largo, false, 0};
    if (largo == 0 || InicioSentencia(linea[0]))
        return r;
    for (LectorFormato lee : FORMATOS)
        if (lee(linea, largo, estado, &r))
            return r;
    return {RENGLON_DATOS, SIN_INSTANTE, 0, largo, false, 0};
}

double Espera(double salto, bool *recortado)
{
    *recortado = !(salto >= 0 && salto <= SALTO_MAXIMO_S);
    return *recortado ? EPOCA_S : salto;
}

void EmpiezaEpocas(EstadoEpoca *estado) { *estado = {}; }

// The seconds of the day a time field "hhmmss[.frac]" names, or SIN_INSTANTE.
static double SegundosDelDia(const char *hora)
{
    int largo = int(std::strlen(hora));
    int h = LeeCifras(hora, largo, 2), m = LeeCifras(hora + 2, largo - 2, 2);
    double s = 0;
    if (h < 0 || h >= 24 || m < 0 || m >= 60 || LeeNumero(hora + 4, largo - 4, &s) != largo - 4 ||
        LeeCifras(hora + 4, largo - 4, 2) < 0 || s >= 61)
        return SIN_INSTANTE;
    return h * 3600.0 + m * 60.0 + s;
}

// Seconds from the time field `antes` to `despues`, across midnight too; EPOCA_S when either is no time.
static double PasoEntreHoras(const char *antes, const char *despues, bool *recortado)
{
    double desde = SegundosDelDia(antes), hasta = SegundosDelDia(despues);
    *recortado = false;
    if (desde == SIN_INSTANTE || hasta == SIN_INSTANTE)
        return EPOCA_S;
    double salto = hasta - desde;
    return Espera(salto > 0 ? salto : salto + SEGUNDOS_DIA, recortado);
}

bool EmpiezaEpoca(EstadoEpoca *estado, const char *bytes, int n)
{
    for (int i = 0; i + 7 <= n; ++i) {
        if (bytes[i] != '$' || bytes[i + 6] != ',')
            continue;
        bool gga = std::strncmp(bytes + i + 3, "GGA", 3) == 0;
        bool rmc = std::strncmp(bytes + i + 3, "RMC", 3) == 0;
        bool zda = !estado->visto && std::strncmp(bytes + i + 3, "ZDA", 3) == 0;
        if (!gga && !rmc && !zda)
            continue;
        char hora[HORA_SIZE];
        int largo = 0;
        for (int j = i + 7; j < n && bytes[j] != ',' && bytes[j] != '*' && largo < HORA_SIZE - 1; ++j)
            hora[largo++] = bytes[j];
        hora[largo] = '\0';
        bool primera = !estado->visto && !estado->zda;
        bool nueva = primera || std::strcmp(hora, estado->hora) != 0 || (gga && estado->gga) ||
                     (rmc && estado->rmc) || (zda && estado->zda);
        if (nueva) {
            estado->paso = primera ? EPOCA_S : PasoEntreHoras(estado->hora, hora, &estado->recortado);
            std::memcpy(estado->hora, hora, sizeof hora);
            estado->gga = estado->rmc = estado->zda = false;
        }
        estado->visto = estado->visto || !zda;
        estado->gga = estado->gga || gga;
        estado->rmc = estado->rmc || rmc;
        estado->zda = estado->zda || zda;
        return nueva;
    }
    return false;
}
