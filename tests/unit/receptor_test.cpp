// SPDX-License-Identifier: MIT
// The receiver's connection: what a read result means, the silence that
// darkens the lamp, the hints on standard error, and a device that goes away
// and comes back behind the same path, on real pseudo-terminals.
#include "entorno.h"
#include "fuentes/puerto.h"
#include "nmea/campos.h"
#include "paginas/compo.h"
#include "paginas/grafi.h"
#include "paginas/paginas.h"
#include "paginas/pantalla.h"
#include "receptor/avisos.h"
#include "receptor/lineas.h"
#include "receptor/receptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string GP_GGA = "$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*69\r\n";
const std::string GP_RMC = "$GPRMC,123519.00,A,4807.0380,N,01131.0000,E,0.0,0.0,230394,,*33\r\n";
const std::string GN_GGA = "$GNGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*77\r\n";
const std::string GN_RMC = "$GNRMC,123519.00,A,4807.0380,N,01131.0000,E,0.0,0.0,230394,,*2D\r\n";
const std::string GP_GSV = "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74\r\n";
const std::string GN_GSA = "$GNGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*27\r\n";
// A GGA sentence without its "*hh", which the GGA handler shows and logs all the same.
const std::string GP_GGA_SIN_SUMA = "$GPGGA,123519.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,\r\n";
// How every hint ends: where the user reads what to do, in the README where
// this build installs it.
const std::string VEASE =
    std::string("Véase man orvela, «DIAGNÓSTICOS» («DIAGNOSTICS» en inglés), o «Nothing shows?» en ") +
    ORVELA_DOC_DIR_PRUEBA + "/README.md.";

struct CasoLectura {
    ssize_t n;
    int error;
    bool terminal;
    Lectura esperada;
};

TEST(ReadResults, OnlyATerminalIsEverTakenAsGone)
{
    const CasoLectura casos[] = {
        {1, 0, true, LECTURA_BYTE},
        {1, EIO, false, LECTURA_BYTE},
        {-1, EAGAIN, true, LECTURA_VACIA},
        {-1, EWOULDBLOCK, false, LECTURA_VACIA},
        {-1, EINTR, true, LECTURA_REPITE},
        {-1, EINTR, false, LECTURA_REPITE},
        {0, 0, true, LECTURA_PERDIDO},       // end of file: the far end is gone
        {-1, EIO, true, LECTURA_PERDIDO},
        {-1, ENXIO, true, LECTURA_PERDIDO},
        {-1, ENODEV, true, LECTURA_PERDIDO},
        {0, 0, false, LECTURA_VACIA},        // a regular file or /dev/null at its end
        {-1, EIO, false, LECTURA_VACIA},
    };
    for (const CasoLectura &c : casos)
        EXPECT_EQ(ClasificaLectura(c.n, c.error, c.terminal), c.esperada)
            << "n " << c.n << ", errno " << c.error << ", terminal " << c.terminal;
}

// True when the "GPS ok" lamp shows its dark cell on the screen.
bool LuzApagadaEnPantalla()
{
    const BUTTON &luz = nluz[LUZ_GPS];
    return Pixel(screen, luz.x + 12, luz.y + 12) ==
           Pixel(dots, CELDA_APAGADA.x + 12, CELDA_APAGADA.y + 12);
}

// A port opened on a pty made by the test, watched from tick T0 on.
class Connection : public DesdeElArranque {
protected:
    static constexpr Uint32 T0 = 100000;
    void SetUp() override
    {
        DesdeElArranque::SetUp();
        ArrancaPantalla();
        MODEMDEVICE = pty.ruta;
        ASSERT_EQ(Salida([] { Inirs232(); }), "");
        EmpiezaConexion(T0);
    }
    Pty pty;
};

// Lights the lamp as a GGA sentence with a fix would.
void EnciendeLuz()
{
    nluz[LUZ_GPS].estado = 1;
    PaintLuces();
}

TEST_F(Connection, SilenceOfMoreThanFiveSecondsDarkensTheLamp)
{
    EnciendeLuz();
    NotaLinea("$GPGGA,123519.00", T0 + 1000);
    NotaLinea("$GPRMC,123519.00", T0 + 4000);   // another sentence is no fix
    AtiendeReceptor(T0 + 1000 + SILENCIO_MS);
    EXPECT_NE(nluz[LUZ_GPS].estado, 0);
    EXPECT_FALSE(LuzApagadaEnPantalla());
    AtiendeReceptor(T0 + 1000 + SILENCIO_MS + 1);
    EXPECT_EQ(nluz[LUZ_GPS].estado, 0);
    EXPECT_TRUE(LuzApagadaEnPantalla());
}

TEST_F(Connection, FixesComingInKeepTheLampLit)
{
    EnciendeLuz();
    Errores([] {
        for (Uint32 t = T0; t < T0 + 30000; t += 100) {
            if ((t - T0) % 1000 == 0)
                NotaLinea("$GPGGA,123519.00", t);
            AtiendeReceptor(t);
        }
    });
    EXPECT_NE(nluz[LUZ_GPS].estado, 0);
}

// One stretch of bytes the receiver sends at tick `t` (ms after T0).
struct Trozo {
    Uint32 t;
    std::string bytes;
};

struct CasoAviso {
    const char *nombre;
    std::vector<Trozo> trozos;
    std::vector<std::string> avisos;   // beginnings of the hints expected, in order
    std::vector<Uint32> cuando;        // tick (after T0) at which each is given
};

// Hands the bytes on as the line assembly does, byte by byte and line by line.
void Recibe(const std::string &bytes, Uint32 ahora)
{
    for (char c : bytes) {
        NotaByte(c, ahora);
        if (RecibeByte(c))
            NotaLinea(VARI, ahora);
    }
}

// Every second from `desde` to `hasta` (0 to 30 s), the same stretch of bytes.
std::vector<Trozo> CadaSegundo(const std::string &bytes, Uint32 hasta = 30000, Uint32 desde = 0)
{
    std::vector<Trozo> trozos;
    for (Uint32 t = desde; t <= hasta; t += 1000)
        trozos.push_back({t, bytes});
    return trozos;
}

// The stretches of `partes`, one part after the other.
std::vector<Trozo> Seguidos(const std::vector<std::vector<Trozo>> &partes)
{
    std::vector<Trozo> trozos;
    for (const std::vector<Trozo> &p : partes)
        trozos.insert(trozos.end(), p.begin(), p.end());
    return trozos;
}

// Bytes no receiver at 38400 baud sends: what a UART reads of another speed.
std::string Basura(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += static_cast<char>("\x80\xf8\x1e\x66\xe0\x06\x9e\xfe\x0c\x78\r\n"[i % 12]);
    return s;
}

// Runs a new connection from tick t0 for `fin` ms, a turn every 100 ms,
// handing on the stretches of case c at their ticks; returns the hints
// given and when (ms after t0).
void Vigila(Uint32 t0, const CasoAviso &c, Uint32 fin, std::vector<std::string> *avisos,
            std::vector<Uint32> *cuando)
{
    const Uint32 T0 = t0;
    EmpiezaConexion(T0);
    EmpiezaLinea();
    size_t siguiente = 0;
    for (Uint32 t = 0; t <= fin; t += 100) {
        std::string dicho = Errores([&] {
            while (siguiente < c.trozos.size() && c.trozos[siguiente].t == t)
                Recibe(c.trozos[siguiente++].bytes, T0 + t);
            AtiendeReceptor(T0 + t);
        });
        for (const std::string &linea : PartirLineas(dicho)) {
            avisos->push_back(linea);
            cuando->push_back(t);
        }
    }
}

TEST_F(Connection, EachHintOnceOnTheStreamThatCausesIt)
{
    const std::string ruta = pty.ruta;
    const std::string sinDatos = "Aviso: no llega ningún dato de " + ruta;
    const std::string velocidad = "Aviso: llegan datos de " + ruta + " pero ninguna sentencia NMEA válida";
    const std::string emisor = "Aviso: llegan sentencias $GNGGA de " + ruta + " pero ninguna $GPGGA";
    const std::string sinGGA = "Aviso: llegan sentencias NMEA válidas de " + ruta +
                               " pero ninguna GGA en 10 s; el receptor no envía GGA, y hay que "
                               "activarla en el propio receptor.";
    const CasoAviso casos[] = {
        {"a silent port", {}, {sinDatos}, {AVISO_SIN_DATOS_MS}},
        {"a good GP stream", CadaSegundo(GP_GGA + GP_RMC), {}, {}},
        {"GP and GN sentences mixed", CadaSegundo(GN_GGA + GP_GGA + GN_RMC), {}, {}},
        {"another speed", CadaSegundo(Basura(300)), {velocidad}, {5000}},
        {"another talker", CadaSegundo(GN_GGA + GN_RMC), {emisor}, {AVISO_EMISOR_MS}},
        {"a fix, a pause, half a sentence", {{0, GP_GGA}, {6000, GP_GGA.substr(0, 60)}}, {}, {}},
        {"one sentence, then nothing", {{0, GP_GGA}}, {}, {}},
        {"GGA without a checksum", CadaSegundo(GP_GGA_SIN_SUMA), {}, {}},
        {"RMC and GSV, no GGA", CadaSegundo(GP_RMC + GP_GSV), {sinGGA}, {AVISO_SIN_GGA_MS}},
        {"GN sentences, no GGA", CadaSegundo(GN_RMC + GN_GSA), {sinGGA}, {AVISO_SIN_GGA_MS}},
        {"no GGA for 9 s, then one",
         Seguidos({CadaSegundo(GP_RMC, 9000), {{9500, GP_GGA}}, CadaSegundo(GP_RMC, 30000, 10000)}),
         {}, {}},
        {"a checksumless GGA among RMC", {{0, GP_RMC}, {5000, GP_GGA_SIN_SUMA}, {10000, GP_RMC}},
         {}, {}},
    };
    for (const CasoAviso &c : casos) {
        std::vector<std::string> avisos;
        std::vector<Uint32> cuando;
        Vigila(T0, c, 30000, &avisos, &cuando);
        ASSERT_EQ(avisos.size(), c.avisos.size()) << c.nombre << ": " << testing::PrintToString(avisos);
        for (size_t i = 0; i < avisos.size(); i++) {
            EXPECT_EQ(avisos[i].rfind(c.avisos[i], 0), 0u) << c.nombre << ": " << avisos[i];
            EXPECT_NE(avisos[i].find("README"), std::string::npos) << c.nombre << ": " << avisos[i];
            EXPECT_EQ(avisos[i].substr(avisos[i].size() - std::min(avisos[i].size(), VEASE.size())),
                      VEASE)
                << c.nombre;
        }
        EXPECT_EQ(cuando, c.cuando) << c.nombre;
    }
}

TEST_F(Connection, ReceiverIndoorsHintAfter60sOfWeakSignals)
{
    const std::string ruta = pty.ruta;
    const std::string techo = "Aviso: el receptor de " + ruta + " no ve ningún satélite con buena "
                              "señal en 60 s; ¿está bajo techo? Acérquelo a una ventana o use una "
                              "antena exterior. " + VEASE;
    const std::string sinFijo = "$GPGGA,123521.00,,,,,0,00,99.99,,,,,,*60\r\n";
    const std::string debil = "$GPGSV,1,1,03,05,40,090,19,10,,,12,13,20,100,*79\r\n";
    const std::string sinSnr = "$GPGSV,1,1,02,05,40,090,,10,,,*42\r\n";
    const std::string buena = "$GLGSV,1,1,02,70,40,090,19,71,10,100,20*61\r\n";
    const std::string debilMala = "$GPGSV,1,1,03,05,40,090,19,10,,,12,13,20,100,*78\r\n";
    const CasoAviso casos[] = {
        {"weak signals for 60 s, no fix", CadaSegundo(sinFijo + debil, 70000), {techo}, {60000}},
        {"GSV without any SNR", CadaSegundo(sinFijo + sinSnr, 70000), {techo}, {60000}},
        {"GSV from 5 s on", CadaSegundo(sinFijo + debil, 70000, 5000), {techo}, {65000}},
        {"one satellite at 20 dB-Hz, another talker's", CadaSegundo(sinFijo + debil + buena, 70000),
         {}, {}},
        {"weak signals for 59 s", CadaSegundo(sinFijo + debil, 59000), {}, {}},
        {"GSV whose checksum fails", CadaSegundo(sinFijo + debilMala, 70000), {}, {}},
    };
    for (const CasoAviso &c : casos) {
        std::vector<std::string> avisos;
        std::vector<Uint32> cuando;
        Vigila(T0, c, 70000, &avisos, &cuando);
        EXPECT_EQ(avisos, c.avisos) << c.nombre;
        EXPECT_EQ(cuando, c.cuando) << c.nombre;
    }
    // never while the lamp shows a fix
    nluz[LUZ_GPS].estado = 1;
    std::vector<std::string> avisos;
    std::vector<Uint32> cuando;
    Vigila(T0, {"weak signals, a fix shown", CadaSegundo(GP_GGA + debil, 70000), {}, {}}, 70000,
           &avisos, &cuando);
    EXPECT_TRUE(avisos.empty()) << testing::PrintToString(avisos);
    EXPECT_NE(nluz[LUZ_GPS].estado, 0);
}

TEST_F(Connection, HintsAreGivenAgainOnANewConnection)
{
    auto silencio = [] {
        for (Uint32 t = 0; t <= 20000; t += 100)
            AtiendeReceptor(T0 + t);
    };
    EXPECT_EQ(PartirLineas(Errores(silencio)).size(), 1u);
    EXPECT_EQ(PartirLineas(Errores(silencio)).size(), 0u);
    EmpiezaConexion(T0);
    EXPECT_EQ(PartirLineas(Errores(silencio)).size(), 1u);
}

// A receiver behind a fixed path (a link to a pty, as udev makes them), pulled
// out and plugged back in as a new pty behind the same path.
class GoneAndBack : public DesdeElArranque {
protected:
    void SetUp() override
    {
        DesdeElArranque::SetUp();
        ArrancaPantalla();
        enlace = DirectorioTemporal() + "/gps";
        Enlaza(primero);
        MODEMDEVICE = const_cast<char *>(enlace.c_str());
        ASSERT_EQ(Salida([] { Inirs232(); }), "");
        DescartaPendientes();
        EmpiezaConexion(SDL_GetTicks());
    }
    void Enlaza(const Pty &p)
    {
        unlink(enlace.c_str());
        ASSERT_EQ(symlink(p.ruta, enlace.c_str()), 0);
    }
    std::string enlace;
    Pty primero;
};

TEST_F(GoneAndBack, ThePortIsClosedAtOnceAndOpenedAgainOnceItIsBack)
{
    EnciendeLuz();
    primero.Escribe("$GPGGA,1235");
    Espera();
    LeePuerto();
    EXPECT_GT(ContadorI, 0);

    // pulled out: closed in the same turn, the half line dropped, the lamp out
    primero.Desenchufa();
    unlink(enlace.c_str());
    EXPECT_EQ(Errores([] { LeePuerto(); }), "Receptor desconectado: " + enlace + "\n");
    Uint32 ido = SDL_GetTicks();   // at or after the tick of the unplug
    EXPECT_EQ(fd, -1);
    EXPECT_TRUE(ReceptorAusente());
    EXPECT_EQ(ContadorI, 0);
    EXPECT_EQ(nluz[LUZ_GPS].estado, 0);
    EXPECT_TRUE(LuzApagadaEnPantalla());
    // while it is gone: nothing to read, a failed try says nothing, the next
    // try is a second later
    EXPECT_EQ(Errores([] { LeePuerto(); }), "");
    EXPECT_EQ(Errores([&] { AtiendeReceptor(ido + REINTENTO_MS); }), "");
    EXPECT_TRUE(ReceptorAusente());

    // plugged back in: a new pty behind the same path, with old bytes waiting
    Pty segundo;
    Enlaza(segundo);
    segundo.Escribe("$GPTXT,viejo\r\n");
    Espera();
    EXPECT_EQ(Errores([&] { AtiendeReceptor(ido + REINTENTO_MS + REINTENTO_MS / 2); }), "");
    EXPECT_EQ(Errores([&] { AtiendeReceptor(ido + 2 * REINTENTO_MS); }),
              "Receptor conectado: " + enlace + "\n");
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(ReceptorAusente());
    struct termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B38400));
    EXPECT_EQ(t.c_iflag, tcflag_t(IGNPAR));
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);

    // locked again: a second monitor cannot take the device that came back
    int otro = open(enlace.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(otro, 0);
    EXPECT_EQ(flock(otro, LOCK_EX | LOCK_NB), -1);
    close(otro);

    CopiaTexto(VARI, "antes", VARI_SIZE);
    LeePuerto();
    EXPECT_STREQ(VARI, "antes");
    segundo.Escribe("$GPTXT,nuevo\r\n");
    Espera();
    LeePuerto();
    EXPECT_STREQ(VARI, "$GPTXT,nuevo");
}

using BarePty = DesdeElArranque;
using NotATerminal = DesdeElArranque;

// A receiver named by its bare pty: once gone its path is never opened again,
// as the number is soon given to another program's terminal (here, perhaps,
// the next pty this test makes).
TEST_F(BarePty, GoneIsNotOpenedAgain)
{
    ArrancaPantalla();
    Pty receptor;
    const std::string ruta = receptor.ruta;
    MODEMDEVICE = receptor.ruta;
    ASSERT_EQ(Salida([] { Inirs232(); }), "");
    DescartaPendientes();
    EmpiezaConexion(SDL_GetTicks());
    receptor.Desenchufa();
    EXPECT_EQ(Errores([] { LeePuerto(); }),
              "Receptor desconectado: " + ruta +
                  "; no se abrirá de nuevo, pues ese nombre puede darse a otro terminal\n");
    Uint32 ido = SDL_GetTicks();
    Pty ajeno;
    ajeno.Escribe("tecleado\n");
    std::string dicho = Errores([&] {
        for (Uint32 t = 0; t <= 10 * REINTENTO_MS; t += 100)
            AtiendeReceptor(ido + t);
    });
    EXPECT_EQ(dicho, "");
    EXPECT_EQ(fd, -1);
    EXPECT_TRUE(ReceptorAusente());
}

// A port that is no terminal is read as it is: its end is no unplug.
TEST_F(NotATerminal, ARegularFileOrDevNullIsNeverGoneNorSilent)
{
    ArrancaPantalla();
    std::string fichero = DirectorioTemporal() + "/captura.nmea";
    FILE *f = std::fopen(fichero.c_str(), "w");
    std::fputs(GP_GGA.c_str(), f);
    std::fclose(f);
    for (const std::string &ruta : {fichero, std::string("/dev/null")}) {
        MODEMDEVICE = const_cast<char *>(ruta.c_str());
        ASSERT_EQ(Salida([] { Inirs232(); }), "");
        Uint32 t0 = SDL_GetTicks();
        EmpiezaConexion(t0);
        EnciendeLuz();
        std::string dicho = Errores([&] {
            for (int turno = 0; turno < 3; turno++)
                LeePuerto();
            for (Uint32 t = 0; t <= 60000; t += 100)
                AtiendeReceptor(t0 + t);
        });
        EXPECT_EQ(dicho, "") << ruta;
        EXPECT_GE(fd, 0) << ruta;
        EXPECT_FALSE(ReceptorAusente()) << ruta;
        EXPECT_NE(nluz[LUZ_GPS].estado, 0) << ruta;
        CierraPuerto();
    }
}

}  // namespace
