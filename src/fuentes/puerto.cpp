// SPDX-License-Identifier: MIT
// Serial port. main calls EligePuerto once at start-up, and the source
// (fuente) calls Inirs232 through FUENTE_PUERTO, before any window exists;
// the source then reads fd (one byte a read, or all that waits when the
// loop waits for what arrives) and the shutdown closes it. A terminal that
// goes away is closed and, when its name can only bring the same receiver
// back, opened again with the same settings (receptor). An open terminal is locked (flock) against a second monitor, and the settings
// it had are put back when it is closed. The speed is 38400 baud unless the
// receiver's connection sets another (PonVelocidad).
#include "fuentes/puerto.h"

#include "estado/ajustes.h"
#include "estado/velocidades.h"
#include "fuentes/dispositivos.h"
#include "fuentes/ocupantes.h"
#include "salidas/notifica.h"

#include <algorithm>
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

// What the port keeps besides the globals above.
struct EstadoPuerto {
    bool terminal = false;            // the open port is a terminal
    struct termios previos = {};      // the open terminal's settings before the monitor's
    bool hayPrevios = false;          // previos holds them, to be put back at the close
    bool reabrible = false;           // MODEMDEVICE may be opened again after it went away
    speed_t velocidad = B38400;       // the speed the port is opened at
    tcflag_t entrada = IGNPAR;        // input flags: IGNPAR drops bytes with framing errors
};
static EstadoPuerto puerto;

// Names that bring back the same receiver whatever else is plugged in.
static const char *const PREFIJOS_USB[] = {"/dev/ttyUSB", "/dev/ttyACM"};
// Said of a device in use (EBUSY) when no known program is seen holding it.
static const char EN_USO[] = "otro monitor u otro programa ya lo lee";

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
    newtermios.c_cflag = puerto.velocidad | CS8 | CLOCAL | CREAD;  // 8N1, no modem lines, receiver on
    newtermios.c_iflag = puerto.entrada;   // IGNPAR: drop bytes with framing errors (0 while hunting)
    newtermios.c_oflag = 0;                               // no output processing
    newtermios.c_lflag = 0;                               // raw: no echo, no line editing
    newtermios.c_cc[VMIN] = 1;                            // a read wants one byte
    newtermios.c_cc[VTIME] = 0;                           // no inter-byte timer
    cfsetospeed(&newtermios, puerto.velocidad);
    cfsetispeed(&newtermios, puerto.velocidad);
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
    for (const VelocidadSerie &v : VELOCIDADES)
        if (v.baudios == baudios)
            puerto.velocidad = v.constante;
    return fd >= 0 ? ConfiguraPuerto() : 0;
}

int MarcaErrores(bool marca)
{
    puerto.entrada = marca ? 0 : IGNPAR;
    newtermios.c_iflag = puerto.entrada;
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
    puerto.hayPrevios = false;
    if (nuevo < 0 || !isatty(nuevo))
        return nuevo;
    if (flock(nuevo, LOCK_EX | LOCK_NB) == -1) {
        int error = errno == EWOULDBLOCK ? EBUSY : errno;
        close(nuevo);
        errno = error;
        return -1;
    }
    puerto.hayPrevios = tcgetattr(nuevo, &puerto.previos) == 0;
    return nuevo;
}

void TextoErrorPuerto(char *destino, int tamano, const char *ruta, int error)
{
    int largo = TextoNoSeAbre(destino, tamano, ruta, error);
    if (error != EBUSY || largo + 1 >= tamano)
        return;
    const char *quien = DiceOcupante(OcupanteDe(ruta));
    std::snprintf(destino + largo, size_t(tamano - largo), " (en uso: %s)", quien ? quien : EN_USO);
}

// The port could not be opened for `error`: says so and why, notifies what
// to do, and ends the process.
[[noreturn]] static void FallaPuerto(int error)
{
    char texto[LONGITUD_ERROR_PUERTO];
    TextoErrorPuerto(texto, sizeof texto, MODEMDEVICE, error);
    char aviso[AVISO_SIZE];
    ExplicaFalloPuerto(aviso, sizeof aviso, MODEMDEVICE, error);
    FallaApertura(texto, aviso);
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
    puerto.reabrible = NombreEstable(MODEMDEVICE);
    fd = AbreDispositivo();
    if (fd < 0)
        FallaPuerto(errno);
    puerto.terminal = isatty(fd);
    return ConfiguraPuerto();
}

bool PuertoReabrible() { return puerto.reabrible; }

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
    puerto.terminal = true;
    ConfiguraPuerto();
    return true;
}

// Puts back the settings the open terminal had before the monitor's, when known.
static void RestauraAjustes()
{
    if (puerto.hayPrevios)
        tcsetattr(fd, TCSANOW, &puerto.previos);
    puerto.hayPrevios = false;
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
    puerto = {};
}

// True when the port is open and a terminal: it has a speed, and it can go away.
static bool EsTerminal() { return fd >= 0 && puerto.terminal; }

// What the recording's header says of the port: a serial one when it is a terminal.
static TipoFuente TipoPuerto() { return EsTerminal() ? FUENTE_SERIE : FUENTE_OTRA; }

// The file the port reads is the DEVICE itself.
static const char *RutaPuerto(const char *dispositivo) { return dispositivo; }

// Inirs232 opens the DEVICE, which is MODEMDEVICE; its result is not examined.
static void AbrePuerto(const char *) { Inirs232(); }

// One byte a read, as the line assembly has always read the port; a loop
// that waits for what arrives takes all that waits in one read, up to what
// the turn may still hand on.
static Lectura LeePuerto(char *buffer, int tamano, int limite, int *, int *leidos)
{
    if (fd < 0)
        return LECTURA_VACIA;
    size_t pedidos = ajustes.esperaEventos ? size_t(std::min(tamano, limite)) : 1;
    ssize_t n = read(fd, buffer, pedidos);
    *leidos = int(n);
    return ClasificaLectura(n, errno, puerto.terminal);
}

// The loop may wait on the port's descriptor (FUENTE_PUERTO's espera).
static int EsperaPuerto(int tope, int *descriptor)
{
    *descriptor = fd;
    return tope;
}

const OperacionesFuente FUENTE_PUERTO = {
    false,                  // red
    RutaPuerto,             // leido
    AbrePuerto,             // abre
    ReabrePuerto,           // reabre
    LeePuerto,              // lee
    CierraPuerto,           // cierra
    TipoPuerto,             // tipo
    EsTerminal,             // vigilada
    PuertoReabrible,        // reabrible
    EsTerminal,             // conVelocidad
    PonVelocidad,           // ponVelocidad
    MarcaErrores,           // marcaErrores
    UnSoloTramo,            // tramo
    RitmoPropio,            // ritmo
    EsperaPuerto,           // espera
};
