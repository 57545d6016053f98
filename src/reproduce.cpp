// SPDX-License-Identifier: MIT
// The replaying source, read by the source (fuente) a line at a time. The
// file is read one line ahead, into a fixed buffer (a line longer than it
// is handed on in pieces, as bytes); formatos says what each line holds and
// when it was received, and each line is held back until the replay's clock
// (monotonic, started by the first read, scaled by ritmo) reaches its time:
//   - a line with a time: as long after the first timed line of the pass as
//     the recording says;
//   - a line without: one epoch (1 s) after the epoch before when it begins
//     a new one (formatos' rule: a GGA or RMC with a new time);
//   - after a "#Serial: N" line, no sooner than the line before it would
//     have left a wire at N baud (10 bits a byte).
// Each pass (the first, and each that bucle starts again) begins one epoch
// after the clock started or the pass before ended, as a receiver's first
// sentences come a second after it is switched on. Times never go back: a
// line whose time is earlier than its forerunner's goes out with it.
#include "reproduce.h"

#include "formatos.h"
#include "notifica.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr int LINEA_SIZE = 4096;           // the longest line read whole
constexpr double EPOCA_MS = 1000;          // one epoch of a recording without times
constexpr double BITS_BYTE = 10;           // 8N1 on the wire
constexpr int CIFRAS_RITMO = 16;           // "ritmo=" value, terminator included

static const char PREFIJO[] = "file://";
static const char OPCION_RITMO[] = "ritmo=";
static const char OPCION_BUCLE[] = "bucle";

static DestinoFichero destino;             // the DEVICE's path and options
static FILE *fichero = nullptr;            // the recording, or null
static char linea[LINEA_SIZE];             // the line read ahead
static Renglon renglon;                    // what it holds
static bool hayRenglon = false;            // a line is read ahead and waits for its time
static EstadoFormatos formatos;            // the reader's state in this pass
static EstadoEpoca epocas;                 // the epochs of this pass
static bool empezado = false;              // the clock runs
static double inicio;                      // when it started, ms of the monotonic clock
static double vence = 0;                   // when the last line handed on was due, ms of the replay
static bool conBase = false;               // a timed line has been read in this pass
static double baseInstante, baseVence;     // the first timed line of the pass: its time, when due
static double libre = 0;                   // when the wire is free at the #Serial speed
static int baudios = 0;                    // that speed; 0: none given
static bool pasadaNueva = true;            // no line handed on yet in this pass

bool EsReproduccion(const char *dispositivo)
{
    return std::strncmp(dispositivo, PREFIJO, sizeof PREFIJO - 1) == 0;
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
    size_t largo = std::strcspn(ruta, "?");
    if (largo == 0)
        return "falta la ruta del fichero";
    if (largo >= sizeof d->ruta)
        return "ruta demasiado larga";
    std::memcpy(d->ruta, ruta, largo);
    d->ruta[largo] = '\0';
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
static void EmpiezaPasada()
{
    EmpiezaFormatos(&formatos);
    EmpiezaEpocas(&epocas);
    conBase = false;
    pasadaNueva = true;
}

void AbreReproduccion(const char *dispositivo)
{
    const char *mal = AnalizaFichero(dispositivo, &destino);
    if (mal != nullptr) {
        ComunicaFormato("Dispositivo %s: %s", dispositivo, mal);
        std::exit(-1);
    }
    int fd = open(destino.ruta, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        fd = -1;
        errno = EISDIR;
    }
    if (fd >= 0)
        fichero = fdopen(fd, "rb");
    if (fichero == nullptr) {
        std::puts("Error puerto de comunicaciones");
        ComunicaFormato("No se puede abrir %s: %s", dispositivo, std::strerror(errno));
        std::exit(-1);
    }
    empezado = false;
    vence = libre = 0;
    baudios = 0;
    EmpiezaPasada();
}

// Milliseconds of the monotonic clock.
static double AhoraMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Reads the next piece of the file into linea: up to its LF, or as much as
// fits. Returns its length; 0 at the end of the file or while a FIFO has nothing.
static int LeePieza()
{
    int n = 0;
    int c;
    while (n < LINEA_SIZE && (c = std::getc(fichero)) != EOF) {
        linea[n++] = char(c);
        if (c == '\n')
            break;
    }
    if (n == 0 && std::ferror(fichero) && errno == EAGAIN)
        std::clearerr(fichero);
    return n;
}

// When the line just read is due, in ms of the replay; takes note of the epoch it starts.
static double Vence(const char *bytes, int n)
{
    double cuando = vence;
    double escala = 1 / destino.ritmo;
    bool epoca = EmpiezaEpoca(&epocas, bytes, n);
    if (pasadaNueva)
        cuando += EPOCA_MS * escala;
    if (renglon.instante != SIN_INSTANTE) {
        if (!conBase) {
            conBase = true;
            baseInstante = renglon.instante;
            baseVence = cuando;
        }
        double segun = baseVence + (renglon.instante - baseInstante) * 1000 * escala;
        cuando = segun > cuando ? segun : cuando;
    } else if (epoca && !pasadaNueva) {
        cuando += EPOCA_MS * escala;
    }
    if (baudios > 0 && libre > cuando)
        cuando = libre;
    return cuando;
}

// Reads ahead the next line that holds bytes to hand on. Returns false at
// the end of the recording (or while a FIFO has nothing).
static bool SiguienteRenglon()
{
    for (;;) {
        int n = LeePieza();
        if (n == 0 && !std::feof(fichero))
            return false;
        if (n == 0) {
            if (!destino.bucle || pasadaNueva)   // an empty pass would loop for ever
                return false;
            std::rewind(fichero);
            EmpiezaPasada();
            continue;
        }
        renglon = LeeRenglon(linea, n, &formatos);
        if (renglon.baudios > 0)
            baudios = renglon.baudios;
        if (renglon.clase != RENGLON_DATOS || renglon.largo <= 0)
            continue;
        vence = Vence(linea + renglon.inicio, renglon.largo);
        if (baudios > 0)
            libre = vence + (renglon.largo + 2 * renglon.conFin) * BITS_BYTE * 1000 / baudios / destino.ritmo;
        pasadaNueva = false;
        return true;
    }
}

ssize_t LeeReproduccion(char *buffer, size_t tamano)
{
    errno = EAGAIN;
    if (fichero == nullptr)
        return -1;
    if (!empezado) {
        empezado = true;
        inicio = AhoraMs();
        return -1;
    }
    if (!hayRenglon)
        hayRenglon = SiguienteRenglon();
    if (!hayRenglon && std::feof(fichero))
        return 0;
    errno = EAGAIN;
    if (!hayRenglon || vence > AhoraMs() - inicio)
        return -1;
    hayRenglon = false;
    size_t n = size_t(renglon.largo) < tamano - 2 ? size_t(renglon.largo) : tamano - 2;
    std::memcpy(buffer, linea + renglon.inicio, n);
    if (renglon.conFin) {
        buffer[n++] = '\r';
        buffer[n++] = '\n';
    }
    return ssize_t(n);
}

void CierraReproduccion()
{
    if (fichero != nullptr)
        std::fclose(fichero);
    fichero = nullptr;
    hayRenglon = false;
}
