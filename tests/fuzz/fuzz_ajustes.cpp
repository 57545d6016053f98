// SPDX-License-Identifier: MIT
// Fuzz target: the settings reader, FijaAjustes, on arbitrary values of
// ORVELA_VELOCIDAD and ORVELA_EMISOR (each set or not) into a message buffer
// of any size from 1 to 256 bytes, then EsLineaGGA on an arbitrary line.
// Input: a byte of flags (bit 0: speed set, bit 1: talker set), a byte of
// buffer size, then speed NUL talker NUL line. Besides the sanitizers (the
// buffer is exactly its size, so a write past it is caught): a value is
// taken exactly when it is one of the valid ones; a refusal leaves both
// settings as they were and a terminated message naming the setting; and a
// line is a GGA line exactly by the talker rule.
#include "estado/ajustes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

void Falla(const char *que)
{
    std::fprintf(stderr, "fuzz_ajustes: %s\n", que);
    std::abort();
}

// The next NUL-terminated piece of the input from *i on.
std::string Pieza(const uint8_t *datos, size_t tam, size_t *i)
{
    std::string s;
    while (*i < tam && datos[*i] != '\0')
        s += char(datos[(*i)++]);
    ++*i;
    return s;
}

// The speed a valid text names (VELOCIDAD_AUTO for "auto"), or -1.
int VelocidadModelo(const std::string &s)
{
    for (int v : {4800, 9600, 19200, 38400, 57600, 115200, 230400})
        if (s == std::to_string(v))
            return v;
    return s == "auto" ? VELOCIDAD_AUTO : -1;
}

bool GGAModelo(const std::string &l, bool todos)
{
    if (!todos)
        return l.compare(0, 5, "$GPGG") == 0;
    auto capital = [](char c) { return c >= 'A' && c <= 'Z'; };
    return l.size() >= 5 && l[0] == '$' && capital(l[1]) && capital(l[2]) && l[3] == 'G' && l[4] == 'G';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t tam)
{
    if (tam < 2)
        return 0;
    bool conVelocidad = datos[0] & 1, conEmisor = datos[0] & 2;
    int tamano = 1 + datos[1];
    size_t i = 2;
    const std::string velocidad = Pieza(datos, tam, &i);
    const std::string emisor = Pieza(datos, tam, &i);
    const std::string linea = i < tam ? Pieza(datos, tam, &i) : "";

    // every input starts from the defaults, so a finding replays alone
    ajustes = {};
    std::unique_ptr<char[]> mensaje(new char[tamano]);
    bool tomada = FijaAjustes(conVelocidad ? velocidad.c_str() : nullptr,
                              conEmisor ? emisor.c_str() : nullptr, mensaje.get(), tamano);
    int v = conVelocidad ? VelocidadModelo(velocidad) : VELOCIDAD_DEFECTO;
    bool emisorValido = !conEmisor || emisor == "GP" || emisor == "todos";
    if (tomada != (v >= 0 && emisorValido))
        Falla("a value taken or refused against the list of valid ones");
    if (tomada && (ajustes.velocidad != v || ajustes.todosEmisores != (conEmisor && emisor == "todos")))
        Falla("the settings taken are not the values given");
    if (!tomada) {
        if (ajustes.velocidad != VELOCIDAD_DEFECTO || ajustes.todosEmisores)
            Falla("a refusal changed the settings");
        if (std::memchr(mensaje.get(), '\0', tamano) == nullptr)
            Falla("the message is not terminated in its buffer");
        const char *que = v < 0 ? "ORVELA_VELOCIDAD" : "ORVELA_EMISOR";
        size_t largo = std::strlen(que);
        if (size_t(tamano) > largo && std::strncmp(mensaje.get(), que, largo) != 0)
            Falla("the message does not name the setting refused");
    }
    if (EsLineaGGA(linea.c_str()) != GGAModelo(linea, ajustes.todosEmisores))
        Falla("a line told a GGA line otherwise than by the talker rule");
    return 0;
}
