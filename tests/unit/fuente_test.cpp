// SPDX-License-Identifier: MIT
// The sources: how a network DEVICE is read, the bound of one turn of reads
// on a source that never runs dry (a recording's skipped lines and its pace
// included), a TCP source on a server of the test on 127.0.0.1 that goes
// away and comes back, and a UDP source's senders.
#include "entorno.h"
#include "estado/ajustes.h"
#include "fuentes/fuente.h"
#include "fuentes/puerto.h"
#include "fuentes/red.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Checks how a device text is split into scheme, host, port and sender, then reads real sources:
// /dev/zero, a TCP server and UDP sockets on the loopback network. The source is one global state:
// a test points MODEMDEVICE at a text, calls AbreFuente, takes bytes one at a time with LeeFuente
// and ends with CierraFuente so that the next test can open its own. Test and source run in one
// thread, so data is sent before it is read and each wait is a short sleep with a bound.
struct CasoRed {
    const char *dispositivo;
    EsquemaRed esquema;
    const char *servidor;
    const char *puerto;
    const char *origen;
};

TEST(NetworkDevice, SchemeHostAndPort)
{
    // The rows fix the defaults and the clean-up: a gpsd text without a port gets 2947, the scheme
    // is matched in any letter case, brackets are taken off an IPv6 address while its %eth0 stays,
    // and an absent host or sender gives an empty string, not a null pointer.
    const CasoRed casos[] = {
        {"gpsd://", ESQUEMA_GPSD, "localhost", "2947", ""},
        {"gpsd://10.0.0.2", ESQUEMA_GPSD, "10.0.0.2", "2947", ""},
        {"gpsd://gps.local:3000", ESQUEMA_GPSD, "gps.local", "3000", ""},
        {"tcp://192.168.1.30:10110", ESQUEMA_TCP, "192.168.1.30", "10110", ""},
        {"TCP://192.168.1.30:10110", ESQUEMA_TCP, "192.168.1.30", "10110", ""},
        {"Gpsd://[fe80::1%eth0]", ESQUEMA_GPSD, "fe80::1%eth0", "2947", ""},
        {"tcp://[::1]:65535", ESQUEMA_TCP, "::1", "65535", ""},
        {"udp://:10110", ESQUEMA_UDP, "", "10110", ""},
        {"udp://127.0.0.1:1", ESQUEMA_UDP, "127.0.0.1", "1", ""},
        {"udp://:10110?desde=192.168.1.5", ESQUEMA_UDP, "", "10110", "192.168.1.5"},
        {"UDP://[::]:10110?desde=fd00::5", ESQUEMA_UDP, "::", "10110", "fd00::5"},
    };
    for (const CasoRed &c : casos) {
        DestinoRed d;
        EXPECT_EQ(AnalizaRed(c.dispositivo, &d), nullptr) << c.dispositivo;
        EXPECT_EQ(d.esquema, c.esquema) << c.dispositivo;
        EXPECT_STREQ(d.servidor, c.servidor) << c.dispositivo;
        EXPECT_STREQ(d.puerto, c.puerto) << c.dispositivo;
        EXPECT_STREQ(d.origen, c.origen) << c.dispositivo;
    }
    // A scheme counts when its full name and "://" open the text: one slash, no slashes, a leading
    // "./" or a longer name such as tcpx all make it an ordinary path.
    for (const char *ruta : {"/dev/ttyUSB0", "tcp:/x:1", "udp:", "./gpsd://x", "tcpx://a:1"})
        EXPECT_EQ(EsquemaDe(ruta), ESQUEMA_NINGUNO) << ruta;
}

TEST(NetworkDevice, MalformedOnesNameWhatIsWrong)
{
    // The messages are compared word for word, so rewording one breaks its row. A port is judged
    // by its text as well as its value: 0000080 is refused although it reads as 80. A bare "?"
    // after the port already counts as extra text.
    const struct {
        const char *dispositivo;
        const char *error;
    } casos[] = {
        {"tcp://127.0.0.1:0000080", "puerto no válido"},
        {"gpsd://[]:80", "entre corchetes va una dirección IPv6"},
        {"tcp://[127.0.0.1]:80", "entre corchetes va una dirección IPv6"},
        {"udp://[::1]?desde=::1", "falta el puerto"},
        {"udp://:10110?desde=", "?desde= no lleva una dirección numérica"},
        {"udp://:10110?desde=gps.local", "?desde= no lleva una dirección numérica"},
        {"udp://:10110?desde=1.2.3.4.5", "?desde= no lleva una dirección numérica"},
        {"tcp://127.0.0.1:10110?desde=127.0.0.1", "?desde= solo vale para udp://"},
        {"gpsd://127.0.0.1?desde=127.0.0.1", "?desde= solo vale para udp://"},
        {"udp://:10110?de=127.0.0.1", "texto de más tras el puerto (se admite ?desde=DIRECCIÓN)"},
        {"udp://:10110?", "texto de más tras el puerto (se admite ?desde=DIRECCIÓN)"},
    };
    for (const auto &c : casos) {
        DestinoRed d;
        EXPECT_STREQ(AnalizaRed(c.dispositivo, &d), c.error) << c.dispositivo;
    }
}

// The sources' tests start and leave no source open, no turn of reads under way.
using TurnBound = DesdeElArranque;
using TcpSource = DesdeElArranque;
using UdpSource = DesdeElArranque;

// Reads one turn: bytes until the first LECTURA_VACIA. Returns how many came.
int LeeTurno()
{
    char c;
    int n = 0;
    // Any result other than LECTURA_BYTE ends the count, a lost source included, so a caller that
    // must tell the two apart has to call LeeFuente itself.
    while (LeeFuente(&c) == LECTURA_BYTE)
        ++n;
    return n;
}

TEST_F(TurnBound, ASourceThatNeverRunsDryEndsEachTurnAndGoesOnInTheNext)
{
    static char zero[] = "/dev/zero";
    // a byte a read, and all that waits in one read when the loop waits for what arrives
    for (bool esperaEventos : {false, true}) {
        ajustes.esperaEventos = esperaEventos;
        MODEMDEVICE = zero;
        AbreFuente();
        auto antes = std::chrono::steady_clock::now();
        int primero = LeeTurno();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - antes).count();
        // many turns of the wire (384 bytes a turn), and not for longer than the bound
        EXPECT_GT(primero, 10 * 384) << esperaEventos;
        EXPECT_LE(primero, 16384) << esperaEventos;
        EXPECT_LT(ms, 40.0 + 10.0) << esperaEventos;
        EXPECT_GT(LeeTurno(), 10 * 384) << esperaEventos;
        CierraFuente();
    }
}

// A recording of `veces` copies of `linea` in a scratch folder, replayed as
// file://RUTA followed by `opciones`; gone with the test.
struct Replay {
    std::string dir = DirectorioTemporal();
    std::string ruta = dir + "/grabacion.log";
    std::string dispositivo;
    Replay(const std::string &linea, int veces, const std::string &opciones)
    {
        std::string todo;
        for (int i = 0; i < veces; ++i)
            todo += linea;
        FILE *f = std::fopen(ruta.c_str(), "wb");
        std::fwrite(todo.data(), 1, todo.size(), f);
        std::fclose(f);
        dispositivo = "file://" + ruta + opciones;
        MODEMDEVICE = &dispositivo[0];
        AbreFuente();
    }
    ~Replay()
    {
        CierraFuente();
        unlink(ruta.c_str());
        rmdir(dir.c_str());
    }
};

// Milliseconds one turn of reads takes; *bytes gets how many came.
double MideTurno(int *bytes)
{
    auto antes = std::chrono::steady_clock::now();
    *bytes = LeeTurno();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - antes).count();
}

TEST_F(TurnBound, ARecordingsSkippedLinesCountAgainstTheTurn)
{
    Replay r("#\n", 8 << 20, "");
    int bytes;
    MideTurno(&bytes);   // starts the replay's clock
    for (int turno = 0; turno < 5; ++turno)
        EXPECT_LT(MideTurno(&bytes), 40.0 + 10.0) << turno;
}

TEST_F(TurnBound, AFasterReplayHandsOnMoreInATurnStillBoundedInTime)
{
    Replay r("$GPTXT,01,01,02,ANTENNA OK*35\r\n", 1 << 16, "?ritmo=100");
    int bytes;
    MideTurno(&bytes);   // starts the replay's clock: its lines are due 10 ms after
    usleep(20000);
    EXPECT_LT(MideTurno(&bytes), 40.0 + 10.0);
    EXPECT_GT(bytes, 4 * 16384);
}

// A TCP server of the test on 127.0.0.1, on a port it chose.
struct Servidor {
    // -1 marks a descriptor that is not open, which Cierra relies on.
    int escucha = -1;
    int conexion = -1;
    // Zero lets the system choose at the first Escucha. The chosen number is kept, so a second
    // Escucha comes back on the port the source already knows.
    int puerto = 0;
    void Escucha()
    {
        escucha = socket(AF_INET, SOCK_STREAM, 0);
        int si = 1;
        // Without this, binding the same port again could fail while the closed connection still
        // lingers in the system.
        setsockopt(escucha, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(puerto));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(escucha, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        ASSERT_EQ(listen(escucha, 1), 0);
        socklen_t largo = sizeof a;
        getsockname(escucha, reinterpret_cast<sockaddr *>(&a), &largo);
        puerto = ntohs(a.sin_port);
    }
    // Blocks until a client is there. The system completes a connection from the listen queue, so
    // the source can connect first and be accepted afterwards in the same thread.
    void Acepta() { conexion = accept(escucha, nullptr, nullptr); }
    void Cierra()
    {
        for (int *s : {&conexion, &escucha})
            if (*s >= 0)
                close(*s);
        // Resetting both makes a second call harmless, as when the destructor runs after a test
        // has already called Cierra.
        conexion = escucha = -1;
    }
    ~Servidor() { Cierra(); }
};

// Reads until `n` bytes came or a read says anything else; returns them.
std::string LeeBytes(size_t n)
{
    std::string texto;
    char c;
    // A byte and an empty read each use up one try, so one call returns at most 1000 bytes, and
    // gives up after about a second when nothing comes. Callers that want more must call again.
    for (int intentos = 0; texto.size() < n && intentos < 1000; ++intentos) {
        Lectura l = LeeFuente(&c);
        if (l == LECTURA_BYTE)
            texto += c;
        else
            usleep(1000);
    }
    return texto;
}

TEST_F(TcpSource, BytesInOrderGoneWhenClosedBackWhenItListensAgain)
{
    Servidor s;
    s.Escucha();
    std::string dispositivo = "tcp://127.0.0.1:" + std::to_string(s.puerto);
    std::vector<char> nombre(dispositivo.begin(), dispositivo.end());
    nombre.push_back('\0');
    MODEMDEVICE = nombre.data();
    AbreFuente();
    s.Acepta();
    EXPECT_TRUE(FuenteVigilada());
    const std::string linea = "$GPTXT,01,01,02,ANTENNA OK*35\r\n";
    std::string todo;
    for (int i = 0; i < 200; ++i)       // several chunks of the fixed buffer
        todo += linea;
    ASSERT_EQ(send(s.conexion, todo.data(), todo.size(), 0), ssize_t(todo.size()));
    std::string leido;
    while (leido.size() < todo.size()) {
        std::string turno = LeeBytes(todo.size() - leido.size());
        ASSERT_FALSE(turno.empty());
        leido += turno;
    }
    EXPECT_EQ(leido, todo);
    s.Cierra();
    char c;
    Lectura l;
    for (int i = 0; (l = LeeFuente(&c)) == LECTURA_VACIA && i < 1000; ++i)
        usleep(1000);
    EXPECT_EQ(l, LECTURA_PERDIDO);
    CierraFuente();
    // nothing listens: each try returns at once
    auto antes = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReabreFuente());
    EXPECT_FALSE(ReabreFuente());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - antes).count(), 0.1);
    s.Escucha();
    bool vuelve = false;
    for (int i = 0; i < 100 && !vuelve; ++i) {
        vuelve = ReabreFuente();
        usleep(10000);
    }
    EXPECT_TRUE(vuelve);
    s.Acepta();
    ASSERT_EQ(send(s.conexion, linea.data(), linea.size(), 0), ssize_t(linea.size()));
    EXPECT_EQ(LeeBytes(linea.size()), linea);
    CierraFuente();
}

// A UDP socket of the test on 127.0.0.1, or on another address of the
// loopback network, sending to the source's port.
struct Emisor {
    int s = -1;
    explicit Emisor(const char *direccion = "127.0.0.1")
    {
        s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, direccion, &a.sin_addr);
        // The port is left at zero, so the system gives each Emisor its own. Two of them on one
        // address are therefore still two different senders.
        bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    void Envia(int puerto, const std::string &datos) const
    {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(puerto));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Empty data sends a real datagram of no bytes; sendto then returns 0, which equals the
        // size.
        ASSERT_EQ(sendto(s, datos.data(), datos.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a),
                  ssize_t(datos.size()));
    }
    ~Emisor() { close(s); }
};

// A UDP port of 127.0.0.1 that nothing uses now.
int PuertoLibre()
{
    // Its destructor closes the socket on return, which leaves the port free for the source to
    // bind.
    Emisor e;
    sockaddr_in a = {};
    socklen_t largo = sizeof a;
    getsockname(e.s, reinterpret_cast<sockaddr *>(&a), &largo);
    return ntohs(a.sin_port);
}

// Opens the UDP source udp://127.0.0.1:PORT followed by `consulta`; returns its port.
int AbreUdp(std::string *nombre, const char *consulta = "")
{
    int puerto = PuertoLibre();
    *nombre = "udp://127.0.0.1:" + std::to_string(puerto) + consulta;
    // The caller owns the string and must neither change nor destroy it while the source is open.
    MODEMDEVICE = &(*nombre)[0];
    AbreFuente();
    return puerto;
}

const std::string SENTENCIA = "$GPTXT,01,01,02,ANTENNA OK*35\r\n";

using SourceKinds = DesdeElArranque;

// What each kind of source the DEVICE names says of itself once open, and
// whether it opens again once closed.
struct CasoFuente {
    const char *nombre;
    bool red, vigilada, reabrible, conVelocidad, reabre;
};

// What the open source's operations say, as a CasoFuente named `nombre`; closes it and opens it again.
CasoFuente Propiedades(const char *nombre)
{
    CasoFuente caso = {nombre, FuenteDeRed(), FuenteVigilada(), FuenteReabrible(), FuenteConVelocidad(), false};
    CierraFuente();
    caso.reabre = ReabreFuente();
    return caso;
}

void CompruebaFuente(const CasoFuente &visto, const CasoFuente &esperado)
{
    EXPECT_EQ(visto.red, esperado.red) << esperado.nombre;
    EXPECT_EQ(visto.vigilada, esperado.vigilada) << esperado.nombre;
    EXPECT_EQ(visto.reabrible, esperado.reabrible) << esperado.nombre;
    EXPECT_EQ(visto.conVelocidad, esperado.conVelocidad) << esperado.nombre;
    EXPECT_EQ(visto.reabre, esperado.reabre) << esperado.nombre;
}

TEST_F(SourceKinds, TheDevicesSchemeChoosesWhatTheSourceIs)
{
    Pty pty;
    MODEMDEVICE = pty.ruta;
    ASSERT_EQ(Salida([] { AbreFuente(); }), "");
    // a bare pty's name may be another's when it comes back: not to be opened again, though it would
    CompruebaFuente(Propiedades("pty"), {"pty", false, true, false, true, true});
    ReiniciaFuente();

    std::string fichero = DirectorioTemporal() + "/captura.nmea";
    close(open(fichero.c_str(), O_CREAT | O_WRONLY, 0644));
    MODEMDEVICE = &fichero[0];
    ASSERT_EQ(Salida([] { AbreFuente(); }), "");
    CompruebaFuente(Propiedades("a path that is no terminal"), {"a path", false, false, false, false, false});
    ReiniciaFuente();

    {
        Replay r(SENTENCIA, 1, "");
        CompruebaFuente(Propiedades("file://"), {"file://", false, true, true, false, false});
    }
    ReiniciaFuente();

    std::string nombre;
    AbreUdp(&nombre);
    CompruebaFuente(Propiedades("udp://"), {"udp://", true, true, true, false, true});
    ReiniciaFuente();
}

TEST_F(UdpSource, EmptyDatagramsAreSkippedAndTheTurnGoesOn)
{
    std::string nombre;
    int puerto = AbreUdp(&nombre);
    Emisor extrano;
    Emisor receptor;
    for (int i = 0; i < 50; ++i)
        extrano.Envia(puerto, "");
    receptor.Envia(puerto, SENTENCIA);
    usleep(20000);
    EXPECT_EQ(LeeTurno(), int(SENTENCIA.size()));
    CierraFuente();
}

TEST_F(UdpSource, EachChangeOfSenderIsCountedAndOnlyTheOneHeardIsRead)
{
    std::string nombre;
    int puerto = AbreUdp(&nombre);
    Emisor uno;
    Emisor otro;
    const struct {
        const Emisor *emisor;
        const char *datos;
        bool cambia;     // the bytes stop continuing those before
    } pasos[] = {
        {&uno, "$GPGGA,1", true},
        {&uno, "23519.00", false},
        {&otro, "", false},        // empty: no sender, nothing read
        {&otro, ",4807.03", true},
        {&uno, "80,N\r\n", true},
    };
    for (const auto &p : pasos) {
        unsigned antes = TramoFuente();
        p.emisor->Envia(puerto, p.datos);
        usleep(10000);
        EXPECT_EQ(LeeTurno(), int(std::strlen(p.datos))) << p.datos;
        EXPECT_EQ(TramoFuente() != antes, p.cambia) << p.datos;
    }
    CierraFuente();

    // with ?desde=, a datagram from any other address reads as nothing
    puerto = AbreUdp(&nombre, "?desde=127.0.0.2");
    Emisor oido("127.0.0.2");
    uno.Envia(puerto, SENTENCIA);
    oido.Envia(puerto, SENTENCIA);
    uno.Envia(puerto, SENTENCIA);
    usleep(20000);
    EXPECT_EQ(LeeTurno(), int(SENTENCIA.size()));
    CierraFuente();
}

}  // namespace
