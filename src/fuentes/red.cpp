// SPDX-License-Identifier: MIT
// Network sources: the DEVICE's scheme, host and port, the addresses they
// resolve to (once, at start-up, before any window exists, the lookup and
// the connection within one bound), and one non-blocking socket, read by the
// source (fuente) through FUENTE_RED. A stream that the far end closes is connected again to the
// address that worked at start-up, one step a call, so that no call ever
// waits. A UDP source on every address listens on IPv6 and IPv4 alike, and
// with ?desde= drops the datagrams of any other address. Nothing is ever sent
// except the one request that asks gpsd for its NMEA sentences, once a
// connection.
#include "fuentes/red.h"

#include "fuentes/dispositivos.h"
#include "salidas/notifica.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

constexpr int MAX_DIRECCIONES = 8;          // addresses of one host tried at start-up
constexpr int ESPERA_INICIO_MS = 5000;      // longest wait for the lookup and connection at start-up
constexpr unsigned PUERTO_MAXIMO = 65535;
static_assert(LONGITUD_ORIGEN >= INET6_ADDRSTRLEN, "a numeric address fits its field");

static const char DESDE[] = "?desde=";       // what introduces the one address a UDP source hears

static const char PIDE_NMEA[] = "?WATCH={\"enable\":true,\"nmea\":true}\n";

// How each scheme reads its DEVICE.
struct FormaRed {
    const char *prefijo;     // how the DEVICE begins
    int tipo;                // socket type
    const char *puerto;      // the port when none is given; nullptr: one is needed
    const char *servidor;    // the host when none is given; nullptr: one is needed
};

static const FormaRed FORMAS[] = {
    /* prefijo    tipo         puerto  servidor    (indexed by EsquemaRed) */
    {"gpsd://", SOCK_STREAM, "2947", "localhost"},
    {"tcp://",  SOCK_STREAM, nullptr, nullptr},
    {"udp://",  SOCK_DGRAM,  nullptr, ""},        // "": every local address
};
static_assert(sizeof FORMAS / sizeof FORMAS[0] == ESQUEMA_NINGUNO, "one row a scheme");

// One address the host resolved to.
struct Direccion {
    sockaddr_storage direccion;   // as connect and bind take it
    socklen_t longitud;           // its length
    int familia;                  // AF_INET or AF_INET6
};

// What the network source keeps, from its opening to its close and after.
struct EstadoRed {
    EsquemaRed esquema = ESQUEMA_NINGUNO;      // the open source's scheme
    Direccion direcciones[MAX_DIRECCIONES] = {};  // the host's addresses, in the order tried
    int numDirecciones = 0;                    // of them found
    int elegida = 0;                           // the address connected to at start-up
    int sock = -1;                             // the socket, -1 when none
    bool listo = false;                        // the socket is connected (or bound) and may be read
    int fallo = 0;                             // errno of the last failed step
    timespec inicio = {};                      // when the start-up lookup began
    bool conOrigen = false;                    // datagrams are taken from one address only
    in6_addr origen = {};                      // that address, an IPv4 one mapped into IPv6
    sockaddr_storage ultimoEmisor = {};        // the sender of the last datagram with bytes
    socklen_t largoUltimo = 0;                 // its length, 0 before the first one
    unsigned emisores = 0;                     // bumped by each change of sender
};
static EstadoRed red;

EsquemaRed EsquemaDe(const char *dispositivo)
{
    for (int e = 0; e < ESQUEMA_NINGUNO; ++e)
        if (strncasecmp(dispositivo, FORMAS[e].prefijo, std::strlen(FORMAS[e].prefijo)) == 0)
            return EsquemaRed(e);
    return ESQUEMA_NINGUNO;
}

bool EsRed(const char *dispositivo) { return EsquemaDe(dispositivo) != ESQUEMA_NINGUNO; }

// Copies the n bytes at texto into a field of `capacidad` bytes. Returns false when they do not fit.
static bool CopiaCampo(char *campo, size_t capacidad, const char *texto, size_t n)
{
    if (n >= capacidad)
        return false;
    std::memcpy(campo, texto, n);
    campo[n] = '\0';
    return true;
}

// Checks the n bytes of port text: decimal digits naming 1 to 65535.
// Returns nullptr, or what is wrong with it.
static const char *ErrorPuerto(const char *puerto, size_t n)
{
    if (n == 0 || std::strspn(puerto, "0123456789") < n)
        return "puerto no válido";
    unsigned valor = 0;
    for (size_t i = 0; i < n && valor <= PUERTO_MAXIMO; ++i)
        valor = valor * 10 + unsigned(puerto[i] - '0');
    if (valor < 1 || valor > PUERTO_MAXIMO)
        return "puerto fuera de rango (de 1 a 65535)";
    // leading zeros would not fit the port's field
    return n >= LONGITUD_PUERTO ? "puerto no válido" : nullptr;
}

// The IPv4 address `cuatro` mapped into IPv6 (::ffff:a.b.c.d), as a dual-stack socket sees it.
static in6_addr Mapeada(const in_addr &cuatro)
{
    in6_addr direccion = {};
    direccion.s6_addr[10] = direccion.s6_addr[11] = 0xff;
    std::memcpy(&direccion.s6_addr[12], &cuatro, sizeof cuatro);
    return direccion;
}

// The numeric address `texto` as IPv6, an IPv4 one mapped into it. Returns false when it is none.
static bool DireccionNumerica(const char *texto, in6_addr *direccion)
{
    in_addr cuatro;
    if (inet_pton(AF_INET6, texto, direccion) == 1)
        return true;
    if (inet_pton(AF_INET, texto, &cuatro) != 1)
        return false;
    *direccion = Mapeada(cuatro);
    return true;
}

// Reads what follows the port: nothing, or "?desde=ADDR" on a UDP source.
// Returns nullptr, or what is wrong with it.
static const char *AnalizaOrigen(const char *consulta, DestinoRed *destino)
{
    destino->origen[0] = '\0';
    if (*consulta == '\0')
        return nullptr;
    if (strncasecmp(consulta, DESDE, sizeof DESDE - 1) != 0)
        return "texto de más tras el puerto (se admite ?desde=DIRECCIÓN)";
    if (destino->esquema != ESQUEMA_UDP)
        return "?desde= solo vale para udp://";
    const char *direccion = consulta + sizeof DESDE - 1;
    in6_addr valor;
    if (!CopiaCampo(destino->origen, sizeof destino->origen, direccion, std::strlen(direccion)) ||
        !DireccionNumerica(destino->origen, &valor))
        return "?desde= no lleva una dirección numérica";
    return nullptr;
}

const char *AnalizaRed(const char *dispositivo, DestinoRed *destino)
{
    destino->esquema = EsquemaDe(dispositivo);
    if (destino->esquema == ESQUEMA_NINGUNO)
        return "no es una fuente de red";
    const FormaRed &forma = FORMAS[destino->esquema];
    const char *servidor = dispositivo + std::strlen(forma.prefijo);
    const char *fin = servidor + std::strcspn(servidor, ":?");  // the host ends here
    const char *tras = fin;                                      // what follows it
    if (*servidor == '[') {                                      // [an IPv6 address]
        fin = std::strchr(++servidor, ']');
        if (fin == nullptr)
            return "falta el ']' tras la dirección";
        if (std::memchr(servidor, ':', size_t(fin - servidor)) == nullptr)
            return "entre corchetes va una dirección IPv6";
        tras = fin + 1;
        if (*tras != '\0' && *tras != ':' && *tras != '?')
            return "texto de más tras la dirección";
    }
    if (fin == servidor && forma.servidor == nullptr)
        return "falta el servidor";
    if (fin == servidor) {
        servidor = forma.servidor;
        fin = servidor + std::strlen(servidor);
    }
    if (!CopiaCampo(destino->servidor, sizeof destino->servidor, servidor, size_t(fin - servidor)))
        return "nombre de servidor demasiado largo";
    const char *puerto = *tras == ':' ? tras + 1 : tras;
    size_t largo = std::strcspn(puerto, "?");
    const char *consulta = puerto + largo;
    if (largo == 0 && forma.puerto == nullptr)
        return "falta el puerto";
    if (largo == 0) {
        puerto = forma.puerto;
        largo = std::strlen(puerto);
    }
    if (const char *que = ErrorPuerto(puerto, largo))
        return que;
    CopiaCampo(destino->puerto, sizeof destino->puerto, puerto, largo);
    return AnalizaOrigen(consulta, destino);
}

// Milliseconds left of the start-up bound, which began at `inicio`; 0 once it is over.
static int RestanteInicioMs()
{
    timespec ahora;
    clock_gettime(CLOCK_MONOTONIC, &ahora);
    long pasado = (ahora.tv_sec - red.inicio.tv_sec) * 1000L + (ahora.tv_nsec - red.inicio.tv_nsec) / 1000000L;
    return pasado >= ESPERA_INICIO_MS ? 0 : int(ESPERA_INICIO_MS - pasado);
}

// Looks the host up, waiting no longer than the start-up bound. Returns 0
// with the addresses in *lista, or the lookup's error (EAI_AGAIN when the
// time ran out, *sinRespuesta then true).
static int BuscaServidor(const char *servidor, const char *puerto, const addrinfo *pista,
                         addrinfo **lista, bool *sinRespuesta)
{
    gaicb peticion = {};
    peticion.ar_name = servidor;
    peticion.ar_service = puerto;
    peticion.ar_request = pista;
    gaicb *peticiones[] = {&peticion};
    *sinRespuesta = false;
    int r = getaddrinfo_a(GAI_NOWAIT, peticiones, 1, nullptr);
    if (r != 0)
        return r;
    while ((r = gai_error(&peticion)) == EAI_INPROGRESS && RestanteInicioMs() > 0) {
        int ms = RestanteInicioMs();
        timespec espera = {ms / 1000, (ms % 1000) * 1000000L};
        gai_suspend(peticiones, 1, &espera);
    }
    if (r == EAI_INPROGRESS) {
        *sinRespuesta = true;
        return EAI_AGAIN;       // the process ends now: the lookup is left to it
    }
    *lista = peticion.ar_result;
    return r;
}

// Copies the address a into the table, IPv6 ones first when `seisPrimero`.
static void GuardaDireccion(const addrinfo *a, bool seisPrimero)
{
    int i = red.numDirecciones++;
    for (; seisPrimero && a->ai_family == AF_INET6 && i > 0 && red.direcciones[i - 1].familia != AF_INET6; --i)
        red.direcciones[i] = red.direcciones[i - 1];
    Direccion &nueva = red.direcciones[i];
    std::memcpy(&nueva.direccion, a->ai_addr, a->ai_addrlen);
    nueva.longitud = a->ai_addrlen;
    nueva.familia = a->ai_family;
}

// Resolves the host and port into the address table; every address of a
// UDP source is IPv6's first, which hears IPv4 too. Returns false, having
// said why, when the host does not resolve in time.
static bool Resuelve(const char *dispositivo, const DestinoRed &destino)
{
    addrinfo pista = {};
    pista.ai_family = AF_UNSPEC;
    pista.ai_socktype = FORMAS[destino.esquema].tipo;
    pista.ai_flags = AI_NUMERICSERV | (destino.esquema == ESQUEMA_UDP ? AI_PASSIVE : 0);
    const char *servidor = destino.servidor[0] != '\0' ? destino.servidor : nullptr;
    addrinfo *lista = nullptr;
    bool sinRespuesta;
    int r = BuscaServidor(servidor, destino.puerto, &pista, &lista, &sinRespuesta);
    if (r != 0) {
        ComunicaFormato("Dispositivo %s: no se encuentra el servidor %s (%s)", dispositivo,
                        destino.servidor, sinRespuesta ? "sin respuesta en 5 s" : gai_strerror(r));
        return false;
    }
    red.numDirecciones = 0;
    for (addrinfo *a = lista; a != nullptr && red.numDirecciones < MAX_DIRECCIONES; a = a->ai_next)
        if (a->ai_addrlen <= sizeof red.direcciones[0].direccion)
            GuardaDireccion(a, servidor == nullptr);
    freeaddrinfo(lista);
    return true;
}

// Closes the socket, keeping errno.
static void Cierra()
{
    int guardado = errno;
    if (red.sock >= 0)
        close(red.sock);
    red.sock = -1;
    red.listo = false;
    errno = guardado;
}

// Starts connecting to (or binds) address i on a new non-blocking socket.
// Returns false, the reason in `fallo`, when that fails at once.
static bool Empieza(int i)
{
    const Direccion &d = red.direcciones[i];
    red.sock = socket(d.familia, FORMAS[red.esquema].tipo | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (red.sock < 0) {
        red.fallo = errno;
        return false;
    }
    const sockaddr *direccion = reinterpret_cast<const sockaddr *>(&d.direccion);
    int no = 0;     // an IPv6 socket on every address hears IPv4 too
    if (red.esquema == ESQUEMA_UDP && d.familia == AF_INET6)
        setsockopt(red.sock, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    int r = red.esquema == ESQUEMA_UDP ? bind(red.sock, direccion, d.longitud)
                                       : connect(red.sock, direccion, d.longitud);
    if (r == 0 || errno == EINPROGRESS)
        return true;
    red.fallo = errno;
    Cierra();
    return false;
}

// On a connection just made: asks gpsd for its NMEA sentences. Returns false when that fails.
static bool Saluda()
{
    if (red.esquema != ESQUEMA_GPSD)
        return true;
    ssize_t n = send(red.sock, PIDE_NMEA, sizeof PIDE_NMEA - 1, MSG_NOSIGNAL);
    if (n == ssize_t(sizeof PIDE_NMEA - 1))
        return true;
    if (n >= 0)
        errno = EAGAIN;
    return false;
}

// Waits up to `espera` ms for the socket's connection. Returns 1 once it is
// made (and gpsd asked), 0 while it goes on (only with espera 0), -1 when
// it failed (the reason in `fallo`; the socket is then closed).
static int Termina(int espera)
{
    pollfd p = {red.sock, POLLOUT, 0};
    int n = poll(&p, 1, espera);
    if (n == 0 && espera == 0)
        return 0;
    int error = n < 0 ? errno : ETIMEDOUT;
    socklen_t largo = sizeof error;
    if (n > 0 && getsockopt(red.sock, SOL_SOCKET, SO_ERROR, &error, &largo) != 0)
        error = errno;
    if (error == 0 && !Saluda())
        error = errno;
    if (error != 0) {
        red.fallo = error;
        Cierra();
        return -1;
    }
    red.listo = true;
    return 1;
}

// Connects to (or binds) the addresses in turn, each waited for with its
// share of what is left of the start-up bound; keeps the first that works.
static bool Conecta()
{
    red.fallo = ETIMEDOUT;
    for (int i = 0; i < red.numDirecciones && RestanteInicioMs() > 0; ++i) {
        int parte = RestanteInicioMs() / (red.numDirecciones - i);
        if (Empieza(i) && Termina(parte > 0 ? parte : 1) > 0) {
            red.elegida = i;
            return true;
        }
    }
    return false;
}

// True when the socket is bound to every local address.
static bool EnTodas()
{
    sockaddr_storage propia;
    socklen_t largo = sizeof propia;
    if (getsockname(red.sock, reinterpret_cast<sockaddr *>(&propia), &largo) != 0)
        return false;
    if (propia.ss_family == AF_INET6)
        return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<sockaddr_in6 *>(&propia)->sin6_addr);
    return reinterpret_cast<sockaddr_in *>(&propia)->sin_addr.s_addr == htonl(INADDR_ANY);
}

// Resolves, connects or binds the network source DEVICE at start-up (FUENTE_RED's abre).
static void AbreRed(const char *dispositivo)
{
    // the lookup runs in a thread of the C library's: the notifier is made
    // first, while the program has one thread
    EmpiezaNotificaciones();
    red = {};
    clock_gettime(CLOCK_MONOTONIC, &red.inicio);
    DestinoRed destino;
    const char *mal = AnalizaRed(dispositivo, &destino);
    if (mal != nullptr)
        ComunicaFormato("Dispositivo %s: %s", dispositivo, mal);
    if (mal != nullptr || !Resuelve(dispositivo, destino))
        std::exit(-1);
    red.esquema = destino.esquema;
    red.conOrigen = DireccionNumerica(destino.origen, &red.origen);
    if (!Conecta())
        NoSeAbre(dispositivo, red.fallo);
    if (red.esquema == ESQUEMA_UDP && EnTodas())
        ComunicaFormato("Escuchando en todas las direcciones, puerto %s", destino.puerto);
}

// After the source went away: starts a new connection to the address found
// at start-up, or finishes one started by an earlier call. Never waits.
// Returns true once it is connected again (gpsd asked again for its NMEA).
static bool ReabreRed()
{
    if (red.sock < 0 && !Empieza(red.elegida))
        return false;
    return Termina(0) > 0;
}

// True when the open source is a stream, which the far end can close.
static bool RedSeVa() { return red.esquema != ESQUEMA_UDP; }

// The address of a sender as IPv6, an IPv4 one mapped into it.
static in6_addr DireccionDe(const sockaddr_storage &emisor)
{
    if (emisor.ss_family == AF_INET)
        return Mapeada(reinterpret_cast<const sockaddr_in *>(&emisor)->sin_addr);
    return reinterpret_cast<const sockaddr_in6 *>(&emisor)->sin6_addr;
}

// A datagram of n bytes came from `emisor`. Returns n, or 0 when it is from
// another address than the one heard; a change of sender is counted.
static ssize_t NotaEmisor(ssize_t n, const sockaddr_storage &emisor, socklen_t largo)
{
    if (n <= 0)
        return n;
    in6_addr direccion = DireccionDe(emisor);
    if (red.conOrigen && std::memcmp(&direccion, &red.origen, sizeof red.origen) != 0)
        return 0;
    if (largo != red.largoUltimo || std::memcmp(&emisor, &red.ultimoEmisor, largo) != 0) {
        std::memcpy(&red.ultimoEmisor, &emisor, largo);
        red.largoUltimo = largo;
        ++red.emisores;
    }
    return n;
}

// Reads what waits on the socket into buffer: what recv returns, with errno
// set; -1 and EAGAIN while no socket is open. Never blocks. A datagram from
// another address than the ?desde= one reads as an empty datagram (0).
static ssize_t LeeSocket(char *buffer, size_t tamano)
{
    if (!red.listo) {
        errno = EAGAIN;
        return -1;
    }
    if (red.esquema != ESQUEMA_UDP)
        return recv(red.sock, buffer, tamano, 0);
    sockaddr_storage emisor;
    socklen_t largo = sizeof emisor;
    ssize_t n = recvfrom(red.sock, buffer, tamano, 0, reinterpret_cast<sockaddr *>(&emisor), &largo);
    return NotaEmisor(n, emisor, largo > sizeof emisor ? sizeof emisor : largo);
}

// One read of the socket (FUENTE_RED's lee): an empty datagram, or one not heard, is read again.
static Lectura LeeRed(char *buffer, int tamano, int, int *, int *leidos)
{
    ssize_t n = LeeSocket(buffer, size_t(tamano));
    *leidos = int(n);
    if (n == 0 && !RedSeVa())
        return LECTURA_REPITE;
    return ClasificaLectura(n, errno, RedSeVa());
}

static unsigned EmisorRed() { return red.emisores; }

// The loop may wait on the socket once it may be read (FUENTE_RED's espera).
static int EsperaRed(int tope, int *descriptor)
{
    *descriptor = red.listo ? red.sock : -1;
    return tope;
}

static TipoFuente TipoRed() { return red.esquema == ESQUEMA_UDP ? FUENTE_UDP : FUENTE_TCP; }

// A network source reads no file.
static const char *SinFichero(const char *) { return nullptr; }

const OperacionesFuente FUENTE_RED = {
    true,                   // red
    SinFichero,             // leido
    AbreRed,                // abre
    ReabreRed,              // reabre
    LeeRed,                 // lee
    Cierra,                 // cierra
    TipoRed,                // tipo
    Siempre,                // vigilada
    Siempre,                // reabrible
    Nunca,                  // conVelocidad
    SinVelocidad,           // ponVelocidad
    SinMarcaErrores,        // marcaErrores
    EmisorRed,              // tramo
    RitmoPropio,            // ritmo
    EsperaRed,              // espera
};
