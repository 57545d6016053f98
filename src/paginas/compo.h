// SPDX-License-Identifier: MIT
// Widget record and the four widget tables that lay out the main page:
// labels (ntexto), buttons (nboton), lamps (nluz) and value boxes (nentrada);
// the two of the satellites page: its labels (ctexto) and value boxes
// (centrada), which shows the EXIT button and the device box of the main
// page's; and the areas of the sentences page (nsentencias).
// A table is read from row 0 up to its end marker (numero -1) or its last row.
#pragma once

#include <cstdint>

struct BUTTON {
    int32_t numero;        // -1 ends the table; lamp class in nluz, a kind number elsewhere
    const char *nombre;    // caption, a literal the row does not own
    char estado;           // ESTADO_OCULTO hides a button or box; non-zero lights a lamp
    int32_t x, y, w, h;    // rectangle in window pixels
};

constexpr int32_t FIN_TABLA = -1;          // numero of the end-marker row
constexpr char ESTADO_OCULTO = '\xff';     // estado byte with every bit set

constexpr int NTEXTO_FILAS = 13;
constexpr int NBOTON_FILAS = 24;
constexpr int NLUZ_FILAS = 20;
constexpr int NENTRADA_FILAS = 13;

constexpr int CTEXTO_FILAS = 13;
constexpr int CENTRADA_FILAS = 13;

extern BUTTON ntexto[NTEXTO_FILAS];
extern BUTTON nboton[NBOTON_FILAS];
extern BUTTON nluz[NLUZ_FILAS];
extern BUTTON nentrada[NENTRADA_FILAS];
extern BUTTON ctexto[CTEXTO_FILAS];
extern BUTTON centrada[CENTRADA_FILAS];

// Rows the program names by number.
constexpr int BOTON_EXIT = 0;
constexpr int LUZ_GPS = 0;
enum CajaValor {
    CAJA_CADENA = 0, CAJA_HORA, CAJA_ALTITUD, CAJA_LATITUD, CAJA_LONGITUD,
    CAJA_SAT, CAJA_CADENA2, CAJA_COORDENADAS, CAJA_PUERTO
};

// The satellites page's value boxes, each below the label of the same row of ctexto.
enum CajaCielo {
    CIELO_FIJO = 0, CIELO_CALIDAD, CIELO_SATELITES, CIELO_HDOP, CIELO_PDOP, CIELO_VDOP,
    CIELO_FECHA, CIELO_VELOCIDAD, CIELO_RUMBO, CIELO_PRIMER_FIJO, NUM_CAJAS_CIELO
};

// The sentences page: the white areas its painter fills with rows of text,
// in ZonaSentencias order, then the end marker. Constant: nothing changes them.
constexpr int NSENTENCIAS_FILAS = 6;
extern const BUTTON nsentencias[NSENTENCIAS_FILAS];
enum ZonaSentencias { ZONA_LINEAS = 0, ZONA_TOTALES, ZONA_TIPOS, ZONA_TIPOS2, ZONA_TIPOS3 };

void Initextos();
void Inibotones();
void IniLuces();
void Inientradas();
void IniCielo();    // both tables of the satellites page
