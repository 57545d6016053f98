// Network sources: the DEVICE's scheme, host and port, the addresses they
// resolve to (once, at start-up, before any window exists), and one
// non-blocking socket, read by the source (fuente). A stream that the far
// end closes is connected again to the address that worked at start-up, one
// step a call, so that no call ever waits. Nothing is ever sent except the
// one request that asks gpsd for its NMEA sentences, once a connection.
#include "red.h"

#include "notifica.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

constexpr int MAX_DIRECCIONES = 8;          // addresses of one host tried at start-up
constexpr int ESPERA_INICIO_MS = 5000;      // longest wait for a connection at start-up
constexpr unsigned PUERTO_MAXIMO = 65535;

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

static EsquemaRed esquema = ESQUEMA_NINGUNO;        // the open source's scheme
static sockaddr_storage direcciones[MAX_DIRECCIONES];
static socklen_t longitudes[MAX_DIRECCIONES];
static int familias[MAX_DIRECCIONES];
static int numDirecciones = 0;
static int elegida = 0;            // the address connected to at start-up
static int sock = -1;              // the socket, -1 when none
static bool listo = false;         // the socket is connected (or bound) and may be read
static int fallo = 0;              // errno of the last failed step

EsquemaRed EsquemaDe(const char *dispositivo)
{
    for (int e = 0; e < ESQUEMA_NINGUNO; ++e)
        if (std::strncmp(dispositivo, FORMAS[e].prefijo, std::strlen(FORMAS[e].prefijo)) == 0)
            return EsquemaRed(e);
    return ESQUEMA_NINGUNO;
}

// Checks the port text: decimal digits naming 1 to 65535. Returns nullptr,
// or what is wrong with it.
static const char *ErrorPuerto(const char *puerto)
{
    if (*puerto == '\0' || std::strspn(puerto, "0123456789") != std::strlen(puerto))
        return "puerto no válido";
    unsigned valor = 0;
    for (const char *c = puerto; *c != '\0' && valor <= PUERTO_MAXIMO; ++c)
        valor = valor * 10 + unsigned(*c - '0');
    if (valor < 1 || valor > PUERTO_MAXIMO)
        return "puerto fuera de rango (de 1 a 65535)";
    // leading zeros would not fit the port's field
    return std::strlen(puerto) >= LONGITUD_PUERTO ? "puerto no válido" : nullptr;
}

// Copies the n bytes at texto into a field of `capacidad` bytes. Returns false when they do not fit.
static bool CopiaCampo(char *campo, size_t capacidad, const char *texto, size_t n)
{
    if (n >= capacidad)
        return false;
    std::memcpy(campo, texto, n);
    campo[n] = '\0';
    return true;
}

const char *AnalizaRed(const char *dispositivo, DestinoRed *destino)
{
    destino->esquema = EsquemaDe(dispositivo);
    if (destino->esquema == ESQUEMA_NINGUNO)
        return "no es una fuente de red";
    const FormaRed &forma = FORMAS[destino->esquema];
    const char *servidor = dispositivo + std::strlen(forma.prefijo);
    const char *fin = servidor + std::strcspn(servidor, ":");   // the host ends here
    const char *tras = fin;                                      // what follows it
    if (*servidor == '[') {                                      // [an IPv6 address]
        fin = std::strchr(++servidor, ']');
        if (fin == nullptr)
            return "falta el ']' tras la dirección";
        tras = fin + 1;
        if (*tras != '\0' && *tras != ':')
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
    const char *puerto = *tras == ':' ? tras + 1 : "";
    if (*puerto == '\0' && forma.puerto == nullptr)
        return "falta el puerto";
    if (*puerto == '\0')
        puerto = forma.puerto;
    if (const char *que = ErrorPuerto(puerto))
        return que;
    CopiaCampo(destino->puerto, sizeof destino->puerto, puerto, std::strlen(puerto));
    return nullptr;
}

// Resolves the host and port into the address table. Returns false, having
// said why, when the host does not resolve.
static bool Resuelve(const char *dispositivo, const DestinoRed &destino)
{
    addrinfo pista = {};
    pista.ai_family = AF_UNSPEC;
    pista.ai_socktype = FORMAS[destino.esquema].tipo;
    pista.ai_flags = AI_NUMERICSERV | (destino.esquema == ESQUEMA_UDP ? AI_PASSIVE : 0);
    const char *servidor = destino.servidor[0] != '\0' ? destino.servidor : nullptr;
    addrinfo *lista = nullptr;
    int r = getaddrinfo(servidor, destino.puerto, &pista, &lista);
    if (r != 0) {
        ComunicaFormato("Dispositivo %s: no se encuentra el servidor %s (%s)", dispositivo,
                        destino.servidor, gai_strerror(r));
        return false;
    }
    numDirecciones = 0;
    for (addrinfo *a = lista; a != nullptr && numDirecciones < MAX_DIRECCIONES; a = a->ai_next) {
        if (a->ai_addrlen > sizeof direcciones[0])
            continue;
        std::memcpy(&direcciones[numDirecciones], a->ai_addr, a->ai_addrlen);
        longitudes[numDirecciones] = a->ai_addrlen;
        familias[numDirecciones++] = a->ai_family;
    }
    freeaddrinfo(lista);
    return true;
}

// Closes the socket, keeping errno.
static void Cierra()
{
    int guardado = errno;
    if (sock >= 0)
        close(sock);
    sock = -1;
    listo = false;
    errno = guardado;
}

// Starts connecting to (or binds) address i on a new non-blocking socket.
// Returns false, the reason in `fallo`, when that fails at once.
static bool Empieza(int i)
{
    sock = socket(familias[i], FORMAS[esquema].tipo | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        fallo = errno;
        return false;
    }
    const sockaddr *direccion = reinterpret_cast<const sockaddr *>(&direcciones[i]);
    int r = esquema == ESQUEMA_UDP ? bind(sock, direccion, longitudes[i])
                                   : connect(sock, direccion, longitudes[i]);
    if (r == 0 || errno == EINPROGRESS)
        return true;
    fallo = errno;
    Cierra();
    return false;
}

// On a connection just made: asks gpsd for its NMEA sentences. Returns false when that fails.
static bool Saluda()
{
    if (esquema != ESQUEMA_GPSD)
        return true;
    ssize_t n = send(sock, PIDE_NMEA, sizeof PIDE_NMEA - 1, MSG_NOSIGNAL);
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
    pollfd p = {sock, POLLOUT, 0};
    int n = poll(&p, 1, espera);
    if (n == 0 && espera == 0)
        return 0;
    int error = n < 0 ? errno : ETIMEDOUT;
    socklen_t largo = sizeof error;
    if (n > 0 && getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &largo) != 0)
        error = errno;
    if (error == 0 && !Saluda())
        error = errno;
    if (error != 0) {
        fallo = error;
        Cierra();
        return -1;
    }
    listo = true;
    return 1;
}

// Connects to (or binds) the addresses in turn, waiting for each; keeps the first that works.
static bool Conecta()
{
    for (int i = 0; i < numDirecciones; ++i) {
        if (Empieza(i) && Termina(ESPERA_INICIO_MS) > 0) {
            elegida = i;
            return true;
        }
    }
    return false;
}

void AbreRed(const char *dispositivo)
{
    DestinoRed destino;
    const char *mal = AnalizaRed(dispositivo, &destino);
    if (mal != nullptr)
        ComunicaFormato("Dispositivo %s: %s", dispositivo, mal);
    if (mal != nullptr || !Resuelve(dispositivo, destino))
        std::exit(-1);
    esquema = destino.esquema;
    if (Conecta())
        return;
    std::puts("Error puerto de comunicaciones");
    ComunicaFormato("No se puede abrir %s: %s", dispositivo, std::strerror(fallo));
    std::exit(-1);
}

bool ReabreRed()
{
    if (sock < 0 && !Empieza(elegida))
        return false;
    return Termina(0) > 0;
}

bool RedSeVa() { return esquema != ESQUEMA_UDP; }

ssize_t LeeRed(char *buffer, size_t tamano)
{
    if (!listo) {
        errno = EAGAIN;
        return -1;
    }
    return recv(sock, buffer, tamano, 0);
}

void CierraRed() { Cierra(); }
