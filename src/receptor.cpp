// The receiver's connection. The line assembly reads the port through
// LeeByte and reports every byte and every completed line here; the main
// loop calls VigilaReceptor once a turn. A USB receiver pulled out gives an
// end of file or a device error: the port is closed at once, so a receiver
// plugged back in gets its old name, and opened again once a second until it
// is back. A cable pulled out of an RS-232 port gives silence instead, which
// darkens the "GPS ok" lamp. Hints on standard error tell why nothing shows
// (no data, another speed, another talker), each once per connection.
#include "receptor.h"

#include "compo.h"
#include "grafi.h"
#include "notifica.h"
#include "lineas.h"
#include "pantalla.h"
#include "puerto.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

static const char PREFIJO_GPGG[] = "$GPGG";   // the lines the GGA handler reads
constexpr int LONGITUD_PREFIJO = 5;
constexpr int LONGITUD_CABECERA = 6;          // "$GNGGA": start, talker, sentence type
constexpr int LONGITUD_EMISOR = 2;

enum Aviso { AVISO_SIN_DATOS, AVISO_VELOCIDAD, AVISO_EMISOR, NUM_AVISOS };

// Where the sentence scanner stands in the byte stream.
enum Fase { FUERA, DENTRO, CIFRA_ALTA, CIFRA_BAJA };

static bool terminal = false;      // the open port is a terminal, and so is watched
static bool ausente = false;       // the device went away; the port is closed
static Uint32 ultimoIntento;       // when the port was closed or last tried
static Uint32 apertura;            // when the port was opened
static Uint32 ultimoGPGG;          // last "$GPGG" line, or the opening
static bool algunByte;             // a byte arrived in this connection
static bool sinValida;             // bytes arrived since the last good sentence or pause
static Uint32 primeroSinValida;    // the first of them
static Uint32 ultimoByte;          // the last byte received
static char emisorAjeno[LONGITUD_EMISOR + 1];   // talker of the last GGA not "GP", or ""
static bool avisado[NUM_AVISOS];   // hints given in this connection

static Fase fase = FUERA;
static unsigned char suma;                       // XOR of the bytes after the '$'
static int cifraAlta;                            // first digit of the checksum
static char cabecera[LONGITUD_CABECERA + 1];     // the sentence's first characters
static int enCabecera;

// Milliseconds from tick `desde` to tick `hasta`, across the counter's wrap.
static Uint32 Desde(Uint32 desde, Uint32 hasta) { return hasta - desde; }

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

bool ReceptorAusente() { return ausente; }

void EmpiezaConexion(Uint32 ahora)
{
    terminal = isatty(fd);
    ausente = false;
    apertura = ultimoGPGG = ahora;
    algunByte = sinValida = false;
    emisorAjeno[0] = '\0';
    for (bool &a : avisado)
        a = false;
    fase = FUERA;
}

// A sentence with a good checksum has ended; its first characters are in cabecera.
static void SentenciaValida()
{
    sinValida = false;
    bool esGGA = enCabecera == LONGITUD_CABECERA && std::strcmp(cabecera + 3, "GGA") == 0;
    if (esGGA && std::strncmp(cabecera + 1, "GP", LONGITUD_EMISOR) != 0) {
        std::memcpy(emisorAjeno, cabecera + 1, LONGITUD_EMISOR);
        emisorAjeno[LONGITUD_EMISOR] = '\0';
    }
}

// Value of a hexadecimal digit, or -1.
static int ValorHex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Follows the byte stream through "$...*hh" sentences, whatever the line
// framing, and calls SentenciaValida when a checksum matches.
static void Escanea(char c)
{
    if (c == '$' || c == '!') {
        fase = DENTRO;
        suma = 0;
        cabecera[0] = c;
        enCabecera = 1;
        cabecera[enCabecera] = '\0';
        return;
    }
    switch (fase) {
    case DENTRO:
        if (c == '*') {
            fase = CIFRA_ALTA;
        } else if (c < ' ' || c > '~') {
            fase = FUERA;
        } else {
            suma ^= static_cast<unsigned char>(c);
            if (enCabecera < LONGITUD_CABECERA) {
                cabecera[enCabecera++] = c;
                cabecera[enCabecera] = '\0';
            }
        }
        break;
    case CIFRA_ALTA:
        cifraAlta = ValorHex(c);
        fase = cifraAlta < 0 ? FUERA : CIFRA_BAJA;
        break;
    case CIFRA_BAJA:
        if (ValorHex(c) >= 0 && (cifraAlta << 4 | ValorHex(c)) == suma)
            SentenciaValida();
        fase = FUERA;
        break;
    case FUERA:
        break;
    }
}

void NotaByte(char c, Uint32 ahora)
{
    // bytes after a pause are a new stretch: the hint wants 5 s of bytes
    if (algunByte && Desde(ultimoByte, ahora) > PAUSA_DATOS_MS)
        sinValida = false;
    algunByte = true;
    if (!sinValida) {
        sinValida = true;
        primeroSinValida = ahora;
    }
    ultimoByte = ahora;
    Escanea(c);
}

void NotaLinea(const char *linea, Uint32 ahora)
{
    if (std::strncmp(linea, PREFIJO_GPGG, LONGITUD_PREFIJO) == 0)
        ultimoGPGG = ahora;
}

// Says that the device went or came back (formato names it with one %s),
// in the one notification that each such message updates.
static void AvisaConexion(const char *formato)
{
    char texto[AVISO_SIZE];
    std::snprintf(texto, sizeof texto, formato, MODEMDEVICE);
    ComunicaConexion(texto);
}

// Darkens the "GPS ok" lamp and presents the frame.
static void ApagaLuz()
{
    nluz[LUZ_GPS].estado = 0;
    PaintLuces();
    SDL_Flip(screen);
}

// The device is gone: closes the port, drops the partial line, darkens the
// lamp, presents the frame and says so on standard error.
static void ReceptorPerdido(Uint32 ahora)
{
    CierraPuerto();
    EmpiezaLinea();
    ausente = true;
    ultimoIntento = ahora;
    ApagaLuz();
    AvisaConexion("Receptor desconectado: %s");
}

bool LeeByte(Uint32 ahora)
{
    while (fd >= 0) {
        ssize_t n = read(fd, Binput2, 1);
        switch (ClasificaLectura(n, errno, terminal)) {
        case LECTURA_BYTE:
            NotaByte(Binput2[0], ahora);
            return true;
        case LECTURA_REPITE:
            continue;
        case LECTURA_PERDIDO:
            ReceptorPerdido(ahora);
            return false;
        case LECTURA_VACIA:
            return false;
        }
    }
    return false;
}

// Opens a gone device again, once a second.
static void IntentaReconectar(Uint32 ahora)
{
    if (Desde(ultimoIntento, ahora) < REINTENTO_MS)
        return;
    ultimoIntento = ahora;
    if (!ReabrePuerto())
        return;
    AvisaConexion("Receptor conectado: %s");
    DescartaPendientes();
    EmpiezaConexion(ahora);
}

// Prints hint `aviso` unless it was given in this connection already.
static void Avisa(Aviso aviso)
{
    if (avisado[aviso])
        return;
    avisado[aviso] = true;
    char texto[AVISO_SIZE];
    switch (aviso) {
    case AVISO_SIN_DATOS:
        std::snprintf(texto, sizeof texto,
                     "Aviso: no llega ningún dato de %s desde hace 10 s. ¿Está encendido el "
                     "receptor y es este su dispositivo? Véase README, «Troubleshooting».",
                     MODEMDEVICE);
        break;
    case AVISO_VELOCIDAD:
        std::snprintf(texto, sizeof texto,
                     "Aviso: llegan datos de %s pero ninguna sentencia NMEA válida en 5 s; "
                     "probablemente el receptor emite a otra velocidad (el monitor lee a 38400 "
                     "baudios). Véase README, «Troubleshooting».",
                     MODEMDEVICE);
        break;
    case AVISO_EMISOR:
        std::snprintf(texto, sizeof texto,
                     "Aviso: llegan sentencias $%sGGA de %s pero ninguna $GPGGA en 10 s; el "
                     "monitor solo lee $GPGGA. Véase README, «Troubleshooting».",
                     emisorAjeno, MODEMDEVICE);
        break;
    case NUM_AVISOS:
        return;
    }
    Comunica(texto);
}

// Gives the hints that are due on the open port.
static void RevisaAvisos(Uint32 ahora)
{
    if (!algunByte && Desde(apertura, ahora) >= AVISO_SIN_DATOS_MS)
        Avisa(AVISO_SIN_DATOS);
    if (sinValida && Desde(primeroSinValida, ultimoByte) >= AVISO_VELOCIDAD_MS)
        Avisa(AVISO_VELOCIDAD);
    if (emisorAjeno[0] != '\0' && Desde(ultimoGPGG, ahora) >= AVISO_EMISOR_MS)
        Avisa(AVISO_EMISOR);
}

void VigilaReceptor(Uint32 ahora)
{
    if (!terminal)
        return;
    if (ausente) {
        IntentaReconectar(ahora);
        return;
    }
    if (nluz[LUZ_GPS].estado != 0 && Desde(ultimoGPGG, ahora) > SILENCIO_MS)
        ApagaLuz();
    RevisaAvisos(ahora);
}
