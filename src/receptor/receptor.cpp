// SPDX-License-Identifier: MIT
// The receiver's connection. The line assembly reads the source through
// LeeByte and reports every completed line here; the main loop calls
// VigilaReceptor once a turn. A USB receiver pulled out gives an end of file
// or a device error: the source is closed at once, so a receiver plugged
// back in gets its old name, and opened again once a second until it is
// back. A cable pulled out of an RS-232 port gives silence instead, which
// darkens the "GPS ok" lamp. A device whose name may be given to another
// terminal (a bare /dev/pts/N) is never opened again once gone. The hints
// (avisos) hear of every byte and line.
// With the speed setting "auto" the speed hunt (velocidad) judges every byte
// until a sentence checks, and sees meanwhile the bytes that a framing error
// spoilt (as NUL bytes); each change of speed throws away what waited, and
// what it left behind (up to the first '$') goes to no line; the recording
// starts once the speed is found. The speed found is said once, not again
// when the receiver comes back at it; when the hunt starts again at a speed
// found that no longer gives sentences, that is said once a connection.
// What a network source hands on is no one's but its sender's: a line goes
// to the GGA handler only when it is one whole sentence whose checksum the
// scanner checked, and a datagram from another sender starts a new line. The
// serial port's lines go on as they come, checked or not.
#include "receptor/receptor.h"

#include "estado/ajustes.h"
#include "fuentes/puerto.h"
#include "paginas/compo.h"
#include "paginas/grafi.h"
#include "paginas/pantalla.h"
#include "receptor/avisos.h"
#include "receptor/velocidad.h"
#include "salidas/graba.h"
#include "salidas/notifica.h"

#include <cstdio>

// Added to the gone line of a device whose name may come back as another terminal.
static const char NO_REABRE[] =
    "; no se abrirá de nuevo, pues ese nombre puede darse a otro terminal";

static bool vigilada = false;      // the open source can go away, and so is watched
static bool ausente = false;       // the device went away; the source is closed
static Uint32 ultimoIntento;       // when the source was closed or last tried
static Uint32 ultimoGPGG;          // last GGA line, or the opening
static unsigned conexion = 0;      // bumped by each new connection, change of speed or of sender
static unsigned apertura = 0;      // bumped each time the source is opened
static Uint32 tickApertura;        // when it was last opened
static int velocidadDicha = 0;     // the speed the hunt last found and said, or 0
static bool rebuscaDicha = false;  // this connection was told that the hunt started again
static Veredicto veredicto = ESCANER_SIGUE;   // the scanner's on the last byte noted
static unsigned tramo = 0;         // the source's stretch of bytes last read

// How far the line under way is one whole sentence that checked.
enum EstadoLinea {
    LINEA_NUEVA,       // no byte of it yet
    LINEA_SENTENCIA,   // a sentence began with its first byte and goes on
    LINEA_CHEQUEADA,   // that sentence has checked; only its CR, LF may follow
    LINEA_MALA,        // anything else
};
static EstadoLinea estadoLinea = LINEA_NUEVA;
static bool lineaAdmitida = false;     // the line just ended may go to the GGA handler

// Milliseconds from tick `desde` to tick `hasta`, across the counter's wrap.
static Uint32 Desde(Uint32 desde, Uint32 hasta) { return hasta - desde; }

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

bool ReceptorAusente() { return ausente; }

void EmpiezaConexion(Uint32 ahora)
{
    vigilada = FuenteVigilada();
    ausente = false;
    ultimoGPGG = ahora;
    conexion++;
    apertura++;
    tickApertura = ahora;
    estadoLinea = LINEA_NUEVA;
    rebuscaDicha = false;
    EmpiezaAvisos(ahora, FuenteConVelocidad());
    if (ajustes.velocidad == VELOCIDAD_AUTO && FuenteConVelocidad()) {
        ReanudaCaza(ahora);
        ErroresFuente(true);
    } else {
        ParaCaza();
    }
}

unsigned NumeroConexion() { return conexion; }

unsigned NumeroApertura() { return apertura; }

Uint32 TickApertura() { return tickApertura; }

// Follows the line under way with byte c and the scanner's verdict v on it.
static void SigueLinea(char c, Veredicto v)
{
    if (estadoLinea == LINEA_NUEVA)
        estadoLinea = InicioSentencia(c) ? LINEA_SENTENCIA : LINEA_MALA;
    else if (estadoLinea == LINEA_SENTENCIA && v != ESCANER_SIGUE)
        estadoLinea = v == ESCANER_VALIDA ? LINEA_CHEQUEADA : LINEA_MALA;
    else if (estadoLinea == LINEA_CHEQUEADA && c != '\r' && c != '\n')
        estadoLinea = LINEA_MALA;
    if (c != '\n')
        return;
    lineaAdmitida = estadoLinea == LINEA_CHEQUEADA || !FuenteDeRed();
    estadoLinea = LINEA_NUEVA;
}

bool LineaAdmitida() { return lineaAdmitida; }

// Starts a new line, as a new connection does, when the bytes come from another sender.
static void SigueTramo()
{
    if (TramoFuente() == tramo)
        return;
    tramo = TramoFuente();
    conexion++;
    ReiniciaEscaner();
    estadoLinea = LINEA_NUEVA;
}

Veredicto VeredictoByte() { return veredicto; }

// Moves the port on to the speed the hunt tries next, throwing away what waited.
static void CambiaVelocidad()
{
    VelocidadFuente(VelocidadCaza());
    DescartaPendientes();
    ReiniciaEscaner();
    conexion++;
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
    if (VelocidadCaza() == velocidadDicha)
        return;
    velocidadDicha = VelocidadCaza();
    std::fprintf(stderr, "Receptor a %d baudios: %s\n", VelocidadCaza(), MODEMDEVICE);
}

// The speed found (and said) gives no sentences any more: framing errors are
// seen again while the hunt goes on, and that is said once a connection; the
// speed it finds then is said, even if it is the same.
static void VelocidadPerdida()
{
    ErroresFuente(true);
    int perdida = velocidadDicha;
    velocidadDicha = 0;
    if (rebuscaDicha)
        return;
    rebuscaDicha = true;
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
    veredicto = AvisosByte(c, ahora);
    SigueLinea(c, veredicto);
    return SigueCaza(CazaByte(c, veredicto, ahora));
}

void NotaLinea(const char *linea, Uint32 ahora)
{
    if (EsLineaGGA(linea))
        ultimoGPGG = ahora;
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

// Darkens the "GPS ok" lamp and, while the main page shows, presents the frame.
static void ApagaLuz()
{
    nluz[LUZ_GPS].estado = 0;
    if (!principalVisible)
        return;
    PaintLuces();
    SDL_Flip(screen);
}

// The device is gone: closes the source, darkens the lamp, presents the
// frame and says so on standard error, and whether it will be opened again.
static void ReceptorPerdido(Uint32 ahora)
{
    CierraFuente();
    ausente = true;
    ultimoIntento = ahora;
    ApagaLuz();
    AvisaConexion("Receptor desconectado", FuenteReabrible() ? "" : NO_REABRE);
}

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
            conexion++;   // while hunting, a '$' begins a line of its own
        if (!NotaByte(*destino, ahora))
            return LECTURA_VACIA;
        if (!SobraDeCambio())
            return lectura;
    }
}

// Opens a gone device again, once a second.
static void IntentaReconectar(Uint32 ahora)
{
    if (Desde(ultimoIntento, ahora) < REINTENTO_MS)
        return;
    ultimoIntento = ahora;
    if (!ReabreFuente())
        return;
    AvisaConexion("Receptor conectado", "");
    DescartaPendientes();
    EmpiezaConexion(ahora);
}

void VigilaReceptor(Uint32 ahora)
{
    if (!vigilada)
        return;
    if (ausente) {
        if (FuenteReabrible())
            IntentaReconectar(ahora);
        return;
    }
    if (nluz[LUZ_GPS].estado != 0 && Desde(ultimoGPGG, ahora) > SILENCIO_MS)
        ApagaLuz();
    SigueCaza(CazaTurno(ahora));
    RevisaAvisos(ahora);
}

void CierraReceptor() { CierraFuente(); }

void ReiniciaReceptor()
{
    vigilada = ausente = false;
    ultimoIntento = ultimoGPGG = 0;
    velocidadDicha = 0;
    rebuscaDicha = false;
    veredicto = ESCANER_SIGUE;
    tramo = 0;
    estadoLinea = LINEA_NUEVA;
    lineaAdmitida = false;
}
