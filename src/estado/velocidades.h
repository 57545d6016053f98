// SPDX-License-Identifier: MIT
// The serial speeds the receiver's port may be set to, slowest first: the
// one list that the settings (ORVELA_VELOCIDAD and its message), the port
// (the termios constant it sets) and the speed hunt (whose round tries them
// in an order of its own, checked against this list) are all made from. The
// launcher keeps a copy of it, which a unit test holds against this one.
// To offer another speed, add its row here, and to the launcher's list.
#pragma once

#include <iterator>
#include <termios.h>

// One speed, as the settings name it and as termios sets it.
struct VelocidadSerie {
    int baudios;          // baud, as ORVELA_VELOCIDAD and the messages write it
    speed_t constante;    // termios's constant for it (B4800 ...)
};

constexpr VelocidadSerie VELOCIDADES[] = {
    {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};
constexpr int NUM_VELOCIDADES = int(std::size(VELOCIDADES));

// True when `baudios` is one of VELOCIDADES.
constexpr bool EsVelocidad(int baudios)
{
    for (const VelocidadSerie &v : VELOCIDADES)
        if (v.baudios == baudios)
            return true;
    return false;
}

// True when lista[0, n) holds each speed of VELOCIDADES exactly once, in any order.
constexpr bool SonLasVelocidades(const int *lista, int n)
{
    if (n != NUM_VELOCIDADES)
        return false;
    for (int i = 0; i < n; ++i) {
        if (!EsVelocidad(lista[i]))
            return false;
        for (int j = 0; j < i; ++j)
            if (lista[j] == lista[i])
                return false;
    }
    return true;
}
