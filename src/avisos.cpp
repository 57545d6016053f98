// The hints. The receptor passes on every byte and every line of the open
// connection and asks once a turn; the sentence scanner says which bytes
// made a sentence whose checksum matches, and which talker sent it.
#include "avisos.h"

#include "ajustes.h"
#include "escaner.h"
#include "puerto.h"

#include <cstdio>
#include <cstring>

enum Aviso { AVISO_SIN_DATOS, AVISO_VELOCIDAD, AVISO_EMISOR, NUM_AVISOS };

static Uint32 apertura;            // when the connection began
static Uint32 ultimoGPGG;          // last line the GGA handler reads, or the beginning
static bool algunByte;             // a byte arrived in this connection
static bool sinValida;             // bytes arrived since the last good sentence or pause
static Uint32 primeroSinValida;    // the first of them
static Uint32 ultimoByte;          // the last byte received
static char emisorAjeno[LONGITUD_EMISOR + 1];   // talker of the last GGA not "GP", or ""
static bool avisado[NUM_AVISOS];   // hints given in this connection

// Milliseconds from tick `desde` to tick `hasta`, across the counter's wrap.
static Uint32 Desde(Uint32 desde, Uint32 hasta) { return hasta - desde; }

void EmpiezaAvisos(Uint32 ahora)
{
    apertura = ultimoGPGG = ahora;
    algunByte = sinValida = false;
    emisorAjeno[0] = '\0';
    for (bool &a : avisado)
        a = false;
    ReiniciaEscaner();
}

// A sentence with a good checksum has ended: notes its talker when it is a GGA not of "GP".
static void SentenciaValida()
{
    sinValida = false;
    const char *cabecera = CabeceraValida();
    if (ValidaEsGGA() && std::strncmp(cabecera + 1, "GP", LONGITUD_EMISOR) != 0) {
        std::memcpy(emisorAjeno, cabecera + 1, LONGITUD_EMISOR);
        emisorAjeno[LONGITUD_EMISOR] = '\0';
    }
}

Veredicto AvisosByte(char c, Uint32 ahora)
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
    Veredicto veredicto = Escanea(c);
    if (veredicto == ESCANER_VALIDA)
        SentenciaValida();
    return veredicto;
}

void AvisosLinea(const char *linea, Uint32 ahora)
{
    if (EsLineaGGA(linea))
        ultimoGPGG = ahora;
}

// Prints hint `aviso` unless it was given in this connection already.
static void Avisa(Aviso aviso)
{
    if (avisado[aviso])
        return;
    avisado[aviso] = true;
    switch (aviso) {
    case AVISO_SIN_DATOS:
        std::fprintf(stderr,
                     "Aviso: no llega ningún dato de %s desde hace 10 s. ¿Está encendido el "
                     "receptor y es este su dispositivo? Véase README, «Troubleshooting».\n",
                     MODEMDEVICE);
        break;
    case AVISO_VELOCIDAD:
        std::fprintf(stderr,
                     "Aviso: llegan datos de %s pero ninguna sentencia NMEA válida en 5 s; "
                     "probablemente el receptor emite a otra velocidad (el monitor lee a %d "
                     "baudios; pruebe --velocidad auto). Véase README, «Troubleshooting».\n",
                     MODEMDEVICE, velocidadAjustada);
        break;
    case AVISO_EMISOR:
        std::fprintf(stderr,
                     "Aviso: llegan sentencias $%sGGA de %s pero ninguna $GPGGA en 10 s; el "
                     "monitor solo lee $GPGGA; pruebe --emisor todos. Véase README, «Troubleshooting».\n",
                     emisorAjeno, MODEMDEVICE);
        break;
    case NUM_AVISOS:
        break;
    }
}

void RevisaAvisos(Uint32 ahora)
{
    if (!algunByte && Desde(apertura, ahora) >= AVISO_SIN_DATOS_MS)
        Avisa(AVISO_SIN_DATOS);
    // with the speed hunted for, the hunt answers this one itself
    if (sinValida && velocidadAjustada != VELOCIDAD_AUTO &&
        Desde(primeroSinValida, ultimoByte) >= AVISO_VELOCIDAD_MS)
        Avisa(AVISO_VELOCIDAD);
    if (emisorAjeno[0] != '\0' && Desde(ultimoGPGG, ahora) >= AVISO_EMISOR_MS)
        Avisa(AVISO_EMISOR);
}
