// SPDX-License-Identifier: MIT
// The source of the receiver's bytes, read by the receiver's connection.
// AbreFuente reads the DEVICE's scheme once, in ESQUEMAS, and keeps the
// operations of that kind of source (puerto, red or reproduce); from then on
// every function here calls them and none asks which kind it is. Each read
// of the source fills a fixed buffer (the serial port one byte a read, or
// all that waits; a socket a datagram or what the stream holds; a recording
// a line) that is handed on one byte at a time. Whatever the source, one turn of reading ends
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

#include <cerrno>
#include <ctime>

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

// The kinds of source a DEVICE may name by its scheme, tried in this order;
// a DEVICE that none recognises is a path, read by the serial port's
// operations. To add a kind: fill its OperacionesFuente in its own room,
// declare it in that room's header, and add a row here with the function
// that recognises its DEVICE.
static const struct {
    bool (*reconoce)(const char *dispositivo);   // true when the DEVICE begins with the scheme
    const OperacionesFuente *operaciones;        // the operations of that kind of source
} ESQUEMAS[] = {
    {EsRed, &FUENTE_RED},                       // gpsd://, tcp://, udp://
    {EsReproduccion, &FUENTE_REPRODUCCION},     // file://
};

// What the source keeps between reads.
struct EstadoFuente {
    // The operations of the kind of source the DEVICE names: the serial
    // port's until AbreFuente reads the DEVICE, as the program starts with a
    // serial path and its speed is set before it is opened.
    const OperacionesFuente *operaciones = &FUENTE_PUERTO;
    int baudios = 0;              // the speed last set, for a source that has one
    char trozo[TROZO_SIZE] = {};  // the last read of the source
    int trozoLargo = 0;           // bytes in it
    int trozoLeido = 0;           // of them already handed on
    bool enTurno = false;         // a turn of reads has begun and not yet ended
    int turnoBytes = 0;           // bytes handed on (or passed over in a recording) in this turn
    timespec turnoInicio = {};    // when this turn's first read came
};
static EstadoFuente fuente;

bool Siempre() { return true; }
bool Nunca() { return false; }
int SinVelocidad(int) { return 0; }
int SinMarcaErrores(bool) { return 0; }
unsigned UnSoloTramo() { return 0; }
double RitmoPropio() { return 1; }

Lectura ClasificaLectura(ssize_t n, int error, bool puedeIrse)
{
    if (n > 0)
        return LECTURA_BYTE;
    if (n < 0 && error == EINTR)
        return LECTURA_REPITE;
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK))
        return LECTURA_VACIA;
    return puedeIrse ? LECTURA_PERDIDO : LECTURA_VACIA;
}

// The operations of the kind of source `dispositivo` names.
static const OperacionesFuente *OperacionesDe(const char *dispositivo)
{
    for (const auto &esquema : ESQUEMAS)
        if (esquema.reconoce(dispositivo))
            return esquema.operaciones;
    return &FUENTE_PUERTO;
}

// True when the open source's speed is hunted for: its bytes are recorded once it is found.
static bool VelocidadPorHallar() { return ajustes.velocidad == VELOCIDAD_AUTO && FuenteConVelocidad(); }

// A new connection of the source: its header heads what the recording holds next.
static void EmpiezaConexionGrabada()
{
    EmpiezaGrabacion(fuente.operaciones->tipo(), fuente.baudios, MODEMDEVICE, VelocidadPorHallar());
}

void AbreFuente()
{
    fuente.operaciones = OperacionesDe(MODEMDEVICE);
    AbreGrabacion(ajustes.rutaGrabacion, fuente.operaciones->leido(MODEMDEVICE));
    fuente.operaciones->abre(MODEMDEVICE);
    EmpiezaConexionGrabada();
}

bool ReabreFuente()
{
    bool vuelve = fuente.operaciones->reabre();
    if (vuelve)
        EmpiezaConexionGrabada();
    return vuelve;
}

// The bytes a turn may hand on from the open source.
static int TopeTurno()
{
    double ritmo = fuente.operaciones->ritmo();
    return ritmo > 1 ? int(TURNO_BYTES * ritmo) : TURNO_BYTES;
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
    if (!fuente.enTurno) {
        fuente.enTurno = true;
        fuente.turnoBytes = 0;
        clock_gettime(CLOCK_MONOTONIC, &fuente.turnoInicio);
        return false;
    }
    return fuente.turnoBytes >= TopeTurno() || TranscurridoNs(fuente.turnoInicio) >= TURNO_NS;
}

// The next byte of the source's last read, or of a new one.
static Lectura LeeDeTrozo(char *destino)
{
    if (fuente.trozoLeido == fuente.trozoLargo) {
        int pasados = 0, leidos = 0;
        Lectura lectura = fuente.operaciones->lee(fuente.trozo, sizeof fuente.trozo,
                                                  TopeTurno() - fuente.turnoBytes, &pasados, &leidos);
        fuente.turnoBytes += pasados;
        if (lectura != LECTURA_BYTE)
            return lectura;
        fuente.trozoLargo = leidos;
        fuente.trozoLeido = 0;
    }
    *destino = fuente.trozo[fuente.trozoLeido++];
    return LECTURA_BYTE;
}

Lectura LeeFuente(char *destino)
{
    Lectura lectura;
    do {
        if (TurnoAgotado()) {
            fuente.enTurno = false;
            VuelcaGrabacion();
            return LECTURA_VACIA;
        }
        lectura = LeeDeTrozo(destino);
    } while (lectura == LECTURA_REPITE);
    if (lectura == LECTURA_BYTE) {
        ++fuente.turnoBytes;
        GrabaByte(*destino);
    } else {
        fuente.enTurno = false;
        VuelcaGrabacion();
    }
    return lectura;
}

int EsperaFuente(int tope, int *descriptor)
{
    *descriptor = -1;
    if (fuente.trozoLeido < fuente.trozoLargo)
        return 0;
    return fuente.operaciones->espera(tope, descriptor);
}

unsigned TramoFuente() { return fuente.operaciones->tramo(); }

bool FuenteDeRed() { return fuente.operaciones->red; }

bool FuenteVigilada() { return fuente.operaciones->vigilada(); }

bool FuenteReabrible() { return fuente.operaciones->reabrible(); }

void CierraFuente()
{
    fuente.trozoLargo = fuente.trozoLeido = 0;
    VuelcaGrabacion();
    fuente.operaciones->cierra();
}

void ReiniciaFuente()
{
    CierraFuente();
    fuente = {};
}

bool FuenteConVelocidad() { return fuente.operaciones->conVelocidad(); }

void VelocidadFuente(int nuevos)
{
    fuente.baudios = nuevos;
    fuente.operaciones->ponVelocidad(nuevos);
    if (FuenteConVelocidad())
        EmpiezaConexionGrabada();
}

void ErroresFuente(bool marca) { fuente.operaciones->marcaErrores(marca); }
