// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary text as a network DEVICE through EsquemaDe and
// AnalizaRed, which resolve nothing. Besides the sanitizers: a DEVICE is a
// network one exactly when it begins with a scheme; every field it fills is
// terminated within its bounds; the port is 1 to 65535 in at most five
// digits; a ?desde= address is numeric and only on a UDP source; and the
// DEVICE written back from its parts reads as the same parts.
#include "fuentes/red.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Falla(const char *que, const std::string &dispositivo)
{
    std::fprintf(stderr, "fuzz_red: %s: %s\n", que, dispositivo.c_str());
    std::abort();
}

bool Terminado(const char *s, size_t tam) { return std::memchr(s, '\0', tam) != nullptr; }

const char *const PREFIJOS[] = {"gpsd://", "tcp://", "udp://"};   // indexed by EsquemaRed

// The DEVICE that names d, written the plain way.
std::string Escribe(const DestinoRed &d)
{
    std::string s = PREFIJOS[d.esquema];
    bool corchetes = std::strchr(d.servidor, ':') != nullptr;
    s += corchetes ? "[" + std::string(d.servidor) + "]" : std::string(d.servidor);
    s += ":" + std::string(d.puerto);
    if (d.origen[0] != '\0')
        s += "?desde=" + std::string(d.origen);
    return s;
}

void CompruebaPartes(const DestinoRed &d, const std::string &dispositivo)
{
    if (!Terminado(d.servidor, sizeof d.servidor) || !Terminado(d.puerto, sizeof d.puerto) ||
        !Terminado(d.origen, sizeof d.origen))
        Falla("a field not terminated", dispositivo);
    size_t cifras = std::strlen(d.puerto);
    long puerto = std::strtol(d.puerto, nullptr, 10);
    if (cifras == 0 || cifras > 5 || std::strspn(d.puerto, "0123456789") != cifras || puerto < 1 ||
        puerto > 65535)
        Falla("a port out of range", dispositivo);
    if (d.esquema != ESQUEMA_UDP && d.servidor[0] == '\0')
        Falla("a stream source without a host", dispositivo);
    unsigned char direccion[16];
    if (d.origen[0] != '\0' && (d.esquema != ESQUEMA_UDP ||
                                (inet_pton(AF_INET, d.origen, direccion) != 1 &&
                                 inet_pton(AF_INET6, d.origen, direccion) != 1)))
        Falla("a ?desde= that is no numeric address of a UDP source", dispositivo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t tam)
{
    const std::string dispositivo(reinterpret_cast<const char *>(datos),
                                  strnlen(reinterpret_cast<const char *>(datos), tam));
    DestinoRed d;
    const char *mal = AnalizaRed(dispositivo.c_str(), &d);
    bool esRed = EsquemaDe(dispositivo.c_str()) != ESQUEMA_NINGUNO;
    if (esRed != (mal == nullptr || std::strcmp(mal, "no es una fuente de red") != 0))
        Falla("a network DEVICE told apart from a path otherwise than by its scheme", dispositivo);
    if (mal != nullptr) {
        if (*mal == '\0')
            Falla("an empty reason", dispositivo);
        return 0;
    }
    CompruebaPartes(d, dispositivo);
    const std::string escrito = Escribe(d);
    DestinoRed otra;
    if (AnalizaRed(escrito.c_str(), &otra) != nullptr || otra.esquema != d.esquema ||
        std::strcmp(otra.servidor, d.servidor) != 0 || std::strcmp(otra.puerto, d.puerto) != 0 ||
        std::strcmp(otra.origen, d.origen) != 0)
        Falla("the DEVICE written back from its parts reads otherwise", dispositivo);
    return 0;
}
