// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary receiver bytes through the sentence scanner
// (Escanea) and the speed hunt (CazaByte), as the receiver's connection
// feeds them. Besides the sanitizers, the scanner is checked against a model
// written on the text of the sentence under way: a '$' or '!' starts one
// (cutting short the one before), printable bytes up to '*' make its body,
// two hexadecimal digits after it end it, checked against the XOR of the
// body; and the header it keeps, the GGA flag, are those of the last one
// that checked. The hunt changes the speed exactly when it says so, ends
// only on a sentence that checked and, once ended, does nothing but start
// again.
#include "nmea/escaner.h"
#include "receptor/velocidad.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Falla(const char *que)
{
    std::fprintf(stderr, "fuzz_escaner: %s\n", que);
    std::abort();
}

int Hex(char c)
{
    const char *cifras = "0123456789ABCDEF", *minusculas = "0123456789abcdef";
    for (int i = 0; i < 16; ++i)
        if (c == cifras[i] || c == minusculas[i])
            return i;
    return -1;
}

// The model: the text of the sentence under way ("" outside one), and the
// first six characters of the last one that checked.
struct Modelo {
    std::string sentencia;
    std::string valida;

    Veredicto Byte(char c)
    {
        if (c == '$' || c == '!') {
            bool cortada = !sentencia.empty();
            sentencia = c;
            return cortada ? ESCANER_MALA : ESCANER_SIGUE;
        }
        if (sentencia.empty())
            return ESCANER_SIGUE;
        sentencia += c;
        size_t estrella = sentencia.find('*');
        if (estrella == std::string::npos) {
            if (c >= ' ' && c <= '~')
                return ESCANER_SIGUE;
            sentencia.clear();
            return ESCANER_MALA;
        }
        size_t tras = sentencia.size() - 1 - estrella;   // characters after the '*'
        if (tras == 0)
            return ESCANER_SIGUE;
        if (Hex(c) < 0) {
            sentencia.clear();
            return ESCANER_MALA;
        }
        if (tras == 1)
            return ESCANER_SIGUE;
        unsigned suma = 0;
        for (size_t i = 1; i < estrella; ++i)
            suma ^= static_cast<unsigned char>(sentencia[i]);
        bool bien = unsigned(Hex(sentencia[estrella + 1]) << 4 | Hex(c)) == suma;
        if (bien)
            valida = sentencia.substr(0, std::min<size_t>(estrella, LONGITUD_CABECERA));
        sentencia.clear();
        return bien ? ESCANER_VALIDA : ESCANER_MALA;
    }
};

}  // namespace

constexpr double MS_POR_BYTE = 0.26;   // a byte's time on the wire at 38400 baud

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t tam)
{
    // every input starts as a connection does, so a finding replays alone
    ReiniciaEscaner();
    EmpiezaCaza(0);
    Modelo modelo;
    for (size_t i = 0; i < tam; ++i) {
        char c = static_cast<char>(datos[i]);
        uint32_t ahora = uint32_t(i * MS_POR_BYTE);
        bool cazaba = Cazando();
        int antes = VelocidadCaza();
        Veredicto veredicto = Escanea(c);
        if (veredicto != modelo.Byte(c))
            Falla("the scanner's verdict is not the model's");
        if (modelo.valida != CabeceraValida())
            Falla("the header kept is not that of the last sentence that checked");
        bool gga = modelo.valida.size() == LONGITUD_CABECERA && modelo.valida.compare(3, 3, "GGA") == 0;
        if (ValidaEsGGA() != gga)
            Falla("a GGA told otherwise than by its header");
        Caza caza = CazaByte(c, veredicto, ahora);
        if (!cazaba && caza != CAZA_SIGUE && (caza != CAZA_PERDIDA || !Cazando()))
            Falla("a hunt that had ended acted, but to start again");
        if (cazaba && caza == CAZA_PERDIDA)
            Falla("a hunt under way started again");
        if (caza == CAZA_HALLADA && veredicto != ESCANER_VALIDA)
            Falla("a speed found without a sentence that checked");
        if (cazaba && veredicto == ESCANER_VALIDA && (caza != CAZA_HALLADA || Cazando()))
            Falla("a sentence that checked did not end the hunt");
        bool cambia = caza == CAZA_CAMBIA || caza == CAZA_AGOTADA || caza == CAZA_PERDIDA;
        if (VelocidadCaza() <= 0 || (VelocidadCaza() != antes) != cambia)
            Falla("the speed changed otherwise than when the hunt said so");
    }
    return 0;
}
