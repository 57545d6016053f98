// SPDX-License-Identifier: MIT
// What the receiver says, for the sentences page: the last lines received
// with their checksum marks and the runs of bytes outside sentences between
// them, a count per sentence type with its rate and its checksum failures,
// and the totals. Fed every byte read with the scanner's verdict on it; it
// keeps no clock (the caller passes the tick), prints nothing, and its state
// is fixed in size.
#pragma once

#include "nmea/escaner.h"

#include <cstdint>

constexpr int SENTENCIAS_LINEAS = 12;        // last lines kept, newest last
constexpr int TEXTO_LINEA_SIZE = 100;        // a line's text: an 82-byte sentence fits, longer ones are cut
constexpr int SENTENCIAS_TIPOS = 24;         // sentence types counted by name; later ones go to "otros"
constexpr int NOMBRE_TIPO_SIZE = LONGITUD_CABECERA + 1;   // "$GPGGA" and its terminator
constexpr uint32_t VENTANA_RITMO_S = 10;     // rates are counted over this many whole seconds
constexpr const char *NOMBRE_OTROS = "otros";

// How a kept line came.
enum MarcaLinea {
    LINEA_BUENA,      // a sentence whose checksum matched
    LINEA_MAL,        // a sentence whose checksum failed, or broken before its end
    LINEA_SIN_SUMA,   // a sentence that reached its line's end with no "*hh"
    LINEA_BINARIA,    // a run of bytes outside sentences
};

struct LineaVista {
    MarcaLinea marca;
    char texto[TEXTO_LINEA_SIZE];   // the sentence from its '$' or '!'; "" in a binary row
    unsigned long bytes;            // bytes of a binary row's run
};

struct TipoVisto {
    char nombre[NOMBRE_TIPO_SIZE];  // "$GPGGA", or NOMBRE_OTROS
    unsigned long cuenta;           // sentences of this type
    unsigned long fallos;           // of them, checksum failures (LINEA_MAL)
};

struct TotalesVistos {
    unsigned long lineas;           // line feeds received
    unsigned long fallos;           // checksum failures
    unsigned long fuera;            // bytes outside sentences, line ends aside
};

// Forgets everything, as at start-up.
void EmpiezaSentencias();

// Takes one byte read at tick `ahora` (milliseconds) and the scanner's verdict on it.
void SentenciasByte(char c, Veredicto veredicto, uint32_t ahora);

// Forgets the sentence under way, as when the line under way is dropped.
void CortaSentencia();

// Number of lines kept (at most SENTENCIAS_LINEAS); line 0 is the oldest.
int NumLineasVistas();
const LineaVista &LineaVistaN(int i);

// Number of type rows, "otros" included when some type did not fit; it comes last.
int NumTiposVistos();
const TipoVisto &TipoVistoN(int i);

// Sentences per second of type row i over the last VENTANA_RITMO_S whole seconds.
double RitmoTipo(int i, uint32_t ahora);

// Bytes per second received over the last VENTANA_RITMO_S whole seconds.
double RitmoBytes(uint32_t ahora);

const TotalesVistos &Totales();

// True when what the page shows may have changed since SentenciasMostradas:
// a byte came, or a second passed while bytes counted in a rate were still
// there to age out of it.
bool SentenciasCambiadas(uint32_t ahora);

// The page has just shown the state as of tick `ahora`.
void SentenciasMostradas(uint32_t ahora);
