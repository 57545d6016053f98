// SPDX-License-Identifier: MIT
// Desktop notifications. The monitor hands each message to a notifier, a
// program of its own (notificador.cpp, beside the monitor's executable),
// through one datagram of a local socket pair, sent without waiting, and
// never reads an answer; the 100 ms loop never waits on the bus, and the
// monitor maps neither libnotify nor GLib. The notifier is started with the
// first message, and only when standard error is not a terminal and a
// session bus is there: DBUS_SESSION_BUS_ADDRESS, or the socket
// $XDG_RUNTIME_DIR/bus. No bus is ever started (no autolaunch), by the
// notifier or by a library of the monitor's: without one nothing is sent, and
// the monitor's libraries are given an address that is not there. The notifier lives until the monitor has ended and its
// last messages are sent; once it has ended, later messages are dropped. It
// is the monitor's only child, and the system reaps it as it ends
// (SA_NOCLDWAIT), so that it stays no zombie while nothing more is said.
#include "salidas/notifica.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

constexpr int DIRECCION_SIZE = 1024;  // longest bus address, terminator included
constexpr const char *AUTOLANZA = "autolaunch:";   // an address that starts a bus
constexpr const char *BUS_DE_SESION = "/bus";       // the session bus under XDG_RUNTIME_DIR
// With no bus, the address the program's libraries are left: one that is not
// there, so that none of them (SDL on SDL 2 asks D-Bus for the session bus)
// starts a bus through dbus-launch either.
constexpr const char *SIN_BUS = "unix:path=/nonexistent/orvela-sin-bus-de-sesion";
constexpr const char *DIRECCION_UNIX = "unix:path=";
// Bytes a D-Bus address carries as they are; every other is written %XX.
constexpr const char *SIN_ESCAPAR = "-_/.\\*";

// The whole state of the notifications.
struct EstadoNotificaciones {
    bool empezados = false;         // EmpiezaNotificaciones has run
    char direccion[DIRECCION_SIZE]; // the session bus's address; "" for no notifications
    bool arrancado = false;         // the notifier has been started, or tried
    pid_t notificador = -1;         // the notifier's process, until it is seen ended
    int avisos = -1;                // the monitor's end of the notifier's socket, or -1
};

static EstadoNotificaciones notificaciones;

extern char **environ;

// Writes into `destino` the address "unix:path=RUTA" of the socket `ruta`,
// escaped as D-Bus addresses are. Returns false when it does not fit.
static bool DireccionDeRuta(const char *ruta, char *destino, std::size_t size)
{
    std::size_t n = std::strlen(DIRECCION_UNIX);
    if (n >= size)
        return false;
    std::memcpy(destino, DIRECCION_UNIX, n);
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(ruta); *c; c++) {
        bool tal_cual = (*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'Z') ||
                        (*c >= 'a' && *c <= 'z') || std::strchr(SIN_ESCAPAR, *c) != nullptr;
        int escrito = tal_cual ? std::snprintf(destino + n, size - n, "%c", *c)
                               : std::snprintf(destino + n, size - n, "%%%02x", *c);
        if (escrito < 0 || static_cast<std::size_t>(escrito) >= size - n)
            return false;
        n += escrito;
    }
    destino[n] = '\0';
    return true;
}

// Writes into `destino` the address of the session bus that is there: the one
// DBUS_SESSION_BUS_ADDRESS names (unless it would start one), else the socket
// $XDG_RUNTIME_DIR/bus when it exists. Returns false when there is none.
static bool BusPresente(char *destino, std::size_t size)
{
    const char *dada = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (dada != nullptr && dada[0] != '\0') {
        if (std::strstr(dada, AUTOLANZA) != nullptr || std::strlen(dada) >= size)
            return false;
        std::strcpy(destino, dada);
        return true;
    }
    const char *carpeta = std::getenv("XDG_RUNTIME_DIR");
    char ruta[PATH_MAX];
    struct stat st;
    if (carpeta == nullptr || carpeta[0] != '/' ||
        std::snprintf(ruta, sizeof ruta, "%s%s", carpeta, BUS_DE_SESION) >= static_cast<int>(sizeof ruta) ||
        stat(ruta, &st) == -1 || !S_ISSOCK(st.st_mode))
        return false;
    return DireccionDeRuta(ruta, destino, size);
}

void EmpiezaNotificaciones()
{
    if (notificaciones.empezados)
        return;
    notificaciones.empezados = true;
    bool hayBus = BusPresente(notificaciones.direccion, sizeof notificaciones.direccion);
    if (!hayBus)
        setenv("DBUS_SESSION_BUS_ADDRESS", SIN_BUS, 1);
    if (isatty(STDERR_FILENO) || !hayBus)
        notificaciones.direccion[0] = '\0';
}

// Writes into `ruta` the notifier's path: NOTIFICADOR in the folder of the
// running executable. Returns false when that cannot be known.
static bool RutaNotificador(char *ruta, std::size_t size)
{
    char propia[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", propia, sizeof propia - 1);
    if (n <= 0)
        return false;
    propia[n] = '\0';
    char *barra = std::strrchr(propia, '/');
    if (barra == nullptr)
        return false;
    *barra = '\0';
    int escrito = std::snprintf(ruta, size, "%s/%s", propia, NOTIFICADOR);
    return escrito > 0 && static_cast<std::size_t>(escrito) < size;
}

// Has the system reap the monitor's children as they end: no zombie is
// left, and a wait for one that has ended finds no child.
static void RecogeHijosAlTerminar()
{
    struct sigaction accion;
    std::memset(&accion, 0, sizeof accion);
    accion.sa_handler = SIG_DFL;
    accion.sa_flags = SA_NOCLDWAIT;
    sigemptyset(&accion.sa_mask);
    sigaction(SIGCHLD, &accion, nullptr);
}

// Starts the notifier with the bus's address, its end of a new socket pair
// as standard input, standard output on /dev/null, standard error as the
// monitor's, no other descriptor (a serial device the monitor has open is
// not held open there) and no signal blocked. Returns the monitor's end of
// the socket, or -1 when it could not be started.
static int ArrancaNotificador()
{
    char ruta[PATH_MAX];
    int par[2];
    if (!RutaNotificador(ruta, sizeof ruta) ||
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, par) == -1)
        return -1;
    RecogeHijosAlTerminar();
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, par[1], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&acciones, STDERR_FILENO + 1);
    posix_spawnattr_t atributos;
    posix_spawnattr_init(&atributos);
    sigset_t ninguna;
    sigemptyset(&ninguna);
    posix_spawnattr_setsigmask(&atributos, &ninguna);
    posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK);
    char *args[] = {const_cast<char *>(NOTIFICADOR), notificaciones.direccion, nullptr};
    int fallo =
        posix_spawn(&notificaciones.notificador, ruta, &acciones, &atributos, args, environ);
    posix_spawnattr_destroy(&atributos);
    posix_spawn_file_actions_destroy(&acciones);
    close(par[1]);
    if (fallo != 0) {
        notificaciones.notificador = -1;
        close(par[0]);
        return -1;
    }
    return par[0];
}

// Closes the monitor's end of the notifier's socket: nothing more is sent.
static void CierraSocket()
{
    if (notificaciones.avisos != -1)
        close(notificaciones.avisos);
    notificaciones.avisos = -1;
}

// The socket to the notifier, started with the first message when messages
// are notified; -1 when there is none (not notified, or it has ended: the
// system has reaped it, and the wait finds no such child).
static int Notificador()
{
    EmpiezaNotificaciones();
    if (!notificaciones.arrancado && notificaciones.direccion[0] != '\0') {
        notificaciones.arrancado = true;
        notificaciones.avisos = ArrancaNotificador();
    }
    pid_t hijo = notificaciones.notificador;
    if (hijo != -1 && waitpid(hijo, nullptr, WNOHANG) != 0) {
        notificaciones.notificador = -1;
        CierraSocket();
    }
    return notificaciones.avisos;
}

// Hands one message of the given class to the notifier; cut at AVISO_SIZE.
// A full socket loses the message; a notifier that has ended, every later one.
static void Envia(char clase, const char *texto)
{
    if (Notificador() == -1)
        return;
    char datagrama[AVISO_SIZE];
    datagrama[0] = clase;
    std::size_t largo = strnlen(texto, AVISO_SIZE - 1);
    std::memcpy(datagrama + 1, texto, largo);
    ssize_t enviado = send(notificaciones.avisos, datagrama, largo + 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (enviado == -1 && errno != EAGAIN)
        CierraSocket();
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
