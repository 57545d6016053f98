// Runs the speed hunt on byte strings given on standard input, for the
// measurement of its rule on the simulated receiver's UART model
// (test_caza.py). One request a line:
//   R         begins a hunt afresh, at the first speed of the round
//   HEX...    the bytes a read took, in hexadecimal
// and for each byte string one answer line: "SIGUE", "CAMBIA N" (the speed
// is wrong; the rest of the string is thrown away, as the monitor throws away
// what waits; N is the next speed to try) or "HALLADA" (a sentence checked).
#include "escaner.h"
#include "velocidad.h"

#include <cstdio>
#include <cstring>

constexpr int LONGITUD_PETICION = 1 << 16;

static char peticion[LONGITUD_PETICION];

static int Cifra(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Feeds the bytes written in hexadecimal in `hex` to the hunt; says what became of them.
static void Alimenta(const char *hex)
{
    Caza caza = CAZA_SIGUE;
    for (size_t i = 0; hex[i] && hex[i + 1] && caza == CAZA_SIGUE; i += 2) {
        char c = static_cast<char>(Cifra(hex[i]) << 4 | Cifra(hex[i + 1]));
        caza = CazaByte(c, Escanea(c));
    }
    if (caza == CAZA_CAMBIA) {
        ReiniciaEscaner();
        std::printf("CAMBIA %d\n", VelocidadCaza());
    } else {
        std::puts(caza == CAZA_HALLADA ? "HALLADA" : "SIGUE");
    }
}

int main()
{
    while (std::fgets(peticion, sizeof peticion, stdin)) {
        peticion[std::strcspn(peticion, "\r\n")] = '\0';
        if (std::strcmp(peticion, "R") == 0) {
            ReiniciaEscaner();
            EmpiezaCaza();
            continue;
        }
        Alimenta(peticion);
        std::fflush(stdout);
    }
    return 0;
}
