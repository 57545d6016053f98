// SPDX-License-Identifier: MIT
// Working buffer VARI and field table datosgps. The main loop copies each
// received line into VARI; the GGA handler splits it into datosgps and then
// reuses VARI to build the time and coordinates texts with insert. Trocea
// is the satellites' and the precision state's: it reads their sentence
// where it lies.
#include "nmea/campos.h"

#include <cstring>

char VARI[VARI_SIZE];
DATOSGPS datosgps[NUM_CAMPOS];

void split(char separador)
{
    int campo = 0;
    int pos = 0;
    for (int i = 0; i < VARI_SIZE; i++) {
        char c = VARI[i];
        if (c == '\0' || c == separador) {
            datosgps[campo].cadena[pos] = '\0';
            if (c == '\0' || campo == NUM_CAMPOS - 1)
                return;
            campo++;
            pos = 0;
        } else if (pos < CAMPO_SIZE - 1) {
            datosgps[campo].cadena[pos++] = c;
        }
    }
    datosgps[campo].cadena[pos] = '\0';
}

void insert(int n, char caracter)
{
    if (n < 0 || n >= VARI_SIZE)
        return;
    std::memmove(VARI + n + 1, VARI + n, VARI_SIZE - 1 - n);
    VARI[n] = caracter;
}

void CopiaTexto(char *destino, const char *origen, int tam)
{
    int i = 0;
    while (i < tam - 1 && origen[i] != '\0') {
        destino[i] = origen[i];
        i++;
    }
    destino[i] = '\0';
}

int Trocea(const char *linea, Trozo *trozos, int maximo)
{
    int n = 0;
    const char *p = linea;
    const char *fin = p;
    while (n < maximo) {
        fin = p;
        while (*fin != ',' && *fin != '*' && *fin != '\0')
            fin++;
        trozos[n++] = {p, static_cast<int>(fin - p)};
        if (*fin != ',')
            break;
        p = fin + 1;
    }
    for (int i = n; i < maximo; i++)
        trozos[i] = {fin, 0};
    return n;
}
