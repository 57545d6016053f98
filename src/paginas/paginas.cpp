// SPDX-License-Identifier: MIT
// The table of pages. The main page paints itself as each line arrives (the
// GGA handler) and has no step of its own per turn; the other pages paint
// from the state their rooms keep, at most once a turn. Every page's state
// hears the receiver through its row, whatever page shows: the line
// assembly is handed OYENTES_PAGINAS, which passes each byte, line, opening
// and dropped line on to every row that hears it.
#include "paginas/paginas.h"

#include "estado/ajustes.h"
#include "estado/cielo.h"
#include "estado/precision.h"
#include "estado/sentencias.h"
#include "nmea/campos.h"
#include "paginas/compo.h"
#include "paginas/gga.h"
#include "paginas/grafi.h"
#include "paginas/pantalla.h"
#include "paginas/pinta_cielo.h"
#include "paginas/pinta_precision.h"
#include "paginas/pinta_sentencias.h"
#include "receptor/receptor.h"

#include <ctime>
#include <iterator>

// The main page's GGA handler reads the line in VARI (and rewrites it).
static void OyePrincipal(const char *linea, Uint32)
{
    CopiaTexto(VARI, linea, VARI_SIZE);
    ProcesoEntradas();
}

// The satellites' state hears the sentences of the talkers read.
static void OyeCielo(const char *linea, Uint32 ahora)
{
    if (EsEmisorLeido(linea))
        NotaCielo(linea, ahora);
}

// The system's UTC time as the precision state last heard it: read once a
// turn, at the first line of the turn's tick.
struct RelojTurno {
    bool leido;    // read at least once
    Uint32 tick;   // the tick of the turn it was read in
    double utc;    // seconds since 1970-01-01 UTC
};

static RelojTurno relojTurno;

// The system's UTC time of the turn of tick `ahora`.
static double UtcDelTurno(Uint32 ahora)
{
    if (relojTurno.leido && relojTurno.tick == ahora)
        return relojTurno.utc;
    timespec t = {};
    clock_gettime(CLOCK_REALTIME, &t);
    relojTurno = {true, ahora, static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9};
    return relojTurno.utc;
}

// The precision state hears every line (it reads only the GGA and GST of
// the talkers read whose checksum checks) with the turn's system clock.
static void OyePrecision(const char *linea, Uint32 ahora)
{
    NotaPrecision(linea, ahora, UtcDelTurno(ahora));
}

// A new page: its number in NumeroPagina (paginas.h, in the order Tab shows
// it) and here its row: its painter room's full repaint and once-a-turn
// refresh, and what its state room hears of the receiver.
const Pagina PAGINAS[] = {
    // repinta          refresca            oyeLinea      oyeByte         oyeApertura           oyeCorte
    {RepintarPantalla,  nullptr,            OyePrincipal, nullptr,        nullptr,              nullptr},
    {RepintaCielo,      RefrescaCielo,      OyeCielo,     nullptr,        EmpiezaCieloConexion, nullptr},
    {RepintaSentencias, RefrescaSentencias, nullptr,      SentenciasByte, nullptr,              CortaSentencia},
    {RepintaPrecision,  RefrescaPrecision,  OyePrecision, nullptr,        nullptr,              nullptr},
};

static_assert(std::size(PAGINAS) == NUM_PAGINAS, "one row per page");

// Each row hears the line as it came, whatever a row before did with VARI.
static void OyeLinea(const char *linea, Uint32 ahora)
{
    char llegada[VARI_SIZE];
    CopiaTexto(llegada, linea, VARI_SIZE);
    for (const Pagina &p : PAGINAS)
        if (p.oyeLinea != nullptr)
            p.oyeLinea(llegada, ahora);
}

static void OyeByte(char c, Veredicto veredicto, Uint32 ahora)
{
    for (const Pagina &p : PAGINAS)
        if (p.oyeByte != nullptr)
            p.oyeByte(c, veredicto, ahora);
}

static void OyeApertura(Uint32 ahora)
{
    for (const Pagina &p : PAGINAS)
        if (p.oyeApertura != nullptr)
            p.oyeApertura(ahora);
}

static void OyeCorte()
{
    for (const Pagina &p : PAGINAS)
        if (p.oyeCorte != nullptr)
            p.oyeCorte();
}

// Darkens the "GPS ok" lamp and, while the main page shows, presents the frame.
static void ApagaLuz()
{
    nluz[LUZ_GPS].estado = 0;
    if (!principalVisible)
        return;
    PaintLuces();
    PresentaPantalla();
}

const OyentesLineas OYENTES_PAGINAS = {OyeLinea, OyeByte, OyeApertura, OyeCorte, ApagaLuz};

bool PintaAlRefrescar(int pagina) { return PAGINAS[pagina].refresca != nullptr; }

int SiguientePagina(int pagina) { return (pagina + 1) % NUM_PAGINAS; }

void MuestraPagina(int pagina)
{
    bool principal = pagina == PAGINA_PRINCIPAL;
    if (principalVisible && !principal)
        GuardaPrincipal();
    bool vuelve = principal && !principalVisible;
    principalVisible = principal;
    if (vuelve)
        RestauraPrincipal();
    else
        RepintaPagina(pagina);
}

void RepintaPagina(int pagina) { PAGINAS[pagina].repinta(); }

void RefrescaPagina(int pagina, Uint32 ahora)
{
    if (PAGINAS[pagina].refresca != nullptr)
        PAGINAS[pagina].refresca(ahora);
}

void AtiendeReceptor(Uint32 ahora)
{
    if (nluz[LUZ_GPS].estado != 0 && ReceptorEnSilencio(ahora))
        ApagaLuz();
    VigilaReceptor(ahora, nluz[LUZ_GPS].estado != 0);
}
