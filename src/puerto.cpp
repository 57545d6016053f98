// Serial port. main calls EligePuerto, and the receiver's connection calls
// Inirs232, once at start-up, before any window exists; the source (fuente)
// then reads fd one byte at a time and the shutdown closes it. A terminal
// that goes away is closed and, once it is back, opened again with the same
// settings (receptor). The speed is 38400 baud unless the receiver's
// connection sets another (PonVelocidad). The device's previous settings are
// not restored.
#include "puerto.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

char MODEMDEVICEdefault[LONGITUD_RUTA_DEFECTO] = "/dev/ttyUSB0";
char *MODEMDEVICE = MODEMDEVICEdefault;
int fd = -1;
struct termios newtermios;
bool fdTerminal = false;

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

static int AbreDispositivo()
{
    return open(MODEMDEVICE, O_RDWR | O_NOCTTY | O_NONBLOCK);
}

int Inirs232()
{
    fd = AbreDispositivo();
    if (fd < 0) {
        std::puts("Error puerto de comunicaciones");
        std::exit(-1);
    }
    fdTerminal = isatty(fd);
    return ConfiguraPuerto();
}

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

void CierraPuerto()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}
