// The speed hunt. The round of speeds goes from the most common receivers'
// speeds to the rarer ones. A speed is condemned on what its bytes look
// like, not on a wait, so a receiver sending one burst a second is judged
// within one of its bursts. A UART at the wrong speed reads mostly bytes no
// sentence holds (control bytes, bytes above 0x7E, the NUL of each framing
// error) and sentences whose checksum fails: CAZA_MALAS of those condemn
// it. It never reads the beginning of a sentence ("$GPGGA"), so one forgives
// what came before it (the binary packets some receivers mix with their
// sentences) and what follows it up to the line's end (a receiver starting
// up cuts sentences short). At the right speed the first sentence can be cut
// by the change of speed; one after it checks, and ends the hunt.
#include "velocidad.h"

#include <iterator>

constexpr int LONGITUD_CABECERA_CAZA = 6;   // "$GPGGA": '$' and five capitals or digits

static const int RONDA[] = {38400, 9600, 4800, 115200, 19200, 57600, 230400};
constexpr int NUM_RONDA = static_cast<int>(std::size(RONDA));

static bool cazando = false;   // no sentence has checked yet at any speed tried
static int turno = 0;          // index in RONDA of the speed now set
static int malas;              // garbled bytes and broken sentences since then, or since a beginning
static int enCabecera;         // characters of a sentence's beginning just read, or 0
static bool conCabecera;       // the line under way holds the beginning of a sentence

// Starts judging the speed RONDA[turno] afresh.
static void PruebaVelocidad(int indice)
{
    turno = indice;
    malas = enCabecera = 0;
    conCabecera = false;
}

void EmpiezaCaza()
{
    cazando = true;
    PruebaVelocidad(0);
}

void ReanudaCaza()
{
    cazando = true;
    PruebaVelocidad(turno);
}

void ParaCaza() { cazando = false; }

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

Caza CazaByte(char c, Veredicto veredicto)
{
    if (!cazando)
        return CAZA_SIGUE;
    if (veredicto == ESCANER_VALIDA) {
        cazando = false;
        return CAZA_HALLADA;
    }
    if (Cabecera(c)) {
        malas = 0;
        conCabecera = true;
    } else if ((veredicto == ESCANER_MALA || !EsTexto(c)) && !conCabecera) {
        malas++;
    }
    if (c == '\n')
        conCabecera = false;
    if (malas < CAZA_MALAS)
        return CAZA_SIGUE;
    PruebaVelocidad((turno + 1) % NUM_RONDA);
    return CAZA_CAMBIA;
}

int VelocidadCaza() { return RONDA[turno]; }

bool Cazando() { return cazando; }
