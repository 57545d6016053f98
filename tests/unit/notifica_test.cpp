// SPDX-License-Identifier: MIT
// The messages for the user: the line on standard error is exactly the
// message, as on a terminal, whatever happens to the notifier; a notifier
// that has ended (no session bus here) never stops the program or slows it.
#include "salidas/notifica.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

using Reloj = std::chrono::steady_clock;
constexpr double MAXIMO_MS = 20;   // longest a message may take to give, no bus

// Gives the same message three times, 200 ms apart, so that the notifier
// has ended when the later ones go; each must be given at once. Ends the
// process with 0, or 1 when one took longer than MAXIMO_MS.
static void TresVeces(void (*comunica)(const char *), const char *texto)
{
    std::signal(SIGPIPE, SIG_DFL);   // as in a program that does not ignore it
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvela-bus", 1);
    for (int i = 0; i < 3; i++) {
        auto antes = Reloj::now();
        comunica(texto);
        std::chrono::duration<double, std::milli> ms = Reloj::now() - antes;
        if (ms.count() > MAXIMO_MS)
            std::_Exit(1);
        usleep(200 * 1000);
    }
    std::exit(0);
}

TEST(NotificaDeathTest, LineOnStandardErrorAndNeverAWait)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct {
        void (*comunica)(const char *);
        const char *texto;
        const char *salida;   // standard error, exactly
    } casos[] = {
        {Comunica, "Receptor sin datos: /dev/ttyUSB0",
         "^Receptor sin datos: /dev/ttyUSB0\nReceptor sin datos: /dev/ttyUSB0\n"
         "Receptor sin datos: /dev/ttyUSB0\n$"},
        {ComunicaConexion, "Receptor conectado: /dev/gps",
         "^Receptor conectado: /dev/gps\nReceptor conectado: /dev/gps\n"
         "Receptor conectado: /dev/gps\n$"},
        {Notifica, "Error al cargar orvela2.jpg: no está", "^$"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EXIT(TresVeces(c.comunica, c.texto), ::testing::ExitedWithCode(0), c.salida);
    }
}
