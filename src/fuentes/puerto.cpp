// SPDX-License-Identifier: MIT
// Serial port. main calls EligePuerto, and the receiver's connection calls
// Inirs232, once at start-up, before any window exists; the source (fuente)
// then reads fd one byte at a time and the shutdown closes it. A terminal
// that goes away is closed and, when its name can only bring the same
// receiver back, opened again with the same settings (receptor). An open
// terminal is locked (flock) against a second monitor, and the settings it
// had are put back when it is closed. The speed is 38400
// baud unless the receiver's connection sets another (PonVelocidad).
#include "fuentes/puerto.h"

#include "fuentes/dispositivos.h"
#include "fuentes/ocupantes.h"
#include "salidas/notifica.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

char MODEMDEVICEdefault[LONGITUD_RUTA_DEFECTO] = "/dev/ttyUSB0";
char *MODEMDEVICE = MODEMDEVICEdefault;
int fd = -1;
struct termios newtermios;
bool fdTerminal = false;

static struct termios previos;    // the open terminal's settings before the monitor's
static bool hayPrevios = false;   // previos holds them, to be put back at the close
static bool reabrible = false;    // MODEMDEVICE may be opened again after it went away

// Names that bring back the same receiver whatever else is plugged in.
static const char *const PREFIJOS_USB[] = {"/dev/ttyUSB", "/dev/ttyACM"};
// Said of a device in use (EBUSY) when no known program is seen holding it.
static const char EN_USO[] = "otro monitor u otro programa ya lo lee";
// The speeds the port can be set to, in baud and as termios constants.
struct Velocidad {
    int baudios;
    speed_t constante;
};
static const Velocidad VELOCIDADES[] = {
    {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};
static speed_t velocidad = B38400;   // the speed the port is opened at
static tcflag_t entrada = IGNPAR;    // input flags: IGNPAR drops bytes with framing errors

void EligePuerto(int argc, char *argv[])
{
    std::puts(argv[0]);
    if (argc == 2) {
        std::puts(argv[1]);
        MODEMDEVICE = argv[1];
    } else {
        MODEMDEVICE = MODEMDEVICEdefault;
    }
    std::printf("Monitorizar GPS %s\n", MODEMDEVICE);
}

// Applies the monitor's settings to the open port fd. Returns 0, or -1 when
// flushing or applying them failed.
static int ConfiguraPuerto()
{
    newtermios.c_cflag = velocidad | CS8 | CLOCAL | CREAD;  // 8N1, no modem lines, receiver on
    newtermios.c_iflag = entrada;   // IGNPAR: drop bytes with framing errors (0 while hunting)
    newtermios.c_oflag = 0;                               // no output processing
    newtermios.c_lflag = 0;                               // raw: no echo, no line editing
    newtermios.c_cc[VMIN] = 1;                            // a read wants one byte
    newtermios.c_cc[VTIME] = 0;                           // no inter-byte timer
    cfsetospeed(&newtermios, velocidad);
    cfsetispeed(&newtermios, velocidad);
    if (tcflush(fd, TCIFLUSH) == -1)
        return -1;
    if (tcflush(fd, TCOFLUSH) == -1)
        return -1;
    if (tcsetattr(fd, TCSANOW, &newtermios) == -1)
        return -1;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return 0;
}

int PonVelocidad(int baudios)
{
    for (const Velocidad &v : VELOCIDADES)
        if (v.baudios == baudios)
            velocidad = v.constante;
    return fd >= 0 ? ConfiguraPuerto() : 0;
}

int MarcaErrores(bool marca)
{
    entrada = marca ? 0 : IGNPAR;
    newtermios.c_iflag = entrada;
    if (fd < 0)
        return 0;
    return tcsetattr(fd, TCSANOW, &newtermios) == -1 ? -1 : 0;
}

// Opens MODEMDEVICE. A terminal is also locked, so that no second monitor
// reads it, and its settings are kept for the close. Returns the descriptor,
// or -1 with errno set: EBUSY when another process holds the lock.
static int AbreDispositivo()
{
    int nuevo = open(MODEMDEVICE, O_RDWR | O_NOCTTY | O_NONBLOCK);
    hayPrevios = false;
    if (nuevo < 0 || !isatty(nuevo))
        return nuevo;
    if (flock(nuevo, LOCK_EX | LOCK_NB) == -1) {
        int error = errno == EWOULDBLOCK ? EBUSY : errno;
        close(nuevo);
        errno = error;
        return -1;
    }
    hayPrevios = tcgetattr(nuevo, &previos) == 0;
    return nuevo;
}

void TextoErrorPuerto(char *destino, int tamano, const char *ruta, int error)
{
    if (error != EBUSY) {
        std::snprintf(destino, tamano, "No se puede abrir %s: %s", ruta, std::strerror(error));
        return;
    }
    const char *quien = DiceOcupante(OcupanteDe(ruta));
    std::snprintf(destino, tamano, "No se puede abrir %s: %s (en uso: %s)", ruta,
                  std::strerror(error), quien ? quien : EN_USO);
}

// The port could not be opened for `error`: says so and why, and ends the process.
[[noreturn]] static void FallaApertura(int error)
{
    std::puts("Error puerto de comunicaciones");
    std::fflush(stdout);
    char texto[LONGITUD_ERROR_PUERTO];
    TextoErrorPuerto(texto, sizeof texto, MODEMDEVICE, error);
    std::fprintf(stderr, "%s\n", texto);
    char aviso[AVISO_SIZE];
    ExplicaFalloPuerto(aviso, sizeof aviso, MODEMDEVICE, error);
    Notifica(aviso);
    std::exit(-1);
}

bool NombreEstable(const char *ruta)
{
    struct stat st;
    if (lstat(ruta, &st) == 0 && S_ISLNK(st.st_mode))
        return true;
    for (const char *prefijo : PREFIJOS_USB)
        if (std::strncmp(ruta, prefijo, std::strlen(prefijo)) == 0)
            return true;
    return false;
}

int Inirs232()
{
    reabrible = NombreEstable(MODEMDEVICE);
    fd = AbreDispositivo();
    if (fd < 0)
        FallaApertura(errno);
    fdTerminal = isatty(fd);
    return ConfiguraPuerto();
}

bool PuertoReabrible() { return reabrible; }

bool ReabrePuerto()
{
    int nuevo = AbreDispositivo();
    if (nuevo < 0)
        return false;
    if (!isatty(nuevo)) {
        close(nuevo);
        return false;
    }
    fd = nuevo;
    fdTerminal = true;
    ConfiguraPuerto();
    return true;
}

// Puts back the settings the open terminal had before the monitor's, when known.
static void RestauraAjustes()
{
    if (hayPrevios)
        tcsetattr(fd, TCSANOW, &previos);
    hayPrevios = false;
}

void CierraPuerto()
{
    if (fd >= 0) {
        RestauraAjustes();
        close(fd);
    }
    fd = -1;
}

void ReiniciaPuerto()
{
    CierraPuerto();
    MODEMDEVICE = MODEMDEVICEdefault;
    fdTerminal = false;
    reabrible = false;
    velocidad = B38400;
    entrada = IGNPAR;
}
