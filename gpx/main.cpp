// orvela-gpx: turns the monitor's position log into a GPX 1.1 file, one
// track a run of the monitor (a FECHA header), one track point a record.
// Reads the log named on the command line (gpsreg.txt when none is, - for
// standard input) and writes standard output, or with -o a file that appears
// whole or not at all: the GPX goes to a temporary file beside it, renamed
// over it once complete. Ends with one line on standard error saying how many
// points were written and how many lines were skipped, and the first of them.
#include "lector.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ORVELA_GPX_VERSION
#define ORVELA_GPX_VERSION "0"
#endif

static const char PROGRAMA[] = "orvela-gpx";
static const char REGISTRO_POR_OMISION[] = "gpsreg.txt";
static const char ESTANDAR[] = "-";
constexpr int ESTADO_BIEN = 0;
constexpr int ESTADO_ERROR = 1;          // the log could not be read or the output not written
constexpr int ESTADO_USO = 2;            // a bad command line
constexpr int SEGUIR = -1;               // the command line leaves work to do
constexpr int SALTADAS_MOSTRADAS = 5;    // skipped line numbers listed at the end
constexpr mode_t MODO_FICHERO = 0666;    // as for any new file, less the umask

// ---------------------------------------------------------------------------
// Command line.

struct Opciones {
    const char *registro;   // the log to read, or "-"
    const char *salida;     // the file to write, or null (or "-") for standard output
};

static void Uso(FILE *f) { std::fprintf(f, "Uso: %s [REGISTRO] [-o SALIDA.gpx]\n", PROGRAMA); }

static void Ayuda()
{
    Uso(stdout);
    std::fputs("Convierte el registro de posiciones del monitor en un fichero GPX 1.1.\n"
               "\n"
               "  REGISTRO       el registro que leer: gpsreg.txt si no se da, - es la\n"
               "                 entrada estándar\n"
               "  -o SALIDA.gpx  escribe SALIDA.gpx, entero o nada, en vez de la salida\n"
               "                 estándar (-o - es la salida estándar)\n"
               "  --help         muestra esta ayuda\n"
               "  --version      muestra la versión\n"
               "\n"
               "Una traza por cada arranque del monitor (cada cabecera FECHA), un punto por\n"
               "registro; al acabar dice en la salida de error cuántos puntos escribió y\n"
               "cuántas líneas saltó. Estado: 0 bien, 1 registro ilegible o salida no\n"
               "escrita, 2 orden mal dada.\n",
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
    o.registro = REGISTRO_POR_OMISION;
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
    if (optind < argc)
        o.registro = argv[optind];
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

struct Salida {
    FILE *f;
    const char *destino;     // the file named by -o, or null for standard output
    std::string temporal;    // the temporary file beside it
};

// Opens where the GPX goes: standard output, or a new temporary file beside
// the -o file. False (with errno set) when it cannot be made.
static bool AbreSalida(const char *destino, Salida &s)
{
    s.f = stdout;
    s.destino = nullptr;
    if (destino == nullptr || std::strcmp(destino, ESTANDAR) == 0)
        return true;
    s.destino = destino;
    std::string ruta = destino;
    size_t barra = ruta.rfind('/');
    size_t base = barra == std::string::npos ? 0 : barra + 1;
    s.temporal = ruta.substr(0, base) + "." + ruta.substr(base) + ".XXXXXX";
    int fd = mkstemp(&s.temporal[0]);
    if (fd < 0)
        return false;
    mode_t mascara = umask(0);
    umask(mascara);
    s.f = fdopen(fd, "w");
    if (fchmod(fd, MODO_FICHERO & ~mascara) != 0 || s.f == nullptr) {
        int error = errno;
        if (s.f != nullptr)
            std::fclose(s.f);
        else
            close(fd);
        unlink(s.temporal.c_str());
        errno = error;
        return false;
    }
    return true;
}

// Writes out what is left and, for -o, puts the file in place; on a failure
// no file is left behind and errno tells why.
static bool CierraSalida(Salida &s)
{
    bool bien = std::fflush(s.f) == 0 && !std::ferror(s.f);
    int error = errno;
    if (s.destino == nullptr)
        return bien;
    if (bien && fsync(fileno(s.f)) != 0) {
        bien = false;
        error = errno;
    }
    if (std::fclose(s.f) != 0 && bien) {
        bien = false;
        error = errno;
    }
    if (bien && std::rename(s.temporal.c_str(), s.destino) != 0) {
        bien = false;
        error = errno;
    }
    if (!bien)
        unlink(s.temporal.c_str());
    errno = error;
    return bien;
}

// Drops the temporary file of -o.
static void AbandonaSalida(Salida &s)
{
    if (s.destino == nullptr)
        return;
    std::fclose(s.f);
    unlink(s.temporal.c_str());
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
// false when the log could not be read to its end.
static bool Convierte(FILE *in, FILE *out, Cuenta &c)
{
    Lector l;
    IniciaLector(l);
    Renglon r;
    Punto p;
    bool enTraza = false;
    long long linea = 0;
    EmpiezaGpx(out);
    while (!std::ferror(out) && LeeRenglon(in, r)) {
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
    int error = errno;
    if (enTraza)
        TerminaTraza(out);
    TerminaGpx(out);
    errno = error;
    return !std::ferror(in);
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
    FILE *in = AbreRegistro(o.registro);
    if (in == nullptr) {
        Falla("leer", o.registro, errno);
        return ESTADO_ERROR;
    }
    Salida s;
    if (!AbreSalida(o.salida, s)) {
        Falla("escribir", o.salida, errno);
        return ESTADO_ERROR;
    }
    Cuenta c = {};
    if (!Convierte(in, s.f, c)) {
        Falla("leer", o.registro, errno);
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
