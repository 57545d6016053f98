// SPDX-License-Identifier: MIT
// The screen layout as data. Each Ini function copies its block of rows
// into its table once at start-up; rows it does not reach stay zero. After
// that the only field that changes is the estado of the "GPS ok" lamp.
// A new widget is a row of its block, before the end marker; the static
// asserts at the end keep each block within its table's capacity.
#include "paginas/compo.h"

#include <iterator>

BUTTON ntexto[NTEXTO_FILAS];
BUTTON nboton[NBOTON_FILAS];
BUTTON nluz[NLUZ_FILAS];
BUTTON nentrada[NENTRADA_FILAS];
BUTTON ctexto[CTEXTO_FILAS];
BUTTON centrada[CENTRADA_FILAS];

// Labels: the caption only, drawn from x + 28.
static const BUTTON FILAS_TEXTOS[] = {
    // numero     nombre          estado  x    y    w   h
    {  5,         "HORA UTC",     0,      10,  160, 89, 25 },
    {  5,         "ALTITUD",      0,      10,  190, 89, 25 },
    {  5,         "LATITUD",      0,      10,  220, 89, 25 },
    {  5,         "LONGITUD",     0,      10,  250, 89, 25 },
    {  5,         "N.SATELITES",  0,      10,  280, 89, 25 },
    {  5,         "COORDENADAS",  0,      10,  310, 89, 25 },
    {  FIN_TABLA, nullptr,        0,      0,   0,   0,  0  },
};

// Buttons: EXIT is the only live one; the rows behind the end marker are inert.
static const BUTTON FILAS_BOTONES[] = {
    // numero     nombre   estado         x    y    w   h
    {  1,         "EXIT",  0,             10,  430, 89, 25 },
    {  FIN_TABLA, "STOP",  0,             150, 430, 89, 25 },
    {  1,         "START", 0,             500, 430, 89, 25 },
    {  FIN_TABLA, "nada",  ESTADO_OCULTO, 10,  100, 89, 25 },
};

// Lamps: numero is the lamp class, which picks the lit cell.
static const BUTTON FILAS_LUCES[] = {
    // numero     nombre    estado  x    y    w   h
    {  3,         "GPS ok", 0,      470, 277, 89, 25 },
    {  FIN_TABLA, " ",      0,      100, 40,  89, 25 },
};

// Value boxes, in CajaValor order: white boxes showing their caption until a value arrives.
static const BUTTON FILAS_ENTRADAS[] = {
    // numero     nombre         estado  x    y    w    h
    {  4,         "CADENA",      4,      15,  359, 525, 25 },
    {  4,         "HORA",        0,      190, 160, 110, 25 },
    {  4,         "ALTITUD",     4,      190, 190, 90,  25 },
    {  4,         "LATITUD",     0,      190, 220, 160, 25 },
    {  4,         "LONGITUD",    0,      190, 250, 160, 25 },
    {  4,         "SAT",         0,      190, 280, 40,  25 },
    {  4,         "CADENA2",     0,      110, 385, 430, 25 },
    {  4,         "COORDENADAS", 0,      190, 310, 350, 25 },
    {  4,         "Puerto",      0,      190, 430, 160, 25 },
    {  FIN_TABLA, nullptr,       0,      0,   0,   0,   0  },
};

// The satellites page's labels, in CajaCielo order, drawn from x + 28 as
// the main page's are: three columns of readouts over the sky and the bars.
static const BUTTON FILAS_TEXTOS_CIELO[] = {
    // numero     nombre          estado  x    y    w    h
    {  5,         "FIJO",         0,      -20, 32,  89,  25 },
    {  5,         "CALIDAD",      0,      185, 32,  89,  25 },
    {  5,         "SATELITES",    0,      406, 32,  89,  25 },
    {  5,         "HDOP",         0,      -20, 60,  89,  25 },
    {  5,         "PDOP",         0,      185, 60,  89,  25 },
    {  5,         "VDOP",         0,      406, 60,  89,  25 },
    {  5,         "FECHA",        0,      -20, 88,  89,  25 },
    {  5,         "VELOCIDAD",    0,      185, 88,  89,  25 },
    {  5,         "RUMBO",        0,      406, 88,  89,  25 },
    {  5,         "PRIMER FIJO",  0,      -20, 116, 89,  25 },
    {  FIN_TABLA, nullptr,        0,      0,   0,   0,   0  },
};

// The satellites page's value boxes, in CajaCielo order, each wide enough
// for the longest text it shows.
static const BUTTON FILAS_ENTRADAS_CIELO[] = {
    // numero     nombre  estado  x    y    w    h
    {  4,         "-",    0,      100, 32,  100, 25 },   // "sin fijo"
    {  4,         "-",    0,      312, 32,  110, 25 },   // "RTK flotante"
    {  4,         "-",    0,      530, 32,  100, 25 },   // "32 de 128"
    {  4,         "-",    0,      100, 60,  100, 25 },
    {  4,         "-",    0,      312, 60,  110, 25 },
    {  4,         "-",    0,      530, 60,  100, 25 },
    {  4,         "-",    0,      100, 88,  100, 25 },   // "1994-03-23"
    {  4,         "-",    0,      312, 88,  110, 25 },   // "18518.0 km/h"
    {  4,         "-",    0,      530, 88,  100, 25 },   // "359.9"
    {  4,         "-",    0,      120, 116, 160, 25 },   // "esperando 86400 s"
    {  FIN_TABLA, nullptr, 0,     0,   0,   0,   0  },
};

// The sentences page's areas, each holding rows of 15 pixels and a margin of
// 2 above and below: the last 12 lines, 2 rows of totals, and the type table
// in three columns of a header and 10 rows; below them, at y 430, the EXIT
// button and the device box as on the main page.
const BUTTON nsentencias[NSENTENCIAS_FILAS] = {
    // numero     nombre     estado  x    y    w    h
    {  4,         "LINEAS",  0,      10,  28,  620, 184 },
    {  4,         "TOTALES", 0,      10,  216, 620, 34  },
    {  4,         "TIPOS",   0,      10,  254, 204, 169 },
    {  4,         "TIPOS2",  0,      218, 254, 204, 169 },
    {  4,         "TIPOS3",  0,      426, 254, 204, 169 },
    {  FIN_TABLA, nullptr,   0,      0,   0,   0,   0   },
};
static_assert(ZONA_TIPOS3 + 2 == NSENTENCIAS_FILAS, "one row per area and the end marker");

static_assert(std::size(FILAS_TEXTOS) <= NTEXTO_FILAS);
static_assert(std::size(FILAS_BOTONES) <= NBOTON_FILAS);
static_assert(std::size(FILAS_LUCES) <= NLUZ_FILAS);
static_assert(std::size(FILAS_ENTRADAS) <= NENTRADA_FILAS);
static_assert(std::size(FILAS_ENTRADAS) == CAJA_PUERTO + 2, "one row per value box and the end marker");
static_assert(std::size(FILAS_TEXTOS_CIELO) <= CTEXTO_FILAS);
static_assert(std::size(FILAS_ENTRADAS_CIELO) <= CENTRADA_FILAS);
static_assert(std::size(FILAS_TEXTOS_CIELO) == NUM_CAJAS_CIELO + 1, "one label per box");
static_assert(std::size(FILAS_ENTRADAS_CIELO) == NUM_CAJAS_CIELO + 1, "one row per box and the end marker");

template <int N>
static void CopiaFilas(BUTTON *tabla, const BUTTON (&filas)[N])
{
    for (int i = 0; i < N; i++)
        tabla[i] = filas[i];
}

void Initextos() { CopiaFilas(ntexto, FILAS_TEXTOS); }
void Inibotones() { CopiaFilas(nboton, FILAS_BOTONES); }
void IniLuces() { CopiaFilas(nluz, FILAS_LUCES); }
void Inientradas() { CopiaFilas(nentrada, FILAS_ENTRADAS); }

void IniCielo()
{
    CopiaFilas(ctexto, FILAS_TEXTOS_CIELO);
    CopiaFilas(centrada, FILAS_ENTRADAS_CIELO);
}
