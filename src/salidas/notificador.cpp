// SPDX-License-Identifier: MIT
// The notifier, a program of its own beside the monitor (lib/orvela/): it
// owns the libnotify state and makes the D-Bus calls, which wait for the
// notification service's answer, so that the monitor maps neither libnotify
// nor GLib. Started by the monitor (notifica.cpp) with the session bus's
// address as its one argument and its end of a datagram socket as standard
// input; it shows each datagram received, its body escaped for the
// notification markup, until the monitor's end has closed the socket. It
// never starts a bus: no bus at that address, and it ends, silent. A bus
// without the service, or a service that does not answer within
// LIMITE_AVISO_S: one line on standard error, and it ends.
#include "salidas/notifica.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libnotify/notify.h>
#include <sys/socket.h>
#include <unistd.h>

constexpr const char *NOMBRE_APLICACION = "orvela";
constexpr const char *SIN_SERVICIO = "Sin notificaciones de escritorio: ";
constexpr const char *NO_RESPONDE =
    "Sin notificaciones de escritorio: el servicio de notificaciones no responde\n";

// Stops the notifier when the service has not answered in time: its one line,
// from a signal handler, then the end.
static void SinRespuesta(int)
{
    ssize_t escrito = write(STDERR_FILENO, NO_RESPONDE, std::strlen(NO_RESPONDE));
    (void)escrito;
    _exit(0);
}

// The body for the service: `texto` as valid UTF-8 with & < > " ' escaped,
// so that a service that reads markup shows the text as it was sent.
// Returns a string the caller frees with g_free.
static char *CuerpoEscapado(const char *texto)
{
    char *valido = g_utf8_make_valid(texto, -1);
    char *escapado = g_markup_escape_text(valido, -1);
    g_free(valido);
    return escapado;
}

// Shows `texto` through `n`, made for it when null; the wait is bounded by
// an alarm. Returns false, after saying why once, when the service refused it.
static bool Muestra(NotifyNotification *&n, const char *texto)
{
    char *cuerpo = CuerpoEscapado(texto);
    if (n == nullptr)
        n = notify_notification_new(RESUMEN_AVISO, cuerpo, ICONO_AVISO);
    else
        notify_notification_update(n, RESUMEN_AVISO, cuerpo, ICONO_AVISO);
    g_free(cuerpo);
    GError *error = nullptr;
    alarm(LIMITE_AVISO_S);
    bool hecho = notify_notification_show(n, &error);
    alarm(0);
    if (!hecho) {
        std::fprintf(stderr, "%s%s\n", SIN_SERVICIO, error ? error->message : "?");
        g_clear_error(&error);
    }
    return hecho;
}

// Connects to the session bus at `direccion`, with the connect bounded by an
// alarm; the address is the only one GLib may use, so it never starts a bus.
// Returns false when there is no bus there or libnotify cannot start.
static bool Conecta(const char *direccion)
{
    setenv("DBUS_SESSION_BUS_ADDRESS", direccion, 1);
    std::signal(SIGALRM, SinRespuesta);
    alarm(LIMITE_AVISO_S);
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    alarm(0);
    return bus != nullptr && notify_init(NOMBRE_APLICACION);
}

// Ends through _exit, as a forked process would: what libnotify and GLib
// hold is the system's to take back, and no exit handler of theirs runs.
int main(int argc, char **argv)
{
    if (argc != 2 || !Conecta(argv[1]))
        _exit(0);
    NotifyNotification *conexion = nullptr;
    char datagrama[AVISO_SIZE + 1];
    ssize_t n;
    while ((n = recv(STDIN_FILENO, datagrama, sizeof datagrama - 1, 0)) > 0) {
        datagrama[n] = '\0';
        NotifyNotification *suelta = nullptr;
        bool hecho = Muestra(datagrama[0] == CLASE_CONEXION ? conexion : suelta, datagrama + 1);
        if (suelta != nullptr)
            g_object_unref(suelta);
        if (!hecho)
            break;
    }
    _exit(0);
}
