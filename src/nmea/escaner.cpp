// SPDX-License-Identifier: MIT
// The sentence scanner. A '$' or '!' starts a sentence; printable bytes up
// to the '*' are XORed into its checksum, and the two hexadecimal digits
// after it are compared with that sum. Example that checks:
//   $GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69
#include "nmea/escaner.h"

#include <cstring>

// Where the scanner stands in the byte stream.
enum Fase { FUERA, DENTRO, CIFRA_ALTA, CIFRA_BAJA };

// The whole state of the scanner; EstadoEscaner{} is outside any sentence.
struct EstadoEscaner {
    Fase fase = FUERA;                              // where it stands in the stream
    unsigned char suma;                             // XOR of the bytes after the '$'
    int cifraAlta;                                  // first digit of the checksum
    char cabecera[LONGITUD_CABECERA + 1];           // the sentence's first characters
    int enCabecera;                                 // characters now in cabecera
    char cabeceraValida[LONGITUD_CABECERA + 1];     // those of the last sentence that checked
};

static EstadoEscaner escaner;

int ValorHex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

static void EmpiezaSentencia(char c)
{
    escaner.fase = DENTRO;
    escaner.suma = 0;
    escaner.cabecera[0] = c;
    escaner.enCabecera = 1;
    escaner.cabecera[escaner.enCabecera] = '\0';
}

// A byte between the start and the '*'.
static Veredicto Cuerpo(char c)
{
    if (c == '*') {
        escaner.fase = CIFRA_ALTA;
        return ESCANER_SIGUE;
    }
    if (c < ' ' || c > '~') {
        escaner.fase = FUERA;
        return ESCANER_MALA;
    }
    escaner.suma ^= static_cast<unsigned char>(c);
    if (escaner.enCabecera < LONGITUD_CABECERA) {
        escaner.cabecera[escaner.enCabecera++] = c;
        escaner.cabecera[escaner.enCabecera] = '\0';
    }
    return ESCANER_SIGUE;
}

// The second checksum digit ends the sentence.
static Veredicto UltimaCifra(char c)
{
    escaner.fase = FUERA;
    if (ValorHex(c) < 0 || (escaner.cifraAlta << 4 | ValorHex(c)) != escaner.suma)
        return ESCANER_MALA;
    std::memcpy(escaner.cabeceraValida, escaner.cabecera, sizeof escaner.cabecera);
    return ESCANER_VALIDA;
}

Veredicto Escanea(char c)
{
    if (InicioSentencia(c)) {
        bool cortada = escaner.fase != FUERA;
        EmpiezaSentencia(c);
        return cortada ? ESCANER_MALA : ESCANER_SIGUE;
    }
    switch (escaner.fase) {
    case DENTRO:
        return Cuerpo(c);
    case CIFRA_ALTA:
        escaner.cifraAlta = ValorHex(c);
        escaner.fase = escaner.cifraAlta < 0 ? FUERA : CIFRA_BAJA;
        return escaner.cifraAlta < 0 ? ESCANER_MALA : ESCANER_SIGUE;
    case CIFRA_BAJA:
        return UltimaCifra(c);
    case FUERA:
        break;
    }
    return ESCANER_SIGUE;
}

const char *CabeceraValida() { return escaner.cabeceraValida; }

bool ValidaEsGGA()
{
    return std::strlen(escaner.cabeceraValida) == LONGITUD_CABECERA &&
           std::strcmp(escaner.cabeceraValida + 1 + LONGITUD_EMISOR, "GGA") == 0;
}

bool SumaCorrecta(const char *linea)
{
    if (linea[0] != '$')
        return false;
    unsigned char xorLinea = 0;
    const char *c = linea + 1;
    for (; *c != '*'; c++) {
        if (*c < ' ' || *c > '~')
            return false;
        xorLinea ^= static_cast<unsigned char>(*c);
    }
    int alta = ValorHex(c[1]);
    int baja = alta < 0 ? -1 : ValorHex(c[2]);
    return baja >= 0 && c[3] == '\0' && (alta << 4 | baja) == xorLinea;
}

void ReiniciaEscaner() { escaner = {}; }
