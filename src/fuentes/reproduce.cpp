// SPDX-License-Identifier: MIT
// The replaying source, read by the source (fuente) a line at a time. The
// file is read one line ahead, into a fixed buffer (a line longer than it
// is handed on in pieces, as bytes; a line is read on only once its LF has
// arrived, or the end of the file); formatos says what each line holds and
// when it was received, and each line is held back until the replay's clock
// (the caller's, started by the first read, scaled by ritmo) reaches its time:
//   - a line with a time: as long after the timed line before it as the
//     recording says;
//   - a line without: when it begins a new epoch (formatos' rule: a GGA or
//     RMC with a new time), as long after the epoch before as their times
//     say, or one epoch (1 s) when they carry none;
//   - after a "#Serial: N" line, no sooner than the line before it would
//     have left a wire at N baud (10 bits a byte).
// A gap of more than SALTO_MAXIMO_S in those times, or a step back, is
// replayed as one epoch, and said once on standard error. Each pass (the
// first, and each that bucle starts again) begins one epoch after the clock
// started or the pass before ended, as a receiver's first sentences come a
// second after it is switched on; a pass whose last line has no LF gets one.
#include "fuentes/reproduce.h"

#include "fuentes/dispositivos.h"
#include "fuentes/formatos.h"
#include "salidas/notifica.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr int LINEA_SIZE = 4096;           // the longest line read whole
constexpr int BLOQUE_SIZE = 65536;         // one read of the file
constexpr double MS_POR_S = 1000;
constexpr double BITS_BYTE = 10;           // 8N1 on the wire
constexpr int CIFRAS_RITMO = 16;           // "ritmo=" value, terminator included

static const char PREFIJO[] = "file://";   // of any case, as the other schemes
static const char ESTA_MAQUINA[] = "localhost";   // the one host a file:// DEVICE may name
static const char OPCION_RITMO[] = "ritmo=";
static const char OPCION_BUCLE[] = "bucle";

// What one pass over the file keeps: the first pass, and each that bucle starts again.
struct Pasada {
    int bloqueLargo = 0;         // bytes in the last read of the file
    int bloqueLeido = 0;         // of them taken into linea
    int pieza = 0;               // bytes of the line read ahead so far
    EstadoFormatos formatos;     // the reader's state in this pass
    EstadoEpoca epocas;          // the epochs of this pass
    bool conBase = false;        // a timed line has been read in this pass
    bool nueva = true;           // no line handed on yet in this pass
};

// What the replay keeps, from its opening to its close.
struct EstadoReproduccion {
    DestinoFichero destino = {};       // the DEVICE's path and options
    char nombre[2 * RUTA_SIZE] = {};   // the DEVICE, as messages name it
    int fichero = -1;                  // the recording's descriptor, or -1
    char bloque[BLOQUE_SIZE] = {};     // the last read of the file
    char linea[LINEA_SIZE + 1] = {};   // the line read ahead (and a LF a pass may add)
    int errorLectura = 0;              // the error that ended the replay, or 0
    bool saltoDicho = false;           // a gap cut short has been said
    Renglon renglon = {};              // what the line read ahead holds
    bool hayRenglon = false;           // a line is read ahead and waits for its time
    bool empezado = false;             // the clock runs
    double inicio = 0;                 // when it started, ms of the caller's clock
    double vence = 0;                  // when the last line handed on was due, ms of the replay
    double ultimoInstante = 0;         // the time of the last timed line of the pass
    double programa = 0;               // when the recording's times put it, ms of the replay
    double libre = 0;                  // when the wire is free at the #Serial speed
    int baudios = 0;                   // that speed; 0: none given
    Pasada pasada;                     // the pass under way
};
static EstadoReproduccion reproduccion;

bool EsReproduccion(const char *dispositivo)
{
    return strncasecmp(dispositivo, PREFIJO, sizeof PREFIJO - 1) == 0;
}

// The value of hexadecimal digit c.
static int Hexadecimal(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Copies the `largo` bytes of a DEVICE's path at `ruta` into destino
// (`tamano` bytes), each %XX decoded; a '%' not followed by two hexadecimal
// digits stays as it is. Returns nullptr, or what is wrong with it.
static const char *DecodificaRuta(const char *ruta, size_t largo, char *destino, size_t tamano)
{
    size_t n = 0;
    for (size_t i = 0; i < largo; ++i) {
        char c = ruta[i];
        if (c == '%' && i + 2 < largo && std::isxdigit(static_cast<unsigned char>(ruta[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(ruta[i + 2]))) {
            c = char(Hexadecimal(ruta[i + 1]) * 16 + Hexadecimal(ruta[i + 2]));
            i += 2;
            if (c == '\0')
                return "la ruta no puede llevar %00";
        }
        if (n + 1 >= tamano)
            return "ruta demasiado larga";
        destino[n++] = c;
    }
    destino[n] = '\0';
    return nullptr;
}

// Reads a ritmo's value: a decimal number from RITMO_MINIMO to RITMO_MAXIMO. Returns false when it is none.
static bool LeeRitmo(const char *texto, size_t n, double *ritmo)
{
    char cifras[CIFRAS_RITMO];
    if (n == 0 || n >= sizeof cifras || std::strspn(texto, "0123456789.") < n)
        return false;
    std::memcpy(cifras, texto, n);
    cifras[n] = '\0';
    char *fin;
    *ritmo = std::strtod(cifras, &fin);
    return *fin == '\0' && *ritmo >= RITMO_MINIMO && *ritmo <= RITMO_MAXIMO;
}

const char *AnalizaFichero(const char *dispositivo, DestinoFichero *d)
{
    if (!EsReproduccion(dispositivo))
        return "no es un fichero";
    const char *ruta = dispositivo + sizeof PREFIJO - 1;
    const size_t maquina = sizeof ESTA_MAQUINA - 1;
    if (strncasecmp(ruta, ESTA_MAQUINA, maquina) == 0 && std::strchr("/?", ruta[maquina]) != nullptr)
        ruta += maquina;   // file://localhost/RUTA is file:///RUTA (and file://localhost names none)
    size_t largo = std::strcspn(ruta, "?");
    if (largo == 0)
        return "falta la ruta del fichero";
    const char *mal = DecodificaRuta(ruta, largo, d->ruta, sizeof d->ruta);
    if (mal != nullptr)
        return mal;
    d->ritmo = 1;
    d->bucle = false;
    for (const char *opcion = ruta + largo; *opcion != '\0';) {
        ++opcion;                                  // the '?' or '&' before it
        size_t n = std::strcspn(opcion, "&");
        const size_t nr = sizeof OPCION_RITMO - 1;
        if (n == sizeof OPCION_BUCLE - 1 && std::strncmp(opcion, OPCION_BUCLE, n) == 0)
            d->bucle = true;
        else if (n < nr || std::strncmp(opcion, OPCION_RITMO, nr) != 0)
            return "opción desconocida (valen ritmo=N y bucle)";
        else if (!LeeRitmo(opcion + nr, n - nr, &d->ritmo))
            return "ritmo no válido (un número de 0.1 a 100)";
        opcion += n;
    }
    return nullptr;
}

// Starts a pass over the file from its first line.
static void EmpiezaPasada() { reproduccion.pasada = {}; }

void AbreReproduccion(const char *dispositivo)
{
    reproduccion = {};
    const char *mal = AnalizaFichero(dispositivo, &reproduccion.destino);
    if (mal != nullptr) {
        ComunicaFormato("Dispositivo %s: %s", dispositivo, mal);
        std::exit(-1);
    }
    std::snprintf(reproduccion.nombre, sizeof reproduccion.nombre, "%s", dispositivo);
    int fichero = open(reproduccion.destino.ruta, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fichero >= 0 && fstat(fichero, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fichero);
        fichero = -1;
        errno = EISDIR;
    }
    if (fichero < 0)
        NoSeAbre(dispositivo, errno);
    reproduccion.fichero = fichero;
}

// What reading the file gave.
enum Pieza {
    PIEZA_LISTA,    // a line, or as much of one as fits, is in linea
    PIEZA_FALTA,    // nothing whole yet (a FIFO's writer has not sent it)
    PIEZA_FIN,      // the end of the file
    PIEZA_ERROR,    // the file cannot be read: errorLectura says why
};

// Reads on the piece of the file in linea: up to its LF, as much as fits,
// or to the end of the file (a LF added there with bucle). Its length is pieza.
static Pieza LeePieza()
{
    EstadoReproduccion &r = reproduccion;
    Pasada &p = reproduccion.pasada;
    for (;;) {
        if (p.bloqueLeido == p.bloqueLargo) {
            ssize_t n = read(r.fichero, r.bloque, sizeof r.bloque);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return PIEZA_FALTA;
            if (n < 0) {
                r.errorLectura = errno;
                return PIEZA_ERROR;
            }
            if (n == 0 && p.pieza == 0)
                return PIEZA_FIN;
            if (n == 0) {
                if (r.destino.bucle && r.linea[p.pieza - 1] != '\n')
                    r.linea[p.pieza++] = '\n';
                return PIEZA_LISTA;
            }
            p.bloqueLargo = int(n);
            p.bloqueLeido = 0;
        }
        int toma = p.bloqueLargo - p.bloqueLeido < LINEA_SIZE - p.pieza ? p.bloqueLargo - p.bloqueLeido : LINEA_SIZE - p.pieza;
        const char *desde = r.bloque + p.bloqueLeido;
        const char *lf = static_cast<const char *>(std::memchr(desde, '\n', size_t(toma)));
        if (lf != nullptr)
            toma = int(lf - desde) + 1;
        std::memcpy(r.linea + p.pieza, desde, size_t(toma));
        p.pieza += toma;
        p.bloqueLeido += toma;
        if (lf != nullptr || p.pieza == LINEA_SIZE)
            return PIEZA_LISTA;
    }
}

// Says once that the recording's times jump and how that is replayed.
static void DiceSalto()
{
    if (reproduccion.saltoDicho)
        return;
    reproduccion.saltoDicho = true;
    ComunicaFormato("%s: la grabación salta en el tiempo (más de %g s, o hacia atrás); "
                    "cada salto así se reproduce como de %g s",
                    reproduccion.nombre, SALTO_MAXIMO_S, EPOCA_S);
}

// When the line just read is due, in ms of the replay; takes note of the epoch it starts.
static double Vence(const char *bytes, int n)
{
    EstadoReproduccion &r = reproduccion;
    Pasada &p = reproduccion.pasada;
    double cuando = r.vence;
    double escala = MS_POR_S / r.destino.ritmo;   // ms of the replay a second of the recording
    bool epoca = EmpiezaEpoca(&p.epocas, bytes, n);
    if (p.nueva)
        cuando += EPOCA_S * escala;
    if (r.renglon.instante != SIN_INSTANTE) {
        bool recortado = false;
        if (!p.conBase) {
            p.conBase = true;
            r.programa = cuando;
        } else {
            r.programa += Espera(r.renglon.instante - r.ultimoInstante, &recortado) * escala;
        }
        r.ultimoInstante = r.renglon.instante;
        cuando = r.programa > cuando ? r.programa : cuando;
        if (recortado)
            DiceSalto();
    } else if (epoca && !p.nueva) {
        cuando += p.epocas.paso * escala;
        if (p.epocas.recortado)
            DiceSalto();
    }
    if (r.baudios > 0 && r.libre > cuando)
        cuando = r.libre;
    return cuando;
}

// Reads ahead the next line that holds bytes to hand on, adding the bytes
// of the lines skipped on the way to *saltados while it is under `limite`.
static Pieza SiguienteRenglon(int limite, int *saltados)
{
    EstadoReproduccion &r = reproduccion;
    for (;;) {
        if (*saltados >= limite)
            return PIEZA_FALTA;
        Pieza p = LeePieza();
        if (p == PIEZA_FIN && r.destino.bucle && !r.pasada.nueva) {   // an empty pass would loop for ever
            lseek(r.fichero, 0, SEEK_SET);
            EmpiezaPasada();
            continue;
        }
        if (p != PIEZA_LISTA)
            return p;
        int n = r.pasada.pieza;
        r.pasada.pieza = 0;
        r.renglon = LeeRenglon(r.linea, n, &r.pasada.formatos);
        if (r.renglon.baudios > 0)
            r.baudios = r.renglon.baudios;
        if (r.renglon.clase != RENGLON_DATOS || r.renglon.largo <= 0) {
            *saltados += n;
            continue;
        }
        r.vence = Vence(r.linea + r.renglon.inicio, r.renglon.largo);
        if (r.baudios > 0)
            r.libre = r.vence + (r.renglon.largo + 2 * r.renglon.conFin) * BITS_BYTE * MS_POR_S / r.baudios / r.destino.ritmo;
        r.pasada.nueva = false;
        return PIEZA_LISTA;
    }
}

ssize_t LeeReproduccion(char *buffer, size_t tamano, double ahoraMs, int limite, int *saltados)
{
    EstadoReproduccion &r = reproduccion;
    *saltados = 0;
    errno = r.errorLectura != 0 ? r.errorLectura : EAGAIN;
    if (r.fichero < 0 || r.errorLectura != 0)
        return -1;
    if (!r.empezado) {
        r.empezado = true;
        r.inicio = ahoraMs;
        return -1;
    }
    if (!r.hayRenglon) {
        Pieza p = SiguienteRenglon(limite, saltados);
        if (p == PIEZA_FIN)
            return 0;
        if (p == PIEZA_ERROR) {
            ComunicaFormato("No se puede leer %s: %s", r.nombre, std::strerror(r.errorLectura));
            errno = r.errorLectura;
            return -1;
        }
        r.hayRenglon = p == PIEZA_LISTA;
    }
    errno = EAGAIN;
    if (!r.hayRenglon || r.vence > ahoraMs - r.inicio)
        return -1;
    r.hayRenglon = false;
    size_t n = size_t(r.renglon.largo) < tamano - 2 ? size_t(r.renglon.largo) : tamano - 2;
    std::memcpy(buffer, r.linea + r.renglon.inicio, n);
    if (r.renglon.conFin) {
        buffer[n++] = '\r';
        buffer[n++] = '\n';
    }
    return ssize_t(n);
}

double VenceReproduccion()
{
    const EstadoReproduccion &r = reproduccion;
    if (r.fichero < 0 || r.errorLectura != 0)
        return -1;
    return r.empezado && r.hayRenglon ? r.inicio + r.vence : 0;
}

void CierraReproduccion()
{
    if (reproduccion.fichero >= 0)
        close(reproduccion.fichero);
    reproduccion.fichero = -1;
    reproduccion.hayRenglon = false;
}

// The file a file:// DEVICE reads: its decoded path, kept in the replay's
// destino until AbreReproduccion reads the DEVICE again; nullptr when the
// DEVICE is malformed.
static const char *RutaReproducida(const char *dispositivo)
{
    DestinoFichero &leido = reproduccion.destino;
    return AnalizaFichero(dispositivo, &leido) == nullptr ? leido.ruta : nullptr;
}

// Milliseconds of the monotonic clock, the replay's.
static double AhoraMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// One line of the recording whose time has come (FUENTE_REPRODUCCION's lee):
// the end of the file, or an error reading it, is the source gone.
static Lectura LeeDeReproduccion(char *buffer, int tamano, int limite, int *pasados, int *leidos)
{
    ssize_t n = LeeReproduccion(buffer, size_t(tamano), AhoraMs(), limite, pasados);
    *leidos = int(n);
    return ClasificaLectura(n, errno, true);
}

// How long the loop may wait, `tope` ms at most, for the next line: until
// it is due; a recording has no descriptor to wait on.
static int EsperaReproduccion(int tope, int *descriptor)
{
    *descriptor = -1;
    double vence = VenceReproduccion();
    if (vence < 0)
        return tope;
    double falta = vence - AhoraMs();
    return falta <= 0 ? 0 : falta >= tope ? tope : int(falta) + 1;
}

// The pace the DEVICE asked, times the recording's.
static double RitmoReproduccion() { return reproduccion.destino.ritmo; }

// A recording has no kind of its own in a recording's header.
static TipoFuente TipoReproduccion() { return FUENTE_OTRA; }

const OperacionesFuente FUENTE_REPRODUCCION = {
    false,                  // red
    RutaReproducida,        // leido
    AbreReproduccion,       // abre
    Nunca,                  // reabre
    LeeDeReproduccion,      // lee
    CierraReproduccion,     // cierra
    TipoReproduccion,       // tipo
    Siempre,                // vigilada
    Siempre,                // reabrible
    Nunca,                  // conVelocidad
    SinVelocidad,           // ponVelocidad
    SinMarcaErrores,        // marcaErrores
    UnSoloTramo,            // tramo
    RitmoReproduccion,      // ritmo
    EsperaReproduccion,     // espera
};
