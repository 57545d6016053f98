// SPDX-License-Identifier: MIT
// The receiver's connection. The line assembly reads the source through
// LeeByte and reports every completed line here; the main loop calls
// VigilaReceptor once a turn. A USB receiver pulled out gives an end of file
// or a device error: the source is closed at once, so a receiver plugged
// back in gets its old name, and opened again once a second until it is
// back. A cable pulled out of an RS-232 port gives silence instead, which
// ReceptorEnSilencio reports (the pages darken the "GPS ok" lamp; nothing
// here paints). A device whose name may be given to another terminal (a
// bare /dev/pts/N) is never opened again once gone. The hints (avisos) hear
// of every byte and line.
// With the speed setting "auto" the speed hunt (velocidad) judges every byte
// until a sentence checks, and sees meanwhile the bytes that a framing error
// spoilt (as NUL bytes); each change of speed throws away what waited, and
// what it left behind (up to the first '$') goes to no line; the recording
// starts once the speed is found. The speed found is said once, not again
// when the receiver comes back at it; when the hunt starts again at a speed
// found that no longer gives sentences, that is said once a connection.
// What a network source hands on is no one's but its sender's: a line goes
// to the pages only when it is one whole sentence whose checksum the
// scanner checked, and a datagram from another sender starts a new line. The
// serial port's lines go on as they come, checked or not.
#include "receptor/receptor.h"

#include "estado/ajustes.h"
#include "estado/tiempo.h"
#include "fuentes/puerto.h"
#include "receptor/avisos.h"
#include "receptor/velocidad.h"
#include "salidas/graba.h"
#include "salidas/notifica.h"

#include <cstdio>

// Added to the gone line of a device whose name may come back as another terminal.
static const char NO_REABRE[] =
    "; no se abrirá de nuevo, pues ese nombre puede darse a otro terminal";

// How far the line under way is one whole sentence that checked.
enum EstadoLinea {
    LINEA_NUEVA,       // no byte of it yet
    LINEA_SENTENCIA,   // a sentence began with its first byte and goes on
    LINEA_CHEQUEADA,   // that sentence has checked; only its CR, LF may follow
    LINEA_MALA,        // anything else
};

// The receiver's connection, as the program starts when all zero.
struct Conexion {
    bool vigilada;            // the open source can go away, and so is watched
    bool ausente;             // the device went away; the source is closed
    Uint32 ultimoIntento;     // when the source was closed or last tried
    Uint32 ultimaGGA;         // the last GGA line of a talker read (EsLineaGGA), or the opening
    unsigned conexion;        // bumped by each new connection, change of speed or of sender
    unsigned apertura;        // bumped each time the source is opened
    Uint32 tickApertura;      // when it was last opened
    int velocidadDicha;       // the speed the hunt last found and said, or 0
    bool rebuscaDicha;        // this connection was told that the hunt started again
    Veredicto veredicto = ESCANER_SIGUE;       // the scanner's on the last byte noted
    unsigned tramo;           // the source's stretch of bytes last read
    EstadoLinea estadoLinea = LINEA_NUEVA;     // the line under way
    bool lineaAdmitida;       // the line just ended may go to the pages
};

static Conexion receptor;

void AbreReceptor()
{
    if (ajustes.velocidad == VELOCIDAD_AUTO)
        EmpiezaCaza(SDL_GetTicks());
    VelocidadFuente(VelocidadReceptor());
    AbreFuente();
}

int VelocidadReceptor()
{
    return ajustes.velocidad == VELOCIDAD_AUTO ? VelocidadCaza() : ajustes.velocidad;
}

OrigenVelocidad EstadoVelocidad()
{
    if (!FuenteConVelocidad())
        return ORIGEN_NINGUNO;
    if (ajustes.velocidad != VELOCIDAD_AUTO)
        return ORIGEN_AJUSTE;
    return Cazando() ? ORIGEN_CAZA : ORIGEN_HALLADA;
}

void DescartaPendientes()
{
    char descartado;
    while (LeeFuente(&descartado) == LECTURA_BYTE) {
    }
}

bool ReceptorAusente() { return receptor.ausente; }

void EmpiezaConexion(Uint32 ahora)
{
    receptor.vigilada = FuenteVigilada();
    receptor.ausente = false;
    receptor.ultimaGGA = ahora;
    receptor.conexion++;
    receptor.apertura++;
    receptor.tickApertura = ahora;
    receptor.estadoLinea = LINEA_NUEVA;
    receptor.rebuscaDicha = false;
    EmpiezaAvisos(ahora, FuenteConVelocidad());
    if (ajustes.velocidad == VELOCIDAD_AUTO && FuenteConVelocidad()) {
        ReanudaCaza(ahora);
        ErroresFuente(true);
    } else {
        ParaCaza();
    }
}

unsigned NumeroConexion() { return receptor.conexion; }

unsigned NumeroApertura() { return receptor.apertura; }

Uint32 TickApertura() { return receptor.tickApertura; }

// Follows the line under way with byte c and the scanner's verdict v on it.
static void SigueLinea(char c, Veredicto v)
{
    if (receptor.estadoLinea == LINEA_NUEVA)
        receptor.estadoLinea = InicioSentencia(c) ? LINEA_SENTENCIA : LINEA_MALA;
    else if (receptor.estadoLinea == LINEA_SENTENCIA && v != ESCANER_SIGUE)
        receptor.estadoLinea = v == ESCANER_VALIDA ? LINEA_CHEQUEADA : LINEA_MALA;
    else if (receptor.estadoLinea == LINEA_CHEQUEADA && c != '\r' && c != '\n')
        receptor.estadoLinea = LINEA_MALA;
    if (c != '\n')
        return;
    receptor.lineaAdmitida = receptor.estadoLinea == LINEA_CHEQUEADA || !FuenteDeRed();
    receptor.estadoLinea = LINEA_NUEVA;
}

bool LineaAdmitida() { return receptor.lineaAdmitida; }

// Starts a new line, as a new connection does, when the bytes come from another sender.
static void SigueTramo()
{
    if (TramoFuente() == receptor.tramo)
        return;
    receptor.tramo = TramoFuente();
    receptor.conexion++;
    ReiniciaEscaner();
    receptor.estadoLinea = LINEA_NUEVA;
}

Veredicto VeredictoByte() { return receptor.veredicto; }

// Moves the port on to the speed the hunt tries next, throwing away what waited.
static void CambiaVelocidad()
{
    VelocidadFuente(VelocidadCaza());
    DescartaPendientes();
    ReiniciaEscaner();
    receptor.conexion++;
}

// The hunt has gone round in vain: says so once, naming the speeds tried.
static void AvisaRondaEnVano()
{
    char ronda[AVISO_SIZE];
    NombraRonda(ronda, sizeof ronda);
    AvisaSinVelocidad(ronda);
}

// The hunt has found the speed: framing errors are dropped again, and the
// speed is said on standard error unless it was said last; it is normal
// operation, which asks nothing of the user, so no notification.
static void VelocidadHallada()
{
    ErroresFuente(false);
    SueltaGrabacion();
    if (VelocidadCaza() == receptor.velocidadDicha)
        return;
    receptor.velocidadDicha = VelocidadCaza();
    std::fprintf(stderr, "Receptor a %d baudios: %s\n", VelocidadCaza(), MODEMDEVICE);
}

// The speed found (and said) gives no sentences any more: framing errors are
// seen again while the hunt goes on, and that is said once a connection; the
// speed it finds then is said, even if it is the same.
static void VelocidadPerdida()
{
    ErroresFuente(true);
    int perdida = receptor.velocidadDicha;
    receptor.velocidadDicha = 0;
    if (receptor.rebuscaDicha)
        return;
    receptor.rebuscaDicha = true;
    std::fprintf(stderr,
                 "Sin sentencias válidas a %d baudios en %u s; se busca de nuevo la velocidad: %s\n",
                 perdida, unsigned(CAZA_PLAZO_MS / 1000), MODEMDEVICE);
}

// Acts on what the hunt said of a byte or a turn; false when the speed changed.
static bool SigueCaza(Caza caza)
{
    switch (caza) {
    case CAZA_PERDIDA:
        CambiaVelocidad();
        VelocidadPerdida();
        return false;
    case CAZA_AGOTADA:
        CambiaVelocidad();
        AvisaRondaEnVano();
        return false;
    case CAZA_CAMBIA:
        CambiaVelocidad();
        return false;
    case CAZA_HALLADA:
        VelocidadHallada();
        break;
    case CAZA_SIGUE:
        break;
    }
    return true;
}

bool NotaByte(char c, Uint32 ahora)
{
    receptor.veredicto = AvisosByte(c, ahora);
    SigueLinea(c, receptor.veredicto);
    return SigueCaza(CazaByte(c, receptor.veredicto, ahora));
}

void NotaLinea(const char *linea, Uint32 ahora)
{
    if (EsLineaGGA(linea))
        receptor.ultimaGGA = ahora;
    AvisosLinea(linea, ahora);
}

// Says "que: DEVICE", then `cola`, in the one notification that each such
// message updates: the device went or came back.
static void AvisaConexion(const char *que, const char *cola)
{
    char texto[AVISO_SIZE];
    std::snprintf(texto, sizeof texto, "%s: %s%s", que, MODEMDEVICE, cola);
    ComunicaConexion(texto);
}

// The device is gone: closes the source, and tries it again from now on.
static void ReceptorPerdido(Uint32 ahora)
{
    CierraFuente();
    receptor.ausente = true;
    receptor.ultimoIntento = ahora;
}

void AvisaDesconexion() { AvisaConexion("Receptor desconectado", FuenteReabrible() ? "" : NO_REABRE); }

Lectura LeeByte(Uint32 ahora, char *destino)
{
    for (;;) {
        Lectura lectura = LeeFuente(destino);
        if (lectura == LECTURA_PERDIDO)
            ReceptorPerdido(ahora);
        if (lectura != LECTURA_BYTE)
            return lectura;
        SigueTramo();
        if (*destino == '$' && Cazando())
            receptor.conexion++;   // while hunting, a '$' begins a line of its own
        if (!NotaByte(*destino, ahora))
            return LECTURA_VACIA;
        if (!SobraDeCambio())
            return lectura;
    }
}

// Opens a gone device again, once a second.
static void IntentaReconectar(Uint32 ahora)
{
    if (Desde(receptor.ultimoIntento, ahora) < REINTENTO_MS)
        return;
    receptor.ultimoIntento = ahora;
    if (!ReabreFuente())
        return;
    AvisaConexion("Receptor conectado", "");
    DescartaPendientes();
    EmpiezaConexion(ahora);
}

bool ReceptorEnSilencio(Uint32 ahora)
{
    return receptor.vigilada && !receptor.ausente && Desde(receptor.ultimaGGA, ahora) > SILENCIO_MS;
}

void VigilaReceptor(Uint32 ahora, bool conFijo)
{
    if (!receptor.vigilada)
        return;
    if (receptor.ausente) {
        if (FuenteReabrible())
            IntentaReconectar(ahora);
        return;
    }
    SigueCaza(CazaTurno(ahora));
    RevisaAvisos(ahora, receptor.ultimaGGA, conFijo);
}

void CierraReceptor() { CierraFuente(); }

void ReiniciaReceptor() { receptor = {}; }
