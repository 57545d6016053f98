// SPDX-License-Identifier: MIT
// Runs the speed hunt on byte strings given on standard input, for the
// measurement of its rule on the simulated receiver's UART model
// (test_caza.py). One request a line, T the monitor's tick in ms:
//   R T       begins a hunt afresh, at the first speed of the round
//   T HEX...  the bytes a turn read, in hexadecimal
//   T         a turn that read nothing
// and for each turn one answer line: "SIGUE", "CAMBIA N K" (the speed is
// wrong; N is the next speed to try; the rule took K bytes, and the rest of
// the string is thrown away, as the monitor throws away what waits),
// "AGOTADA N K" (the same, and the hunt has gone round in vain),
// "HALLADA S" (a sentence checked) or "SIGUE S"; S is how many of the
// bytes, the first ones, the change of speed left behind (no part of any line).
#include "nmea/escaner.h"
#include "receptor/velocidad.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr int LONGITUD_PETICION = 1 << 18;

static char peticion[LONGITUD_PETICION];

static int Cifra(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// Feeds the bytes written in hexadecimal in `hex` to the hunt at tick
// `ahora` (a turn with nothing, when there are none); says what became of them.
static void Alimenta(uint32_t ahora, const char *hex)
{
    Caza caza = *hex ? CAZA_SIGUE : CazaTurno(ahora);
    size_t i = 0, sobras = 0;
    for (; hex[i] && hex[i + 1] && caza == CAZA_SIGUE; i += 2) {
        char c = static_cast<char>(Cifra(hex[i]) << 4 | Cifra(hex[i + 1]));
        caza = CazaByte(c, Escanea(c), ahora);
        sobras += SobraDeCambio();
    }
    if (caza == CAZA_CAMBIA || caza == CAZA_AGOTADA) {
        ReiniciaEscaner();
        std::printf("%s %d %zu\n", caza == CAZA_CAMBIA ? "CAMBIA" : "AGOTADA", VelocidadCaza(),
                    i / 2);
    } else {
        std::printf("%s %zu\n", caza == CAZA_HALLADA ? "HALLADA" : "SIGUE", sobras);
    }
}

int main()
{
    while (std::fgets(peticion, sizeof peticion, stdin)) {
        peticion[std::strcspn(peticion, "\r\n")] = '\0';
        char *resto;
        if (peticion[0] == 'R') {
            ReiniciaEscaner();
            EmpiezaCaza(static_cast<uint32_t>(std::strtoul(peticion + 1, nullptr, 10)));
            continue;
        }
        uint32_t ahora = static_cast<uint32_t>(std::strtoul(peticion, &resto, 10));
        while (*resto == ' ')
            resto++;
        Alimenta(ahora, resto);
        std::fflush(stdout);
    }
    return 0;
}
