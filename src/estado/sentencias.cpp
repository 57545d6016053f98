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
    uint32_t cuenta[RANURAS_RITMO];
};

struct Tipo {
    TipoVisto visto;
    Ritmo ritmo;
};

static LineaVista lineas[SENTENCIAS_LINEAS];   // ring of the kept lines
static int primeraLinea;                       // index of the oldest
static int numLineas;
static Tipo tipos[SENTENCIAS_TIPOS + 1];       // the named types, then "otros"
static int numTipos;                           // named types in tipos
static bool hayOtros;                          // a type did not fit: tipos[SENTENCIAS_TIPOS] counts
static TotalesVistos totales;
static Ritmo ritmoBytes;
static char enCurso[TEXTO_LINEA_SIZE];         // the sentence under way
static int largoEnCurso;
static bool dentro;                            // a sentence is under way
static bool conAsterisco;                      // it has reached its '*'
static bool cambiado;                          // a byte came since the page showed
static uint32_t segundoMostrado;               // the second the page last showed
static bool algunByte;                         // a byte came since the start
static uint32_t segundoUltimoByte;             // the second the last byte came in
static uint32_t tickBytes;                     // the tick of the last byte
static uint32_t *cuentaBytes;                  // ritmoBytes' count for that tick, or null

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
    if (cuentaBytes == nullptr || ahora != tickBytes) {
        tickBytes = ahora;
        segundoUltimoByte = ahora / MS_POR_S;
        cuentaBytes = &Ranura(ritmoBytes, ahora);
    }
    ++*cuentaBytes;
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

void EmpiezaSentencias()
{
    std::memset(lineas, 0, sizeof lineas);
    std::memset(tipos, 0, sizeof tipos);
    std::memset(&ritmoBytes, 0, sizeof ritmoBytes);
    cuentaBytes = nullptr;
    totales = TotalesVistos{};
    primeraLinea = numLineas = numTipos = 0;
    hayOtros = false;
    CortaSentencia();
    cambiado = true;
    segundoMostrado = 0;
    algunByte = false;
}

void CortaSentencia()
{
    dentro = conAsterisco = false;
    largoEnCurso = 0;
    enCurso[0] = '\0';
}

// The newest kept line, or null when none is.
static LineaVista *UltimaLinea()
{
    if (numLineas == 0)
        return nullptr;
    return &lineas[(primeraLinea + numLineas - 1) % SENTENCIAS_LINEAS];
}

// Makes room for a new newest line, dropping the oldest when the list is full.
static LineaVista &NuevaLinea(MarcaLinea marca)
{
    if (numLineas == SENTENCIAS_LINEAS)
        primeraLinea = (primeraLinea + 1) % SENTENCIAS_LINEAS;
    else
        numLineas++;
    LineaVista &l = *UltimaLinea();
    l.marca = marca;
    l.texto[0] = '\0';
    l.bytes = 0;
    return l;
}

static void ByteFuera()
{
    totales.fuera++;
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
    for (int i = 0; i < numTipos; i++)
        if (std::strcmp(tipos[i].visto.nombre, nombre) == 0)
            return tipos[i];
    if (numTipos == SENTENCIAS_TIPOS) {
        Tipo &otros = tipos[SENTENCIAS_TIPOS];
        if (!hayOtros)
            std::strcpy(otros.visto.nombre, NOMBRE_OTROS);
        hayOtros = true;
        return otros;
    }
    std::memcpy(tipos[numTipos].visto.nombre, nombre, largo + 1);
    return tipos[numTipos++];
}

// The sentence under way has ended at tick `ahora`, as `marca` says. One
// that failed before its header was whole ("$" in binary data) was noise:
// its bytes are bytes outside sentences.
static void TerminaSentencia(MarcaLinea marca, uint32_t ahora)
{
    if (marca != LINEA_BUENA && largoEnCurso < LONGITUD_CABECERA) {
        for (int i = 0; i < largoEnCurso; i++)
            ByteFuera();
        CortaSentencia();
        return;
    }
    enCurso[largoEnCurso] = '\0';
    Tipo &tipo = TipoDe(enCurso);
    tipo.visto.cuenta++;
    SumaRitmo(tipo.ritmo, ahora);
    if (marca == LINEA_MAL) {
        tipo.visto.fallos++;
        totales.fallos++;
    }
    std::memcpy(NuevaLinea(marca).texto, enCurso, size_t(largoEnCurso) + 1);
    CortaSentencia();
}

// Adds a byte to the text of the sentence under way, as long as it fits; the
// text is ended when the sentence ends.
static void Anade(char c)
{
    if (largoEnCurso < TEXTO_LINEA_SIZE - 1)
        enCurso[largoEnCurso++] = c;
}

static bool FinDeLinea(char c) { return c == '\r' || c == '\n'; }

// A byte that ends the sentence under way, with the scanner's verdict on it.
static void Final(char c, Veredicto veredicto, uint32_t ahora)
{
    if (veredicto == ESCANER_VALIDA) {
        Anade(c);
        TerminaSentencia(LINEA_BUENA, ahora);
    } else if (FinDeLinea(c)) {
        TerminaSentencia(conAsterisco ? LINEA_MAL : LINEA_SIN_SUMA, ahora);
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
    cambiado = algunByte = true;
    CuentaByte(ahora);
    if (c == '\n')
        totales.lineas++;
    if (InicioSentencia(c)) {
        if (dentro)
            TerminaSentencia(LINEA_MAL, ahora);
        dentro = true;
        Anade(c);
    } else if (!dentro) {
        if (!FinDeLinea(c))
            ByteFuera();
    } else if (veredicto != ESCANER_SIGUE) {
        Final(c, veredicto, ahora);
    } else {
        conAsterisco = conAsterisco || c == '*';
        Anade(c);
    }
}

int NumLineasVistas() { return numLineas; }

const LineaVista &LineaVistaN(int i) { return lineas[(primeraLinea + i) % SENTENCIAS_LINEAS]; }

int NumTiposVistos() { return numTipos + (hayOtros ? 1 : 0); }

// Row i of the type table: a named type, or "otros" after them.
static const Tipo &TipoN(int i) { return i < numTipos ? tipos[i] : tipos[SENTENCIAS_TIPOS]; }

const TipoVisto &TipoVistoN(int i) { return TipoN(i).visto; }

double RitmoTipo(int i, uint32_t ahora) { return LeeRitmo(TipoN(i).ritmo, ahora); }

double RitmoBytes(uint32_t ahora) { return LeeRitmo(ritmoBytes, ahora); }

const TotalesVistos &Totales() { return totales; }

bool SentenciasCambiadas(uint32_t ahora)
{
    uint32_t s = ahora / MS_POR_S;
    // a rate changes when a second with bytes enters the window, or leaves it
    bool envejece = algunByte && s != segundoMostrado && s - segundoUltimoByte <= VENTANA_RITMO_S + 1;
    return cambiado || envejece;
}

void SentenciasMostradas(uint32_t ahora)
{
    cambiado = false;
    segundoMostrado = ahora / MS_POR_S;
}
