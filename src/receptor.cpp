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
// spoilt (as NUL bytes); each change of speed throws away what waited.
#include "receptor.h"

#include "ajustes.h"
#include "avisos.h"
#include "compo.h"
#include "grafi.h"
#include "notifica.h"
#include "pantalla.h"
#include "puerto.h"
#include "velocidad.h"

#include <cstdio>

// Added to the gone line of a device whose name may come back as another terminal.
static const char NO_REABRE[] =
    "; no se abrirá de nuevo, pues ese nombre puede darse a otro terminal";

static bool vigilada = false;      // the open source can go away, and so is watched
static bool ausente = false;       // the device went away; the source is closed
static Uint32 ultimoIntento;       // when the source was closed or last tried
static Uint32 ultimoGPGG;          // last GGA line, or the opening
static unsigned conexion = 0;      // bumped by each new connection and change of speed
static Veredicto veredicto = ESCANER_SIGUE;   // the scanner's on the last byte noted

// Milliseconds from tick `desde` to tick `hasta`, across the counter's wrap.
static Uint32 Desde(Uint32 desde, Uint32 hasta) { return hasta - desde; }

void AbreReceptor()
{
    if (velocidadAjustada == VELOCIDAD_AUTO)
        EmpiezaCaza();
    VelocidadFuente(VelocidadReceptor());
    AbreFuente();
}

int VelocidadReceptor()
{
    return velocidadAjustada == VELOCIDAD_AUTO ? VelocidadCaza() : velocidadAjustada;
}

OrigenVelocidad EstadoVelocidad()
{
    if (!FuenteConVelocidad())
        return ORIGEN_NINGUNO;
    if (velocidadAjustada != VELOCIDAD_AUTO)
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
    EmpiezaAvisos(ahora);
    if (velocidadAjustada == VELOCIDAD_AUTO && FuenteConVelocidad()) {
        ReanudaCaza();
        ErroresFuente(true);
    } else {
        ParaCaza();
    }
}

unsigned NumeroConexion() { return conexion; }

Veredicto VeredictoByte() { return veredicto; }

// Moves the port on to the speed the hunt tries next, throwing away what waited.
static void CambiaVelocidad()
{
    VelocidadFuente(VelocidadCaza());
    DescartaPendientes();
    ReiniciaEscaner();
    conexion++;
}

bool NotaByte(char c, Uint32 ahora)
{
    veredicto = AvisosByte(c, ahora);
    switch (CazaByte(c, veredicto)) {
    case CAZA_CAMBIA:
        CambiaVelocidad();
        return false;
    case CAZA_HALLADA:
        ErroresFuente(false);
        ComunicaFormato("Receptor a %d baudios: %s", VelocidadCaza(), MODEMDEVICE);
        break;
    case CAZA_SIGUE:
        break;
    }
    return true;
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
        switch (lectura) {
        case LECTURA_BYTE:
            return NotaByte(*destino, ahora) ? lectura : LECTURA_VACIA;
        case LECTURA_REPITE:
            continue;
        case LECTURA_PERDIDO:
            ReceptorPerdido(ahora);
            return lectura;
        case LECTURA_VACIA:
            return lectura;
        }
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
    RevisaAvisos(ahora);
}

void CierraReceptor() { CierraFuente(); }
