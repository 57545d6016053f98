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

#include "estado/tiempo.h"
#include "estado/velocidades.h"

#include <cstdio>
#include <iterator>

constexpr int LONGITUD_CABECERA_CAZA = 6;   // "$GPGGA": '$' and five capitals or digits

// The order the round tries the speeds in: every speed the port may be set to, once.
static constexpr int RONDA[] = {38400, 9600, 4800, 115200, 19200, 57600, 230400};
constexpr int NUM_RONDA = static_cast<int>(std::size(RONDA));
static_assert(SonLasVelocidades(RONDA, NUM_RONDA), "the round tries each speed of the list once");
static_assert(NUM_RONDA == CAZA_VELOCIDADES, "the round's speeds, as the header counts them");
constexpr unsigned TODA_LA_RONDA = (1u << NUM_RONDA) - 1;

// The speed now tried: set afresh at each change of speed.
struct Prueba {
    int turno;             // index in RONDA of the speed now set
    uint32_t puesta;       // tick the speed was set
    uint32_t ultimo;       // tick of the change of speed, or of the last byte since
    bool sobras;           // what is read may still be bytes the change left behind
    bool trasBytes;        // the speed now set was set on the bytes read at the one before
    bool oida;             // a byte has come since the speed was set
    bool dolar;            // a '$' has come since the change
    int leidos;            // bytes since the change, the end of what it left, or a sentence's beginning
    int malas;             // garbled bytes and broken sentences since then
    int enCabecera;        // characters of a sentence's beginning just read, or 0
    bool conCabecera;      // the line under way holds the beginning of a sentence
    bool conSentencias;    // a sentence has begun at this speed
    bool rafaga;           // the bytes judged since the last pause end without a line's end
    int enRafaga;          // bytes judged since the last pause
};

// The hunt: all of it is forgotten when a round begins.
struct EstadoCaza {
    bool cazando;            // no sentence has checked yet at any speed tried
    bool vigilando;          // the hunt found the speed now set, and watches it
    int inicioRonda;         // index in RONDA of the round's first speed
    unsigned condenadas;     // the round's speeds left on their bytes, one bit each by index
    int enVano;              // speeds left on their bytes since the hunt began
    bool sobraUltimo;        // the last byte taken was one a change left behind, before any '$'
    uint32_t sinSentencias;  // at the speed found: since when bytes come with no sentence
    Prueba prueba;           // the speed now tried
};

static EstadoCaza caza;

// Starts judging the speed RONDA[indice] afresh, from tick `ahora`;
// `cambio` when the port was at another speed until then, `porBytes` when
// that one was left on its bytes.
static void PruebaVelocidad(int indice, uint32_t ahora, bool cambio, bool porBytes)
{
    caza.prueba = {};
    caza.prueba.turno = indice;
    caza.prueba.puesta = caza.prueba.ultimo = ahora;
    caza.prueba.sobras = cambio;
    caza.prueba.trasBytes = porBytes;
}

// Starts a hunt whose round begins at RONDA[indice], at tick `ahora`.
static void EmpiezaRonda(int indice, uint32_t ahora)
{
    caza = {};
    caza.cazando = true;
    caza.inicioRonda = indice;
    PruebaVelocidad(indice, ahora, false, false);
}

void EmpiezaCaza(uint32_t ahora) { EmpiezaRonda(0, ahora); }

void ReanudaCaza(uint32_t ahora) { EmpiezaRonda(caza.prueba.turno, ahora); }

void ParaCaza() { caza.cazando = caza.vigilando = false; }

void ReiniciaCaza() { caza = {}; }

// The first speed of the round, from RONDA[desde] on, that no bytes condemned.
static int Libre(int desde)
{
    int indice = desde;
    while (caza.condenadas & (1u << indice))
        indice = (indice + 1) % NUM_RONDA;
    return indice;
}

// The bytes condemned the speed now set: moves on, at tick `ahora`, to the
// first speed of the round they have not condemned (the round begins again
// once they have condemned all). Returns CAZA_AGOTADA when that completes the
// CAZA_RONDAS_AVISO-th round condemned on bytes, else CAZA_CAMBIA.
static Caza Condena(uint32_t ahora)
{
    caza.condenadas |= 1u << caza.prueba.turno;
    if (caza.condenadas == TODA_LA_RONDA)
        caza.condenadas = 0;
    PruebaVelocidad(Libre(caza.inicioRonda), ahora, true, true);
    return ++caza.enVano == CAZA_RONDAS_AVISO * NUM_RONDA ? CAZA_AGOTADA : CAZA_CAMBIA;
}

// True for a byte an NMEA stream holds outside binary packets: printable, CR or LF.
static bool EsTexto(char c) { return (c >= ' ' && c <= '~') || c == '\r' || c == '\n'; }

// Follows the beginning of a sentence, "$GPGGA"; true when one is complete.
static bool Cabecera(char c)
{
    int &enCabecera = caza.prueba.enCabecera;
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
    Prueba &p = caza.prueba;
    if (p.sobras && (p.leidos > CAZA_GRACIA || Desde(p.ultimo, ahora) >= CAZA_PAUSA_MS ||
                     Desde(p.puesta, ahora) >= CAZA_GRACIA_MS)) {
        p.sobras = false;
        p.leidos = 1;
    }
    return p.sobras;
}

// At the speed found, byte c come at tick `ahora` with the scanner's
// verdict: bytes for over CAZA_PLAZO_MS with no sentence that checks or
// begins condemn it, and the hunt starts again from the next speed
// (CAZA_PERDIDA). Bytes after a silence are counted from their first.
static Caza Vigila(char c, Veredicto veredicto, uint32_t ahora)
{
    if (Desde(caza.prueba.ultimo, ahora) > CAZA_SILENCIO_MS)
        caza.sinSentencias = ahora;
    caza.prueba.ultimo = ahora;
    bool empieza = Cabecera(c);
    if (empieza || veredicto == ESCANER_VALIDA)
        caza.sinSentencias = ahora;
    if (Desde(caza.sinSentencias, ahora) <= CAZA_PLAZO_MS)
        return CAZA_SIGUE;
    EmpiezaRonda(caza.prueba.turno, ahora);
    Condena(ahora);
    return CAZA_PERDIDA;
}

// The hunt is over: a sentence checked at tick `ahora` at the speed now set.
static Caza Hallada(uint32_t ahora)
{
    caza.cazando = false;
    caza.vigilando = true;
    caza.prueba.enCabecera = 0;
    caza.sinSentencias = caza.prueba.ultimo = ahora;
    return CAZA_HALLADA;
}

Caza CazaByte(char c, Veredicto veredicto, uint32_t ahora)
{
    caza.sobraUltimo = false;
    if (!caza.cazando)
        return caza.vigilando ? Vigila(c, veredicto, ahora) : CAZA_SIGUE;
    if (veredicto == ESCANER_VALIDA)
        return Hallada(ahora);
    Prueba &p = caza.prueba;
    p.leidos++;
    if (Desde(p.ultimo, ahora) >= CAZA_PAUSA_MS)
        p.enRafaga = 0;
    bool sobra = EnSobras(ahora);
    p.ultimo = ahora;
    p.oida = true;
    p.dolar = p.dolar || c == '$';
    caza.sobraUltimo = sobra && !p.dolar;
    if (Cabecera(c)) {
        p.malas = p.leidos = 0;
        p.conCabecera = p.conSentencias = true;
        p.sobras = false;
    } else if ((veredicto == ESCANER_MALA || !EsTexto(c)) && !p.conCabecera && !p.conSentencias &&
               !sobra) {
        p.malas++;
    }
    if (c == '\n')
        p.conCabecera = false;
    p.rafaga = !sobra && !p.conSentencias && c != '\n';
    p.enRafaga += !sobra;
    if (p.malas < CAZA_MALAS && (sobra || p.leidos <= CAZA_PRESUPUESTO))
        return CAZA_SIGUE;
    return Condena(ahora);
}

Caza CazaTurno(uint32_t ahora)
{
    if (!caza.cazando)
        return CAZA_SIGUE;
    Prueba &p = caza.prueba;
    if (p.rafaga && Desde(p.ultimo, ahora) >= CAZA_PAUSA_MS) {
        p.rafaga = false;
        if (p.enRafaga < CAZA_RAFAGA_CORTA)
            return Condena(ahora);
    }
    if (Desde(p.ultimo, ahora) <= CAZA_SILENCIO_MS)
        return CAZA_SIGUE;
    int destino = p.trasBytes && !p.oida ? Libre((p.turno + 1) % NUM_RONDA) : Libre(caza.inicioRonda);
    if (destino == p.turno)
        return CAZA_SIGUE;
    PruebaVelocidad(destino, ahora, true, false);
    return CAZA_CAMBIA;
}

bool SobraDeCambio() { return caza.sobraUltimo; }

int VelocidadCaza() { return RONDA[caza.prueba.turno]; }

bool Cazando() { return caza.cazando; }

void NombraRonda(char *texto, int tamano)
{
    int escrito = 0;
    texto[0] = '\0';
    for (int i = 0; i < NUM_RONDA && escrito < tamano; i++) {
        const char *antes = i == 0 ? "" : (i == NUM_RONDA - 1 ? " y " : ", ");
        escrito += std::snprintf(texto + escrito, tamano - escrito, "%s%d", antes, RONDA[i]);
    }
}
