// SPDX-License-Identifier: MIT
// The speed hunt. The round of speeds goes from the most common receivers'
// speeds to the rarer ones. A speed is condemned on what its bytes look
// like, not on a wait, so a receiver sending one burst a second is judged
// within one of its bursts. A UART at the wrong speed reads mostly bytes no
// sentence holds (control bytes, bytes above 0x7E, the NUL of each framing
// error) and sentences whose checksum fails: CAZA_MALAS of those condemn
// it. It never reads the beginning of a sentence ("$GPGGA"), so one forgives
// what came before it (the binary packets some receivers mix with their
// sentences) and what follows it up to the line's end (a receiver starting
// up cuts sentences short).
// Right after a change the port still gives bytes of the old speed (what a
// USB serial adapter held, up to a buffer of 64 bytes) and the tail of the
// sentence the change cut, which the UART reads misframed until the line
// pauses: what comes before a sentence's beginning is no evidence, up to
// CAZA_GRACIA bytes or CAZA_GRACIA_MS, or until a pause (the burst the
// change cut is over),
// and what comes before the first '$' is no part of any line. Once a
// sentence has begun at a speed, only CAZA_PRESUPUESTO bytes without another
// beginning leave it (binary packets between sentences are forgiven); and
// nothing at all for over two epochs moves on. The time at a speed is so set
// by the bytes that come, never by a count of turns, and a round does not
// meet the receiver's bursts at the same point each time.
#include "velocidad.h"

#include <cstdio>
#include <iterator>

constexpr int LONGITUD_CABECERA_CAZA = 6;   // "$GPGGA": '$' and five capitals or digits

static const int RONDA[] = {38400, 9600, 4800, 115200, 19200, 57600, 230400};
constexpr int NUM_RONDA = static_cast<int>(std::size(RONDA));

static bool cazando = false;   // no sentence has checked yet at any speed tried
static int turno = 0;          // index in RONDA of the speed now set
static uint32_t puesta;        // tick the speed was set
static uint32_t ultimo;        // tick of the change of speed, or of the last byte since
static bool sobras;            // what is read may still be bytes the change left behind
static bool dolar;             // a '$' has come since the change
static bool sobraUltimo;       // the last byte taken was one of them, before any '$'
static int leidos;             // bytes since the change, the end of what it left, or a sentence's beginning
static int malas;              // garbled bytes and broken sentences since then
static int enCabecera;         // characters of a sentence's beginning just read, or 0
static bool conCabecera;       // the line under way holds the beginning of a sentence
static bool conSentencias;     // a sentence has begun at this speed
static int enVano;             // speeds left on their bytes since the hunt began

// Milliseconds from tick `desde` to tick `hasta`, across the counter's wrap.
static uint32_t Desde(uint32_t desde, uint32_t hasta) { return hasta - desde; }

// Starts judging the speed RONDA[indice] afresh, from tick `ahora`;
// `cambio` when the port was at another speed until then.
static void PruebaVelocidad(int indice, uint32_t ahora, bool cambio)
{
    turno = indice;
    puesta = ultimo = ahora;
    sobras = cambio;
    dolar = false;
    leidos = malas = enCabecera = 0;
    conCabecera = conSentencias = false;
}

void EmpiezaCaza(uint32_t ahora)
{
    cazando = true;
    enVano = 0;
    PruebaVelocidad(0, ahora, false);
}

void ReanudaCaza(uint32_t ahora)
{
    cazando = true;
    enVano = 0;
    PruebaVelocidad(turno, ahora, false);
}

void ParaCaza() { cazando = false; }

// Moves on to the next speed at tick `ahora`; `porBytes` when the bytes
// condemned this one. Returns CAZA_AGOTADA when that completes the
// CAZA_RONDAS_AVISO-th round condemned on bytes, else CAZA_CAMBIA.
static Caza Siguiente(uint32_t ahora, bool porBytes)
{
    PruebaVelocidad((turno + 1) % NUM_RONDA, ahora, true);
    if (porBytes && ++enVano == CAZA_RONDAS_AVISO * NUM_RONDA)
        return CAZA_AGOTADA;
    return CAZA_CAMBIA;
}

// True for a byte an NMEA stream holds outside binary packets: printable, CR or LF.
static bool EsTexto(char c) { return (c >= ' ' && c <= '~') || c == '\r' || c == '\n'; }

// Follows the beginning of a sentence, "$GPGGA"; true when one is complete.
static bool Cabecera(char c)
{
    bool sigue = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c == '$')
        enCabecera = 1;
    else if (enCabecera > 0 && sigue)
        enCabecera++;
    else
        enCabecera = 0;
    return enCabecera == LONGITUD_CABECERA_CAZA;
}

// True while the byte come at tick `ahora` may still be one the change left
// behind: no sentence's beginning since the change, no more than CAZA_GRACIA
// bytes or CAZA_GRACIA_MS, no pause.
static bool EnSobras(uint32_t ahora)
{
    if (sobras && (leidos > CAZA_GRACIA || Desde(ultimo, ahora) >= CAZA_PAUSA_MS ||
                   Desde(puesta, ahora) >= CAZA_GRACIA_MS)) {
        sobras = false;
        leidos = 1;
    }
    return sobras;
}

Caza CazaByte(char c, Veredicto veredicto, uint32_t ahora)
{
    sobraUltimo = false;
    if (!cazando)
        return CAZA_SIGUE;
    if (veredicto == ESCANER_VALIDA) {
        cazando = false;
        return CAZA_HALLADA;
    }
    leidos++;
    bool sobra = EnSobras(ahora);
    ultimo = ahora;
    dolar = dolar || c == '$';
    sobraUltimo = sobra && !dolar;
    if (Cabecera(c)) {
        malas = leidos = 0;
        conCabecera = conSentencias = true;
        sobras = false;
    } else if ((veredicto == ESCANER_MALA || !EsTexto(c)) && !conCabecera && !conSentencias &&
               !sobra) {
        malas++;
    }
    if (c == '\n')
        conCabecera = false;
    if (malas < CAZA_MALAS && (sobra || leidos <= CAZA_PRESUPUESTO))
        return CAZA_SIGUE;
    return Siguiente(ahora, true);
}

Caza CazaTurno(uint32_t ahora)
{
    if (!cazando || Desde(ultimo, ahora) <= CAZA_SILENCIO_MS)
        return CAZA_SIGUE;
    return Siguiente(ahora, false);
}

bool SobraDeCambio() { return sobraUltimo; }

int VelocidadCaza() { return RONDA[turno]; }

bool Cazando() { return cazando; }

void NombraRonda(char *texto, int tamano)
{
    int escrito = 0;
    texto[0] = '\0';
    for (int i = 0; i < NUM_RONDA && escrito < tamano; i++) {
        const char *antes = i == 0 ? "" : (i == NUM_RONDA - 1 ? " y " : ", ");
        escrito += std::snprintf(texto + escrito, tamano - escrito, "%s%d", antes, RONDA[i]);
    }
}
