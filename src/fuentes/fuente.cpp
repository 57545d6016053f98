// SPDX-License-Identifier: MIT
// The source of the receiver's bytes, read by the receiver's connection. A
// DEVICE beginning with gpsd://, tcp:// or udp:// is a network source (red)
// and one beginning with file:// a recording replayed (reproduce), both
// read a chunk at a time into a fixed buffer; any other DEVICE is a serial
// path, opened and configured by puerto and read here one byte at a time on
// its non-blocking descriptor. Whatever the source, one turn of reading ends
// after a bounded number of bytes or time, so that a source that never runs
// dry (a flood, /dev/zero, a large file) leaves the rest for the next turn.
// An empty datagram holds nothing and is skipped within the turn's bounds.
// Every byte read is handed to the recorder (graba), with a header at every
// connection, and what a turn read is written out at the end of the turn.
#include "fuentes/fuente.h"

#include "estado/ajustes.h"
#include "fuentes/puerto.h"
#include "fuentes/red.h"
#include "fuentes/reproduce.h"
#include "salidas/graba.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

// A turn's bound: at 38400 baud a 100 ms turn holds 384 bytes, about five
// sentences of 0.5 ms each to handle, so either bound is many turns of the
// wire; under a flood a turn ends after it and the window is answered. A
// recording replayed N times faster may hand on N times the bytes (its
// skipped lines count too), still within the time bound.
constexpr int TURNO_BYTES = 16384;             // bytes handed on in one turn at most
constexpr long TURNO_NS = 40L * 1000 * 1000;   // a turn's reading and handling, 40 ms at most
constexpr int BYTES_LINEA_TURNO = 384;         // the wire's 3840 bytes/s over a 100 ms turn
static_assert(TURNO_BYTES >= 10 * BYTES_LINEA_TURNO, "a turn takes many turns of the wire");

constexpr int TROZO_SIZE = 65536;  // one read of a socket: the largest datagram, or what a stream holds

static bool deRed = false;         // the source is a network one
static bool deFichero = false;     // the source is a recording replayed
static int baudios = 0;            // the speed last set, for a source that has one
static char trozo[TROZO_SIZE];     // the last chunk read from a socket
static int trozoLargo = 0;         // bytes in it
static int trozoLeido = 0;         // of them already handed on
static bool enTurno = false;       // a turn of reads has begun and not yet ended
static int turnoBytes = 0;         // bytes handed on (or skipped in a recording) in this turn
static timespec turnoInicio;       // when this turn's first read came

Lectura ClasificaLectura(ssize_t n, int error, bool esTerminal)
{
    if (n > 0)
        return LECTURA_BYTE;
    if (n < 0 && error == EINTR)
        return LECTURA_REPITE;
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK))
        return LECTURA_VACIA;
    return esTerminal ? LECTURA_PERDIDO : LECTURA_VACIA;
}

// What the open source is, as the recording's header tells it.
static TipoFuente Tipo()
{
    if (deRed)
        return EsquemaDe(MODEMDEVICE) == ESQUEMA_UDP ? FUENTE_UDP : FUENTE_TCP;
    return FuenteConVelocidad() ? FUENTE_SERIE : FUENTE_OTRA;
}

// True when the open source's speed is hunted for: its bytes are recorded once it is found.
static bool VelocidadPorHallar() { return ajustes.velocidad == VELOCIDAD_AUTO && FuenteConVelocidad(); }

void AbreFuente()
{
    deRed = EsquemaDe(MODEMDEVICE) != ESQUEMA_NINGUNO;
    deFichero = !deRed && EsReproduccion(MODEMDEVICE);
    DestinoFichero leido;
    bool conRuta = deFichero ? AnalizaFichero(MODEMDEVICE, &leido) == nullptr : !deRed;
    AbreGrabacion(ajustes.rutaGrabacion, !conRuta ? nullptr : deFichero ? leido.ruta : MODEMDEVICE);
    if (deRed)
        AbreRed(MODEMDEVICE);
    else if (deFichero)
        AbreReproduccion(MODEMDEVICE);
    else
        Inirs232();
    EmpiezaGrabacion(Tipo(), baudios, MODEMDEVICE, VelocidadPorHallar());
}

bool ReabreFuente()
{
    bool vuelve = deFichero ? false : deRed ? ReabreRed() : ReabrePuerto();
    if (vuelve)
        EmpiezaGrabacion(Tipo(), baudios, MODEMDEVICE, VelocidadPorHallar());
    return vuelve;
}

// The bytes a turn may hand on from the open source.
static int TopeTurno()
{
    double ritmo = deFichero ? RitmoReproduccion() : 1;
    return ritmo > 1 ? int(TURNO_BYTES * ritmo) : TURNO_BYTES;
}

// Milliseconds of the monotonic clock.
static double AhoraMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Nanoseconds since `desde` on the monotonic clock.
static long TranscurridoNs(const timespec &desde)
{
    timespec ahora;
    clock_gettime(CLOCK_MONOTONIC, &ahora);
    return (ahora.tv_sec - desde.tv_sec) * 1000000000L + (ahora.tv_nsec - desde.tv_nsec);
}

// True when this turn has handed on all it may, or read for as long as it
// may; the first read of a turn starts it.
static bool TurnoAgotado()
{
    if (!enTurno) {
        enTurno = true;
        turnoBytes = 0;
        clock_gettime(CLOCK_MONOTONIC, &turnoInicio);
        return false;
    }
    return turnoBytes >= TopeTurno() || TranscurridoNs(turnoInicio) >= TURNO_NS;
}

// One byte of the serial port.
static Lectura LeeDePuerto(char *destino)
{
    if (fd < 0)
        return LECTURA_VACIA;
    ssize_t n = read(fd, destino, 1);
    return ClasificaLectura(n, errno, fdTerminal);
}

// The next byte of the socket's or the recording's last chunk, or of a new
// one; an empty datagram (or one not heard) is LECTURA_REPITE.
static Lectura LeeDeTrozo(char *destino)
{
    if (trozoLeido == trozoLargo) {
        int saltados = 0;
        ssize_t n = deFichero ? LeeReproduccion(trozo, sizeof trozo, AhoraMs(), TopeTurno() - turnoBytes, &saltados)
                              : LeeRed(trozo, sizeof trozo);
        turnoBytes += saltados;
        if (n == 0 && deRed && !RedSeVa())
            return LECTURA_REPITE;
        Lectura lectura = ClasificaLectura(n, errno, deFichero || RedSeVa());
        if (lectura != LECTURA_BYTE)
            return lectura;
        trozoLargo = int(n);
        trozoLeido = 0;
    }
    *destino = trozo[trozoLeido++];
    return LECTURA_BYTE;
}

Lectura LeeFuente(char *destino)
{
    Lectura lectura;
    do {
        if (TurnoAgotado()) {
            enTurno = false;
            VuelcaGrabacion();
            return LECTURA_VACIA;
        }
        lectura = deRed || deFichero ? LeeDeTrozo(destino) : LeeDePuerto(destino);
    } while (lectura == LECTURA_REPITE);
    if (lectura == LECTURA_BYTE) {
        ++turnoBytes;
        GrabaByte(*destino);
    } else {
        enTurno = false;
        VuelcaGrabacion();
    }
    return lectura;
}

int EsperaFuente(int tope, int *descriptor)
{
    *descriptor = -1;
    if (trozoLeido < trozoLargo)
        return 0;
    if (deRed) {
        *descriptor = DescriptorRed();
        return tope;
    }
    if (!deFichero) {
        *descriptor = fd;
        return tope;
    }
    double vence = VenceReproduccion();
    if (vence < 0)
        return tope;
    double falta = vence - AhoraMs();
    return falta <= 0 ? 0 : falta >= tope ? tope : int(falta) + 1;
}

unsigned TramoFuente() { return deRed ? EmisorRed() : 0; }

bool FuenteDeRed() { return deRed; }

bool FuenteVigilada() { return deRed || deFichero || (fd >= 0 && fdTerminal); }

bool FuenteReabrible() { return deRed || deFichero || PuertoReabrible(); }

void CierraFuente()
{
    trozoLargo = trozoLeido = 0;
    VuelcaGrabacion();
    if (deRed)
        CierraRed();
    else if (deFichero)
        CierraReproduccion();
    else
        CierraPuerto();
}

void ReiniciaFuente()
{
    CierraFuente();
    deRed = deFichero = false;
    baudios = 0;
    enTurno = false;
    turnoBytes = 0;
}

bool FuenteConVelocidad() { return !deRed && fd >= 0 && fdTerminal; }

void VelocidadFuente(int nuevos)
{
    baudios = nuevos;
    PonVelocidad(nuevos);
    if (FuenteConVelocidad())
        EmpiezaGrabacion(FUENTE_SERIE, baudios, MODEMDEVICE, VelocidadPorHallar());
}

void ErroresFuente(bool marca) { MarcaErrores(marca); }
