// Position log. init opens it and writes the header, the main loop asks
// TimeLeft once a turn and raises almacen at each mark, the GGA handler
// writes a record in two halves while almacen is set, and the shutdown
// closes the file. Each record is flushed as soon as it is complete, so a
// run that is killed or loses power keeps every record it has printed.
//
// The log is opened without waiting (a FIFO with no reader would block the
// start-up) and only a regular file is kept. It is locked (flock) for the
// whole run: a second monitor started on the same log says so and logs
// nothing, so that two runs never interleave their records; the lock goes
// with the monitor that holds it, however it ends. A write that fails (a full
// disk) is said once on standard error and the file is cut back to the end
// of its last whole line, so that it never holds a cut or glued record; a
// header that did not go out is written before the next record, and the
// first record that goes through again is said too.
#include "registro.h"

#include "campos.h"
#include "notifica.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FILE *ficheroGPS = nullptr;
time_t fecha;
struct tm *tiempofecha;
unsigned char almacen = 0;

static off_t entero = 0;           // size of the log up to the end of its last whole line
static bool sinCabecera = false;   // the run's header is still to be written
static bool fallando = false;      // the last write failed; nothing has gone through since
static unsigned perdidos = 0;      // records lost since the first failed write

void EscribeCabecera(FILE *f, time_t t)
{
    std::fprintf(f, "\nFECHA %s\n", std::asctime(std::gmtime(&t)));
}

// Takes the log's lock, held until the log is closed or the monitor ends.
// Returns false when another monitor holds it; a file system that has no
// locks leaves the log to be written unlocked.
static bool TomaCerrojo(int fd)
{
    return flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// Opens the log for appending; null when it cannot be opened, is not a
// regular file or is another monitor's (then `ajeno` is set). Keeps the
// size it has in `entero`.
static FILE *AbreFichero(bool &ajeno)
{
    int fd = open(REGISTRO, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    struct stat st;
    FILE *f = nullptr;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ajeno = regular && !TomaCerrojo(fd);
    if (regular && !ajeno && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        f = fdopen(fd, "a");
    if (f == nullptr)
        close(fd);
    else
        entero = st.st_size;
    return f;
}

// Writes out what the stream holds. On success the log ends in a whole
// line there; on a failure the stream is emptied and the file cut back to
// its last whole line. Returns whether it went through.
static bool Vuelca()
{
    int fd = fileno(ficheroGPS);
    if (std::fflush(ficheroGPS) == 0 && !std::ferror(ficheroGPS)) {
        struct stat st;
        if (fstat(fd, &st) == 0)
            entero = st.st_size;
        sinCabecera = false;
        if (fallando)
            ComunicaFormato("Se vuelve a escribir en %s; registros perdidos: %u", REGISTRO,
                            perdidos);
        fallando = false;
        return true;
    }
    int causa = errno;
    std::clearerr(ficheroGPS);
    __fpurge(ficheroGPS);
    int recorte = ftruncate(fd, entero) == 0 ? 0 : errno;
    if (!fallando) {
        ComunicaFormato("No se puede escribir en %s: %s", REGISTRO, std::strerror(causa));
        if (recorte != 0)
            ComunicaFormato("No se puede recortar %s: %s", REGISTRO, std::strerror(recorte));
        perdidos = 0;
    }
    fallando = true;
    return false;
}

void AbreRegistro()
{
    bool ajeno = false;
    ficheroGPS = AbreFichero(ajeno);
    if (ajeno)
        ComunicaFormato("%s lo anota ya otro monitor; este no anota", REGISTRO);
    else if (ficheroGPS == nullptr)
        std::puts("****Error registro salida****");
    fecha = std::time(nullptr);
    tiempofecha = std::gmtime(&fecha);
    if (ficheroGPS != nullptr) {
        fallando = false;
        sinCabecera = true;
        EscribeCabecera(ficheroGPS, fecha);
        Vuelca();
    }
}

Uint32 TimeLeftDesde(Uint32 now, Uint32 &next_time)
{
    if (next_time > now)
        return next_time - now;
    next_time = now + TICK_INTERVAL;
    return 0;
}

Uint32 TimeLeft()
{
    static Uint32 next_time = 0;
    return TimeLeftDesde(SDL_GetTicks(), next_time);
}

void RegistraHora()
{
    if (!almacen || ficheroGPS == nullptr)
        return;
    if (sinCabecera)
        EscribeCabecera(ficheroGPS, fecha);
    std::fprintf(ficheroGPS, "%s  ", VARI);
}

void RegistraCoordenadas()
{
    if (!almacen)
        return;
    if (ficheroGPS != nullptr) {
        std::fprintf(ficheroGPS, "%s\n", VARI);
        if (!Vuelca())
            perdidos++;
    }
    almacen = 0;
    std::puts(VARI);
}

void CierraRegistro()
{
    if (ficheroGPS != nullptr) {
        std::fclose(ficheroGPS);
        ficheroGPS = nullptr;
    }
}
