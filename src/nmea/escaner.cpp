// SPDX-License-Identifier: MIT
// The sentence scanner. A '$' or '!' starts a sentence; printable bytes up
// to the '*' are XORed into its checksum, and the two hexadecimal digits
// after it are compared with that sum. Example that checks:
//   $GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69
#include "nmea/escaner.h"

#include <cstring>

// Where the scanner stands in the byte stream.
enum Fase { FUERA, DENTRO, CIFRA_ALTA, CIFRA_BAJA };

static Fase fase = FUERA;
static unsigned char suma;                           // XOR of the bytes after the '$'
static int cifraAlta;                                // first digit of the checksum
static char cabecera[LONGITUD_CABECERA + 1];         // the sentence's first characters
static int enCabecera;                               // characters now in cabecera
static char cabeceraValida[LONGITUD_CABECERA + 1];   // those of the last sentence that checked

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
    fase = DENTRO;
    suma = 0;
    cabecera[0] = c;
    enCabecera = 1;
    cabecera[enCabecera] = '\0';
}

// A byte between the start and the '*'.
static Veredicto Cuerpo(char c)
{
    if (c == '*') {
        fase = CIFRA_ALTA;
        return ESCANER_SIGUE;
    }
    if (c < ' ' || c > '~') {
        fase = FUERA;
        return ESCANER_MALA;
    }
    suma ^= static_cast<unsigned char>(c);
    if (enCabecera < LONGITUD_CABECERA) {
        cabecera[enCabecera++] = c;
        cabecera[enCabecera] = '\0';
    }
    return ESCANER_SIGUE;
}

// The second checksum digit ends the sentence.
static Veredicto UltimaCifra(char c)
{
    fase = FUERA;
    if (ValorHex(c) < 0 || (cifraAlta << 4 | ValorHex(c)) != suma)
        return ESCANER_MALA;
    std::memcpy(cabeceraValida, cabecera, sizeof cabecera);
    return ESCANER_VALIDA;
}

Veredicto Escanea(char c)
{
    if (InicioSentencia(c)) {
        bool cortada = fase != FUERA;
        EmpiezaSentencia(c);
        return cortada ? ESCANER_MALA : ESCANER_SIGUE;
    }
    switch (fase) {
    case DENTRO:
        return Cuerpo(c);
    case CIFRA_ALTA:
        cifraAlta = ValorHex(c);
        fase = cifraAlta < 0 ? FUERA : CIFRA_BAJA;
        return cifraAlta < 0 ? ESCANER_MALA : ESCANER_SIGUE;
    case CIFRA_BAJA:
        return UltimaCifra(c);
    case FUERA:
        break;
    }
    return ESCANER_SIGUE;
}

const char *CabeceraValida() { return cabeceraValida; }

bool ValidaEsGGA()
{
    return std::strlen(cabeceraValida) == LONGITUD_CABECERA &&
           std::strcmp(cabeceraValida + 1 + LONGITUD_EMISOR, "GGA") == 0;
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

void ReiniciaEscaner()
{
    fase = FUERA;
    cabeceraValida[0] = '\0';
}
