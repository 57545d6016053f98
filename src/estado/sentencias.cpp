// SPDX-License-Identifier: MIT
// The sentences page's state. It follows the stream as the scanner does: a
// '$' or '!' starts a sentence, and the first verdict other than
// ESCANER_SIGUE after it ends it, with that byte. A sentence that checked is
// kept as good; one that ends at a CR or LF before any '*' is kept as having
// no checksum; any other end is a checksum failure, unless it came before
// the sentence's header was whole: then it was noise. A byte outside
// sentences, line ends aside, joins the binary row that closes the list, or
// opens one. Example of one line and what it gives:
//   $GNTXT,01,01,01,PGRM inv format*2A   type "$GNTXT", good
// Rates count whole seconds of the tick in a ring of one slot per second;
// the second under way is not yet counted.
#include "estado/sentencias.h"

#include <cstring>

constexpr uint32_t MS_POR_S = 1000;
constexpr int RANURAS_RITMO = VENTANA_RITMO_S + 1;   // the window and the second under way

// Counts per whole second, for a rate over the last VENTANA_RITMO_S of them.
struct Ritmo {
    uint32_t segundo[RANURAS_RITMO];   // which second each slot counts
    uint32_t cuenta[RANURAS_RITMO];    // what came in that second
};

// A row of the type table.
struct Tipo {
    TipoVisto visto;   // its name and counts, as the page reads them
    Ritmo ritmo;       // its sentences per second
};

// The whole state of the page; EstadoSentencias{} is the state before any byte.
struct EstadoSentencias {
    LineaVista lineas[SENTENCIAS_LINEAS];   // ring of the kept lines
    int primeraLinea;                       // index of the oldest
    int numLineas;                          // lines kept, 0..SENTENCIAS_LINEAS
    Tipo tipos[SENTENCIAS_TIPOS + 1];       // the named types, then "otros"
    int numTipos;                           // named types in tipos
    bool hayOtros;                          // a type did not fit: tipos[SENTENCIAS_TIPOS] counts
    TotalesVistos totales;                  // the counts of the totals row
    Ritmo ritmoBytes;                       // the bytes received, per second
    char enCurso[TEXTO_LINEA_SIZE];         // the sentence under way, as much as fits
    int largoEnCurso;                       // its bytes in enCurso
    bool dentro;                            // a sentence is under way
    bool conAsterisco;                      // it has reached its '*'
    bool cambiado = true;                   // a byte came since the page showed (or it never has)
    uint32_t segundoMostrado;               // the second the page last showed
    bool algunByte;                         // a byte came since the start
    uint32_t segundoUltimoByte;             // the second the last byte came in
    uint32_t tickBytes;                     // the tick of the last byte
    uint32_t *cuentaBytes;                  // ritmoBytes' count for that tick, or null
};

static EstadoSentencias sentencias;

// The count of the slot of tick `ahora`, emptied first when it counted another second.
static uint32_t &Ranura(Ritmo &r, uint32_t ahora)
{
    uint32_t s = ahora / MS_POR_S;
    int i = int(s % RANURAS_RITMO);
    if (r.segundo[i] != s) {
        r.segundo[i] = s;
        r.cuenta[i] = 0;
    }
    return r.cuenta[i];
}

static void SumaRitmo(Ritmo &r, uint32_t ahora) { Ranura(r, ahora)++; }

// Counts a byte at tick `ahora` into the byte rate. A turn reads all its
// bytes at one tick, so the slot is looked up once a tick, not once a byte.
static void CuentaByte(uint32_t ahora)
{
    if (sentencias.cuentaBytes == nullptr || ahora != sentencias.tickBytes) {
        sentencias.tickBytes = ahora;
        sentencias.segundoUltimoByte = ahora / MS_POR_S;
        sentencias.cuentaBytes = &Ranura(sentencias.ritmoBytes, ahora);
    }
    ++*sentencias.cuentaBytes;
}

// Per second over the whole seconds before the one under way at `ahora`.
static double LeeRitmo(const Ritmo &r, uint32_t ahora)
{
    uint32_t s = ahora / MS_POR_S;
    uint32_t suma = 0;
    for (int i = 0; i < RANURAS_RITMO; i++) {
        uint32_t edad = s - r.segundo[i];
        if (edad >= 1 && edad <= VENTANA_RITMO_S)
            suma += r.cuenta[i];
    }
    return double(suma) / VENTANA_RITMO_S;
}

void EmpiezaSentencias() { sentencias = {}; }

void CortaSentencia()
{
    sentencias.dentro = sentencias.conAsterisco = false;
    sentencias.largoEnCurso = 0;
    sentencias.enCurso[0] = '\0';
}

// The newest kept line, or null when none is.
static LineaVista *UltimaLinea()
{
    if (sentencias.numLineas == 0)
        return nullptr;
    int ultima = (sentencias.primeraLinea + sentencias.numLineas - 1) % SENTENCIAS_LINEAS;
    return &sentencias.lineas[ultima];
}

// Makes room for a new newest line, dropping the oldest when the list is full.
static LineaVista &NuevaLinea(MarcaLinea marca)
{
    if (sentencias.numLineas == SENTENCIAS_LINEAS)
        sentencias.primeraLinea = (sentencias.primeraLinea + 1) % SENTENCIAS_LINEAS;
    else
        sentencias.numLineas++;
    LineaVista &l = *UltimaLinea();
    l.marca = marca;
    l.texto[0] = '\0';
    l.bytes = 0;
    return l;
}

static void ByteFuera()
{
    sentencias.totales.fuera++;
    LineaVista *ultima = UltimaLinea();
    if (ultima == nullptr || ultima->marca != LINEA_BINARIA)
        ultima = &NuevaLinea(LINEA_BINARIA);
    ultima->bytes++;
}

// The type row of the sentence under way: its own, a new one, or "otros".
static Tipo &TipoDe(const char *texto)
{
    char nombre[NOMBRE_TIPO_SIZE];
    size_t largo = std::strcspn(texto, ",*");
    if (largo > size_t(LONGITUD_CABECERA))
        largo = LONGITUD_CABECERA;
    std::memcpy(nombre, texto, largo);
    nombre[largo] = '\0';
    for (int i = 0; i < sentencias.numTipos; i++)
        if (std::strcmp(sentencias.tipos[i].visto.nombre, nombre) == 0)
            return sentencias.tipos[i];
    if (sentencias.numTipos == SENTENCIAS_TIPOS) {
        Tipo &otros = sentencias.tipos[SENTENCIAS_TIPOS];
        if (!sentencias.hayOtros)
            std::strcpy(otros.visto.nombre, NOMBRE_OTROS);
        sentencias.hayOtros = true;
        return otros;
    }
    std::memcpy(sentencias.tipos[sentencias.numTipos].visto.nombre, nombre, largo + 1);
    return sentencias.tipos[sentencias.numTipos++];
}

// The sentence under way has ended at tick `ahora`, as `marca` says. One
// that failed before its header was whole ("$" in binary data) was noise:
// its bytes are bytes outside sentences.
static void TerminaSentencia(MarcaLinea marca, uint32_t ahora)
{
    if (marca != LINEA_BUENA && sentencias.largoEnCurso < LONGITUD_CABECERA) {
        for (int i = 0; i < sentencias.largoEnCurso; i++)
            ByteFuera();
        CortaSentencia();
        return;
    }
    sentencias.enCurso[sentencias.largoEnCurso] = '\0';
    Tipo &tipo = TipoDe(sentencias.enCurso);
    tipo.visto.cuenta++;
    SumaRitmo(tipo.ritmo, ahora);
    if (marca == LINEA_MAL) {
        tipo.visto.fallos++;
        sentencias.totales.fallos++;
    }
    std::memcpy(NuevaLinea(marca).texto, sentencias.enCurso, size_t(sentencias.largoEnCurso) + 1);
    CortaSentencia();
}

// Adds a byte to the text of the sentence under way, as long as it fits; the
// text is ended when the sentence ends.
static void Anade(char c)
{
    if (sentencias.largoEnCurso < TEXTO_LINEA_SIZE - 1)
        sentencias.enCurso[sentencias.largoEnCurso++] = c;
}

static bool FinDeLinea(char c) { return c == '\r' || c == '\n'; }

// A byte that ends the sentence under way, with the scanner's verdict on it.
static void Final(char c, Veredicto veredicto, uint32_t ahora)
{
    if (veredicto == ESCANER_VALIDA) {
        Anade(c);
        TerminaSentencia(LINEA_BUENA, ahora);
    } else if (FinDeLinea(c)) {
        TerminaSentencia(sentencias.conAsterisco ? LINEA_MAL : LINEA_SIN_SUMA, ahora);
    } else if (c >= ' ' && c <= '~') {   // a checksum digit that does not match
        Anade(c);
        TerminaSentencia(LINEA_MAL, ahora);
    } else {                             // a byte no sentence holds: binary
        TerminaSentencia(LINEA_MAL, ahora);
        ByteFuera();
    }
}

void SentenciasByte(char c, Veredicto veredicto, uint32_t ahora)
{
    sentencias.cambiado = sentencias.algunByte = true;
    CuentaByte(ahora);
    if (c == '\n')
        sentencias.totales.lineas++;
    if (InicioSentencia(c)) {
        if (sentencias.dentro)
            TerminaSentencia(LINEA_MAL, ahora);
        sentencias.dentro = true;
        Anade(c);
    } else if (!sentencias.dentro) {
        if (!FinDeLinea(c))
            ByteFuera();
    } else if (veredicto != ESCANER_SIGUE) {
        Final(c, veredicto, ahora);
    } else {
        sentencias.conAsterisco = sentencias.conAsterisco || c == '*';
        Anade(c);
    }
}

int NumLineasVistas() { return sentencias.numLineas; }

const LineaVista &LineaVistaN(int i)
{
    return sentencias.lineas[(sentencias.primeraLinea + i) % SENTENCIAS_LINEAS];
}

int NumTiposVistos() { return sentencias.numTipos + (sentencias.hayOtros ? 1 : 0); }

// Row i of the type table: a named type, or "otros" after them.
static const Tipo &TipoN(int i)
{
    return sentencias.tipos[i < sentencias.numTipos ? i : SENTENCIAS_TIPOS];
}

const TipoVisto &TipoVistoN(int i) { return TipoN(i).visto; }

double RitmoTipo(int i, uint32_t ahora) { return LeeRitmo(TipoN(i).ritmo, ahora); }

double RitmoBytes(uint32_t ahora) { return LeeRitmo(sentencias.ritmoBytes, ahora); }

const TotalesVistos &Totales() { return sentencias.totales; }

bool SentenciasCambiadas(uint32_t ahora)
{
    uint32_t s = ahora / MS_POR_S;
    // a rate changes when a second with bytes enters the window, or leaves it
    bool envejece = sentencias.algunByte && s != sentencias.segundoMostrado &&
                    s - sentencias.segundoUltimoByte <= VENTANA_RITMO_S + 1;
    return sentencias.cambiado || envejece;
}

void SentenciasMostradas(uint32_t ahora)
{
    sentencias.cambiado = false;
    sentencias.segundoMostrado = ahora / MS_POR_S;
}
