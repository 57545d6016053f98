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
// up cuts sentences short). A fast receiver read slowly gives a few bytes a
// burst, too few for that: a burst shorter than any epoch that ends, at a
// pause, without a line's end (a receiver's burst ends with its last line)
// condemns the speed, unless a sentence began at it.
// Right after a change the port still gives bytes of the old speed (what a
// USB serial adapter held, up to a buffer of 64 bytes) and the tail of the
// sentence the change cut, which the UART reads misframed until the line
// pauses: what comes before a sentence's beginning is no evidence, up to
// CAZA_GRACIA bytes or CAZA_GRACIA_MS, or until a pause (the burst the
// change cut is over),
// and what comes before the first '$' is no part of any line. Once a
// sentence has begun at a speed, only CAZA_PRESUPUESTO bytes without another
// beginning leave it (binary packets between sentences are forgiven). The
// time at a speed is so set by the bytes that come, never by a count of
// turns, and a round does not meet the receiver's bursts at the same point
// each time.
// A silence is the receiver's (not plugged in yet, starting cold): the
// hunt waits through it at the first speed of the round that no bytes
// condemned, so the first bytes after it are judged in the round's order
// from there, and a receiver that says nothing never sends it round. Only
// a speed set on the bytes of the one before, at which nothing at all comes,
// is left for the next: it may read nothing of a receiver that is sending.
// The speed found is watched: a receiver plugged in again at another speed
// can make one sentence check at the old one by chance, so bytes that go on
// for a round's time with no sentence that checks or begins start the hunt
// again.
#include "receptor/velocidad.h"

#include <cstdio>
#include <iterator>

constexpr int LONGITUD_CABECERA_CAZA = 6;   // "$GPGGA": '$' and five capitals or digits

static const int RONDA[] = {38400, 9600, 4800, 115200, 19200, 57600, 230400};
constexpr int NUM_RONDA = static_cast<int>(std::size(RONDA));
static_assert(NUM_RONDA == CAZA_VELOCIDADES, "the round's speeds, as the header counts them");
constexpr unsigned TODA_LA_RONDA = (1u << NUM_RONDA) - 1;

static bool cazando = false;   // no sentence has checked yet at any speed tried
static bool vigilando = false; // the hunt found the speed now set, and watches it
static int turno = 0;          // index in RONDA of the speed now set
static int inicioRonda = 0;    // index in RONDA of the round's first speed
static unsigned condenadas;    // the round's speeds left on their bytes, one bit each by index
static bool trasBytes;         // the speed now set was set on the bytes read at the one before
static bool oida;              // a byte has come since the speed was set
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
static bool rafaga;            // the bytes judged since the last pause end without a line's end
static int enRafaga;           // bytes judged since the last pause
static int enVano;             // speeds left on their bytes since the hunt began
static uint32_t sinSentencias; // at the speed found: since when bytes come with no sentence

// Milliseconds from tick `desde` to tick `hasta`, across the counter's wrap.
static uint32_t Desde(uint32_t desde, uint32_t hasta) { return hasta - desde; }

// Starts judging the speed RONDA[indice] afresh, from tick `ahora`;
// `cambio` when the port was at another speed until then, `porBytes` when
// that one was left on its bytes.
static void PruebaVelocidad(int indice, uint32_t ahora, bool cambio, bool porBytes)
{
    turno = indice;
    puesta = ultimo = ahora;
    sobras = cambio;
    trasBytes = porBytes;
    dolar = oida = rafaga = false;
    leidos = malas = enCabecera = enRafaga = 0;
    conCabecera = conSentencias = false;
}

// Starts a hunt whose round begins at RONDA[indice], at tick `ahora`.
static void EmpiezaRonda(int indice, uint32_t ahora)
{
    cazando = true;
    vigilando = false;
    enVano = 0;
    inicioRonda = indice;
    condenadas = 0;
    PruebaVelocidad(indice, ahora, false, false);
}

void EmpiezaCaza(uint32_t ahora) { EmpiezaRonda(0, ahora); }

void ReanudaCaza(uint32_t ahora) { EmpiezaRonda(turno, ahora); }

void ParaCaza() { cazando = vigilando = false; }

// The first speed of the round, from RONDA[desde] on, that no bytes condemned.
static int Libre(int desde)
{
    int indice = desde;
    while (condenadas & (1u << indice))
        indice = (indice + 1) % NUM_RONDA;
    return indice;
}

// The bytes condemned the speed now set: moves on, at tick `ahora`, to the
// first speed of the round they have not condemned (the round begins again
// once they have condemned all). Returns CAZA_AGOTADA when that completes the
// CAZA_RONDAS_AVISO-th round condemned on bytes, else CAZA_CAMBIA.
static Caza Condena(uint32_t ahora)
{
    condenadas |= 1u << turno;
    if (condenadas == TODA_LA_RONDA)
        condenadas = 0;
    PruebaVelocidad(Libre(inicioRonda), ahora, true, true);
    return ++enVano == CAZA_RONDAS_AVISO * NUM_RONDA ? CAZA_AGOTADA : CAZA_CAMBIA;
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

// At the speed found, byte c come at tick `ahora` with the scanner's
// verdict: bytes for over CAZA_PLAZO_MS with no sentence that checks or
// begins condemn it, and the hunt starts again from the next speed
// (CAZA_PERDIDA). Bytes after a silence are counted from their first.
static Caza Vigila(char c, Veredicto veredicto, uint32_t ahora)
{
    if (Desde(ultimo, ahora) > CAZA_SILENCIO_MS)
        sinSentencias = ahora;
    ultimo = ahora;
    bool empieza = Cabecera(c);
    if (empieza || veredicto == ESCANER_VALIDA)
        sinSentencias = ahora;
    if (Desde(sinSentencias, ahora) <= CAZA_PLAZO_MS)
        return CAZA_SIGUE;
    EmpiezaRonda(turno, ahora);
    Condena(ahora);
    return CAZA_PERDIDA;
}

Caza CazaByte(char c, Veredicto veredicto, uint32_t ahora)
{
    sobraUltimo = false;
    if (!cazando)
        return vigilando ? Vigila(c, veredicto, ahora) : CAZA_SIGUE;
    if (veredicto == ESCANER_VALIDA) {
        cazando = false;
        vigilando = true;
        enCabecera = 0;
        sinSentencias = ultimo = ahora;
        return CAZA_HALLADA;
    }
    leidos++;
    if (Desde(ultimo, ahora) >= CAZA_PAUSA_MS)
        enRafaga = 0;
    bool sobra = EnSobras(ahora);
    ultimo = ahora;
    oida = true;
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
    rafaga = !sobra && !conSentencias && c != '\n';
    enRafaga += !sobra;
    if (malas < CAZA_MALAS && (sobra || leidos <= CAZA_PRESUPUESTO))
        return CAZA_SIGUE;
    return Condena(ahora);
}

Caza CazaTurno(uint32_t ahora)
{
    if (!cazando)
        return CAZA_SIGUE;
    if (rafaga && Desde(ultimo, ahora) >= CAZA_PAUSA_MS) {
        rafaga = false;
        if (enRafaga < CAZA_RAFAGA_CORTA)
            return Condena(ahora);
    }
    if (Desde(ultimo, ahora) <= CAZA_SILENCIO_MS)
        return CAZA_SIGUE;
    int destino = trasBytes && !oida ? Libre((turno + 1) % NUM_RONDA) : Libre(inicioRonda);
    if (destino == turno)
        return CAZA_SIGUE;
    PruebaVelocidad(destino, ahora, true, false);
    return CAZA_CAMBIA;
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
