// SPDX-License-Identifier: MIT
// orvela-gpx: turns the monitor's position log into a GPX 1.1 file, one
// track a run of the monitor (a FECHA header), one track point a record.
// Reads the log named on the command line (- for standard input; when none
// is, gpsreg.txt of the current folder if there is one, else the installed
// monitor's, $XDG_DATA_HOME/orvela/gpsreg.txt) and writes standard output, or
// with -o a file that appears whole or not at all: the GPX goes to a
// temporary file beside it (beside a symlink's target), renamed over it once
// complete with the old file's mode, and removed if the program is ended
// first. A -o that names no regular file (a device, a FIFO) is written
// straight into; one that names the log itself is refused. Nothing is
// written when the log cannot be read. Ends with one line on standard error
// saying how many points were written and how many lines were skipped, and
// the first of them.
#include "lector.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ORVELA_GPX_VERSION
#define ORVELA_GPX_VERSION "0"
#endif

static const char PROGRAMA[] = "orvela-gpx";
static const char REGISTRO_POR_OMISION[] = "gpsreg.txt";           // of the current folder
static const char REGISTRO_DEL_MONITOR[] = "/orvela/gpsreg.txt";    // in the user's data folder
static const char DATOS_EN_HOME[] = "/.local/share";                // that folder when XDG_DATA_HOME is not set
static const char ESTANDAR[] = "-";
constexpr int ESTADO_BIEN = 0;
constexpr int ESTADO_ERROR = 1;          // the log could not be read, the output not written or was the log
constexpr int ESTADO_USO = 2;            // a bad command line
constexpr int SEGUIR = -1;               // the command line leaves work to do
constexpr int SALTADAS_MOSTRADAS = 5;    // skipped line numbers listed at the end
constexpr mode_t MODO_FICHERO = 0666;    // as for any new file, less the umask
constexpr mode_t BITS_MODO = 07777;      // the mode bits an old output hands on to the new one
constexpr int MAX_ENLACES = 40;          // symlinks followed from -o, as many as the kernel follows
static const char SUFIJO_TEMPORAL[] = ".XXXXXX";
constexpr size_t EXTRA_TEMPORAL = 1 + sizeof SUFIJO_TEMPORAL - 1;   // the leading dot and the suffix
static const int SENALES_FIN[] = {SIGHUP, SIGINT, SIGTERM};         // signals that end the program

// ---------------------------------------------------------------------------
// Command line.

struct Opciones {
    std::string registro;   // the log to read, or "-"
    const char *salida;     // the file to write, or null (or "-") for standard output
};

// The installed monitor's log: in $XDG_DATA_HOME when that is an absolute
// path, else in ~/.local/share; empty when neither gives an absolute path.
static std::string RegistroDelMonitor()
{
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + REGISTRO_DEL_MONITOR;
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + DATOS_EN_HOME + REGISTRO_DEL_MONITOR;
    return "";
}

// The log read when none is named: gpsreg.txt of the current folder when it
// is there, else the installed monitor's.
static std::string RegistroPorOmision()
{
    struct stat st;
    std::string monitor = RegistroDelMonitor();
    if (stat(REGISTRO_POR_OMISION, &st) == 0 || monitor.empty())
        return REGISTRO_POR_OMISION;
    return monitor;
}

static void Uso(FILE *f)
{
    std::fprintf(f, "Uso: %s [REGISTRO] [-o SALIDA.gpx]\n     %s -h | --help | --version\n", PROGRAMA,
                 PROGRAMA);
}

static void Ayuda()
{
    Uso(stdout);
    std::fputs("Convierte el registro de posiciones del monitor en un fichero GPX 1.1.\n"
               "\n"
               "  REGISTRO       el registro que leer, - es la entrada estándar; si no se\n"
               "                 da, gpsreg.txt de la carpeta actual si está, si no el del\n"
               "                 monitor instalado, $XDG_DATA_HOME/orvela/gpsreg.txt\n"
               "                 (~/.local/share/orvela/gpsreg.txt sin XDG_DATA_HOME)\n",
               stdout);
    std::string monitor = RegistroDelMonitor();
    if (!monitor.empty())
        std::printf("                 Aquí: %s\n", monitor.c_str());
    std::fputs("  -o SALIDA.gpx  escribe SALIDA.gpx, entero o nada, en vez de la salida\n"
               "                 estándar (-o - es la salida estándar); un dispositivo o\n"
               "                 una FIFO se escriben tal cual\n"
               "  -h, --help     muestra esta ayuda\n"
               "  --version      muestra la versión\n"
               "\n"
               "Una traza por cada arranque del monitor (cada cabecera FECHA), un punto por\n"
               "registro; los registros sin posición o en 0,0 se saltan. Al acabar dice en\n"
               "la salida de error cuántos puntos escribió y cuántas líneas saltó. Estado:\n"
               "0 bien, 1 registro ilegible, salida no escrita o -o que nombra el registro,\n"
               "2 orden mal dada.\n",
               stdout);
}

static int MalUso(const char *que, const char *detalle)
{
    std::fprintf(stderr, "%s: %s%s\n", PROGRAMA, que, detalle);
    Uso(stderr);
    return ESTADO_USO;
}

// Reads the command line into o; returns SEGUIR, or the exit status when there is nothing more to do.
static int LeeOpciones(int argc, char **argv, Opciones &o)
{
    static const option largas[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    o.salida = nullptr;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":ho:", largas, nullptr)) != -1) {
        char corta[] = {'-', static_cast<char>(optopt), '\0'};
        switch (c) {
        case 'o':
            o.salida = optarg;
            break;
        case 'h':
            Ayuda();
            return ESTADO_BIEN;
        case 'V':
            std::printf("%s %s\n", PROGRAMA, ORVELA_GPX_VERSION);
            return ESTADO_BIEN;
        case ':':
            return MalUso("falta el fichero tras ", corta);
        default:
            return MalUso("opción no válida: ", optopt != 0 ? corta : argv[optind - 1]);
        }
    }
    if (argc - optind > 1)
        return MalUso("sobra el argumento ", argv[optind + 1]);
    o.registro = optind < argc ? argv[optind] : RegistroPorOmision();
    return SEGUIR;
}

// ---------------------------------------------------------------------------
// Files.

static void Falla(const char *que, const char *nombre, int error)
{
    std::fprintf(stderr, "%s: no se puede %s %s: %s\n", PROGRAMA, que, nombre, std::strerror(error));
}

// Opens the log; null (with errno set) when it cannot be read.
static FILE *AbreRegistro(const char *nombre)
{
    if (std::strcmp(nombre, ESTANDAR) == 0)
        return stdin;
    FILE *f = std::fopen(nombre, "r");
    struct stat st;
    if (f != nullptr && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

// True when the -o file `destino` is the log being read, a regular file
// that the GPX would replace.
static bool EsElRegistro(FILE *in, const char *destino)
{
    struct stat registro, salida;
    return destino != nullptr && std::strcmp(destino, ESTANDAR) != 0 && fstat(fileno(in), &registro) == 0 &&
           stat(destino, &salida) == 0 && S_ISREG(registro.st_mode) && registro.st_dev == salida.st_dev &&
           registro.st_ino == salida.st_ino;
}

struct Salida {
    FILE *f;
    const char *destino;     // the file named by -o, or null for standard output
    bool directa;            // destino is no regular file and is written straight into
    std::string real;       // destino with its symlinks followed: what the temporary file replaces
};

// The temporary file of -o, named for the signal handler, which removes it
// while `hayTemporal` is set.
static char temporal[PATH_MAX];
static volatile sig_atomic_t hayTemporal = 0;

// Ends the program on a signal as the signal would, less the temporary file.
static void AlTerminar(int senal)
{
    if (hayTemporal)
        unlink(temporal);
    raise(senal);   // the handler was reset: once this one returns, the default action ends the program
}

// Hands the signals that end the program to AlTerminar, but for those the
// program was started with ignored (a job started in the background), which
// stay ignored.
static void InstalaSenales()
{
    struct sigaction sa = {};
    sa.sa_handler = AlTerminar;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int senal : SENALES_FIN) {
        struct sigaction antes;
        if (sigaction(senal, nullptr, &antes) == 0 && antes.sa_handler != SIG_IGN)
            sigaction(senal, &sa, nullptr);
    }
}

// Holds back (SIG_BLOCK) or lets through (SIG_UNBLOCK) the signals that end
// the program, while the temporary file comes into being or goes.
static void BloqueaSenales(int como)
{
    sigset_t s;
    sigemptyset(&s);
    for (int senal : SENALES_FIN)
        sigaddset(&s, senal);
    sigprocmask(como, &s, nullptr);
}

// The folder part of ruta, with its slash ("" for a bare name).
static std::string Carpeta(const std::string &ruta)
{
    size_t barra = ruta.rfind('/');
    return barra == std::string::npos ? "" : ruta.substr(0, barra + 1);
}

// ruta with its symlinks followed to what a write would reach, also when the
// last link points at nothing yet. False (errno set) on a loop or a link
// that cannot be read.
static bool SigueEnlaces(const char *ruta, std::string &real)
{
    real = ruta;
    for (int i = 0; i < MAX_ENLACES; i++) {
        struct stat st;
        if (lstat(real.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char enlace[PATH_MAX];
        ssize_t n = readlink(real.c_str(), enlace, sizeof enlace);
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) == sizeof enlace) {
            errno = ENAMETOOLONG;
            return false;
        }
        enlace[n] = '\0';
        real = enlace[0] == '/' ? std::string(enlace) : Carpeta(real) + enlace;
    }
    errno = ELOOP;
    return false;
}

// Names the hidden temporary file beside `real`, ".NAME.XXXXXX", its NAME
// cut so that the whole stays within NAME_MAX. False when it does not fit.
static bool NombraTemporal(const std::string &real)
{
    std::string carpeta = Carpeta(real);
    std::string nombre = real.substr(carpeta.size(), NAME_MAX - EXTRA_TEMPORAL);
    int n = std::snprintf(temporal, sizeof temporal, "%s.%s%s", carpeta.c_str(), nombre.c_str(), SUFIJO_TEMPORAL);
    if (n < 0 || static_cast<size_t>(n) >= sizeof temporal) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// Removes the temporary file, unless a signal does it first.
static void QuitaTemporal()
{
    BloqueaSenales(SIG_BLOCK);
    unlink(temporal);
    hayTemporal = 0;
    BloqueaSenales(SIG_UNBLOCK);
}

// Opens a -o file that is no regular file (a device, a FIFO), to be written straight into.
static bool AbreDirecta(Salida &s)
{
    int fd = open(s.destino, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    s.f = fdopen(fd, "w");
    if (s.f == nullptr) {
        close(fd);
        return false;
    }
    s.directa = true;
    return true;
}

// Makes the temporary file of the -o file with the mode the GPX will have:
// the old file's, or that of a new file. False (errno set) when it cannot.
static bool AbreTemporal(Salida &s)
{
    struct stat viejo;
    bool hayViejo = stat(s.destino, &viejo) == 0;
    if (!SigueEnlaces(s.destino, s.real) || !NombraTemporal(s.real))
        return false;
    mode_t mascara = umask(0);
    umask(mascara);
    mode_t modo = hayViejo ? viejo.st_mode & BITS_MODO : MODO_FICHERO & ~mascara;
    InstalaSenales();
    BloqueaSenales(SIG_BLOCK);
    int fd = mkstemp(temporal);
    hayTemporal = fd >= 0;
    BloqueaSenales(SIG_UNBLOCK);
    if (fd < 0)
        return false;
    s.f = fdopen(fd, "w");
    if (fchmod(fd, modo) != 0 || s.f == nullptr) {
        int error = errno;
        if (s.f != nullptr)
            std::fclose(s.f);
        else
            close(fd);
        QuitaTemporal();
        errno = error;
        return false;
    }
    return true;
}

// Opens where the GPX goes: standard output; the -o file itself when it is
// no regular file; else a new temporary file beside it. False (with errno
// set) when it cannot be opened or made.
static bool AbreSalida(const char *destino, Salida &s)
{
    s.f = stdout;
    s.destino = nullptr;
    s.directa = false;
    if (destino == nullptr || std::strcmp(destino, ESTANDAR) == 0)
        return true;
    s.destino = destino;
    struct stat st;
    if (stat(destino, &st) == 0 && !S_ISREG(st.st_mode))
        return AbreDirecta(s);
    return AbreTemporal(s);
}

// Writes out what is left and, for a temporary file, puts it in place; on a
// failure no temporary file is left behind and errno tells why.
static bool CierraSalida(Salida &s)
{
    bool bien = std::fflush(s.f) == 0 && !std::ferror(s.f);
    int error = errno;
    if (s.destino == nullptr)
        return bien;
    if (bien && !s.directa && fsync(fileno(s.f)) != 0) {
        bien = false;
        error = errno;
    }
    if (std::fclose(s.f) != 0 && bien) {
        bien = false;
        error = errno;
    }
    if (!s.directa) {
        BloqueaSenales(SIG_BLOCK);
        if (bien && std::rename(temporal, s.real.c_str()) != 0) {
            bien = false;
            error = errno;
        }
        if (!bien)
            unlink(temporal);
        hayTemporal = 0;
        BloqueaSenales(SIG_UNBLOCK);
    }
    errno = error;
    return bien;
}

// Drops the temporary file of -o.
static void AbandonaSalida(Salida &s)
{
    if (s.destino == nullptr)
        return;
    std::fclose(s.f);
    if (!s.directa)
        QuitaTemporal();
}

// ---------------------------------------------------------------------------
// GPX.

static void EmpiezaGpx(FILE *f)
{
    std::fprintf(f,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<gpx version=\"1.1\" creator=\"%s %s\" xmlns=\"http://www.topografix.com/GPX/1/1\"\n"
                 "     xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                 "     xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
                 "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n",
                 PROGRAMA, ORVELA_GPX_VERSION);
}

// A track named after the run's start, "2012-06-05 09:41:03 UTC".
static void EmpiezaTraza(FILE *f, int64_t inicio)
{
    char iso[FECHA_ISO_SIZE];
    TextoFechaIso(inicio, iso, sizeof iso);
    iso[10] = ' ';
    iso[19] = '\0';
    std::fprintf(f, "  <trk>\n    <name>%s UTC</name>\n    <trkseg>\n", iso);
}

static void EscribePunto(FILE *f, const Punto &p)
{
    char iso[FECHA_ISO_SIZE];
    TextoFechaIso(p.tiempo, iso, sizeof iso);
    std::fprintf(f, "      <trkpt lat=\"%s\" lon=\"%s\"><time>%s</time></trkpt>\n", p.lat, p.lon, iso);
}

static void TerminaTraza(FILE *f) { std::fputs("    </trkseg>\n  </trk>\n", f); }

static void TerminaGpx(FILE *f) { std::fputs("</gpx>\n", f); }

// ---------------------------------------------------------------------------
// Conversion.

struct Cuenta {
    long long puntos;
    long long saltadas;
    long long primeras[SALTADAS_MOSTRADAS];   // numbers, from 1, of the first lines skipped
};

static void Salta(Cuenta &c, long long linea)
{
    if (c.saltadas < SALTADAS_MOSTRADAS)
        c.primeras[c.saltadas] = linea;
    c.saltadas++;
}

// Converts the whole log `in` into GPX on `out`, stopping early if out fails;
// false (errno set) when the log could not be read to its end. Nothing is
// written before the log's first read went well, and a GPX whose log failed
// half way gets no end.
static bool Convierte(FILE *in, FILE *out, Cuenta &c)
{
    Lector l;
    IniciaLector(l);
    LineaRegistro r;
    Punto p;
    bool enTraza = false;
    long long linea = 0;
    bool hay = SiguienteLinea(in, r);
    if (std::ferror(in))
        return false;
    EmpiezaGpx(out);
    for (; hay && !std::ferror(out); hay = SiguienteLinea(in, r)) {
        linea++;
        switch (LeeLinea(l, r, p)) {
        case LINEA_CABECERA:
            if (enTraza)
                TerminaTraza(out);
            enTraza = false;
            break;
        case LINEA_PUNTO:
            if (!enTraza)
                EmpiezaTraza(out, l.inicio);
            enTraza = true;
            EscribePunto(out, p);
            c.puntos++;
            break;
        case LINEA_SALTADA:
            Salta(c, linea);
            break;
        case LINEA_VACIA:
            break;
        }
    }
    if (std::ferror(in))
        return false;
    if (enTraza)
        TerminaTraza(out);
    TerminaGpx(out);
    return true;
}

// "orvela-gpx: 30 puntos escritos, 2 líneas saltadas (3, 8)"
static void Resumen(const Cuenta &c)
{
    std::fprintf(stderr, "%s: %lld %s, %lld %s", PROGRAMA, c.puntos,
                 c.puntos == 1 ? "punto escrito" : "puntos escritos", c.saltadas,
                 c.saltadas == 1 ? "línea saltada" : "líneas saltadas");
    for (long long i = 0; i < c.saltadas && i < SALTADAS_MOSTRADAS; i++)
        std::fprintf(stderr, "%s%lld", i == 0 ? " (" : ", ", c.primeras[i]);
    if (c.saltadas > SALTADAS_MOSTRADAS)
        std::fputs(", ...", stderr);
    std::fputs(c.saltadas > 0 ? ")\n" : "\n", stderr);
}

int main(int argc, char **argv)
{
    Opciones o;
    int estado = LeeOpciones(argc, argv, o);
    if (estado != SEGUIR)
        return estado;
    const char *registro = o.registro.c_str();
    FILE *in = AbreRegistro(registro);
    if (in == nullptr) {
        Falla("leer", registro, errno);
        return ESTADO_ERROR;
    }
    if (EsElRegistro(in, o.salida)) {
        std::fprintf(stderr, "%s: no se puede escribir %s: es el registro que se lee\n", PROGRAMA, o.salida);
        return ESTADO_ERROR;
    }
    Salida s;
    if (!AbreSalida(o.salida, s)) {
        Falla("escribir", o.salida, errno);
        return ESTADO_ERROR;
    }
    Cuenta c = {};
    if (!Convierte(in, s.f, c)) {
        Falla("leer", registro, errno);
        AbandonaSalida(s);
        return ESTADO_ERROR;
    }
    if (!CierraSalida(s)) {
        Falla("escribir", s.destino != nullptr ? s.destino : "la salida estándar", errno);
        return ESTADO_ERROR;
    }
    Resumen(c);
    return ESTADO_BIEN;
}
