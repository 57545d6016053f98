// Desktop notifications. The first message, or the display start-up, starts
// a notifier: a process of its own that owns the libnotify state and makes
// the D-Bus calls, which wait for the notification service's answer. The
// monitor hands it each message through one datagram of a local socket pair,
// sent without waiting, and never reads an answer; the 100 ms loop never
// waits on the bus. The notifier lives until the monitor has ended and its
// last messages are sent. No session bus: it ends, silent. A bus without
// the service, or a service that does not answer within LIMITE_AVISO_S:
// one line on standard error, and it ends; later messages are dropped.
#include "notifica.h"

#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <libnotify/notify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

constexpr char CLASE_AVISO = 'a';     // first byte of a datagram: a message of its own
constexpr char CLASE_CONEXION = 'c';  // first byte: a connection message, replacing the last
constexpr const char *NOMBRE_APLICACION = "orvela";
constexpr const char *SIN_SERVICIO = "Sin notificaciones de escritorio: ";
constexpr const char *NO_RESPONDE =
    "Sin notificaciones de escritorio: el servicio de notificaciones no responde\n";

static bool empezados = false;   // EmpiezaNotificaciones has run
static int avisos = -1;          // the monitor's end of the notifier's socket, or -1

// Stops the notifier when the service has not answered in time: its one line,
// from a signal handler, then the end.
static void SinRespuesta(int)
{
    ssize_t escrito = write(STDERR_FILENO, NO_RESPONDE, std::strlen(NO_RESPONDE));
    (void)escrito;
    _exit(0);
}

// Shows `cuerpo` through `n`, made for it when null; the wait is bounded by
// an alarm. Returns false, after saying why once, when the service refused it.
static bool Muestra(NotifyNotification *&n, const char *cuerpo)
{
    if (n == nullptr)
        n = notify_notification_new(RESUMEN_AVISO, cuerpo, ICONO_AVISO);
    else
        notify_notification_update(n, RESUMEN_AVISO, cuerpo, ICONO_AVISO);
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

// Keeps the notifier's own descriptors: the socket as standard input,
// standard output on /dev/null, standard error as it is; closes the rest, so
// that a serial device the monitor had open is not held open here.
static void SoloPropios(int socket)
{
    dup2(socket, STDIN_FILENO);
    int nulo = open("/dev/null", O_WRONLY);
    if (nulo != -1)
        dup2(nulo, STDOUT_FILENO);
    close_range(STDERR_FILENO + 1, ~0U, 0);
}

// The notifier: shows every message received until the monitor's end has
// closed the socket, then ends. Never returns.
static void Notificador(int socket)
{
    SoloPropios(socket);
    std::signal(SIGALRM, SinRespuesta);
    alarm(LIMITE_AVISO_S);
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    alarm(0);
    if (bus == nullptr || !notify_init(NOMBRE_APLICACION))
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

void EmpiezaNotificaciones()
{
    if (empezados)
        return;
    empezados = true;
    if (isatty(STDERR_FILENO))
        return;
    int par[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, par) == -1)
        return;
    // The notifier is a grandchild: its parent ends at once and is reaped
    // here, so the notifier never becomes the monitor's zombie.
    pid_t hijo = fork();
    if (hijo == 0) {
        if (fork() == 0)
            Notificador(par[1]);
        _exit(0);
    }
    close(par[1]);
    if (hijo == -1 || waitpid(hijo, nullptr, 0) == -1) {
        close(par[0]);
        return;
    }
    avisos = par[0];
}

// Hands one message of the given class to the notifier; cut at AVISO_SIZE.
// A full socket loses the message; a notifier that has ended, every later one.
static void Envia(char clase, const char *texto)
{
    EmpiezaNotificaciones();
    if (avisos == -1)
        return;
    char datagrama[AVISO_SIZE];
    datagrama[0] = clase;
    std::size_t largo = strnlen(texto, AVISO_SIZE - 1);
    std::memcpy(datagrama + 1, texto, largo);
    if (send(avisos, datagrama, largo + 1, MSG_DONTWAIT | MSG_NOSIGNAL) == -1 && errno != EAGAIN) {
        close(avisos);
        avisos = -1;
    }
}

void Notifica(const char *texto)
{
    Envia(CLASE_AVISO, texto);
}

void Comunica(const char *texto)
{
    std::fprintf(stderr, "%s\n", texto);
    Envia(CLASE_AVISO, texto);
}

// Makes the text of `formato` and `args`, then notifies it, printed first
// on standard error when `imprime`.
static void EnviaFormato(bool imprime, const char *formato, va_list args)
{
    char texto[AVISO_SIZE];
    std::vsnprintf(texto, sizeof texto, formato, args);
    if (imprime)
        Comunica(texto);
    else
        Notifica(texto);
}

void NotificaFormato(const char *formato, ...)
{
    va_list args;
    va_start(args, formato);
    EnviaFormato(false, formato, args);
    va_end(args);
}

void ComunicaFormato(const char *formato, ...)
{
    va_list args;
    va_start(args, formato);
    EnviaFormato(true, formato, args);
    va_end(args);
}

void ComunicaConexion(const char *texto)
{
    std::fprintf(stderr, "%s\n", texto);
    Envia(CLASE_CONEXION, texto);
}
