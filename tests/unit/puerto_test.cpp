// SPDX-License-Identifier: MIT
// Start-up lines, the serial port set-up, on a real pseudo-terminal, and
// the speeds it may be set to, as the launcher offers them.
#include "entorno.h"
#include "estado/ajustes.h"
#include "estado/velocidades.h"
#include "fuentes/puerto.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <sstream>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The port's tests start and leave it closed, at its start-up device and settings.
using StartupLines = DesdeElArranque;
using SerialPort = DesdeElArranque;
using SerialPortDeathTest = DesdeElArranque;

struct CasoArgumentos {
    std::vector<const char *> argv;
    std::string salida;
    std::string dispositivo;
};

TEST_F(StartupLines, DeviceFromTheOneArgumentOrTheDefault)
{
    const CasoArgumentos casos[] = {
        {{"./orvela"}, "./orvela\nMonitorizar GPS /dev/ttyUSB0\n", "/dev/ttyUSB0"},
        {{"./orvela", "/dev/pts/9"}, "./orvela\n/dev/pts/9\nMonitorizar GPS /dev/pts/9\n", "/dev/pts/9"},
        {{"/usr/bin/orvela", "/dev/a", "/dev/b"}, "/usr/bin/orvela\nMonitorizar GPS /dev/ttyUSB0\n",
         "/dev/ttyUSB0"},
    };
    for (const CasoArgumentos &c : casos) {
        std::vector<char *> argv;
        for (const char *a : c.argv)
            argv.push_back(const_cast<char *>(a));
        std::string salida = Salida([&] { EligePuerto(int(argv.size()), argv.data()); });
        EXPECT_EQ(salida, c.salida);
        EXPECT_EQ(std::string(MODEMDEVICE), c.dispositivo);
    }
}

TEST_F(SerialPort, RawNonBlocking38400OnAPty)
{
    int amo = -1, esclavo = -1;
    char ruta[64];
    ASSERT_EQ(openpty(&amo, &esclavo, ruta, nullptr, nullptr), 0);
    MODEMDEVICE = ruta;
    int resultado = -2;
    EXPECT_EQ(Salida([&] { resultado = Inirs232(); }), "");
    EXPECT_EQ(resultado, 0);

    struct termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B38400));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_EQ(t.c_iflag, tcflag_t(IGNPAR));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);

    // nothing waiting: the read returns at once
    char c;
    errno = 0;
    EXPECT_EQ(read(fd, &c, 1), -1);
    EXPECT_EQ(errno, EAGAIN);

    // CR and LF arrive untranslated
    ASSERT_EQ(write(amo, "\r\n", 2), 2);
    usleep(50 * 1000);
    char dos[2] = {};
    EXPECT_EQ(read(fd, dos, 2), 2);
    EXPECT_EQ(dos[0], '\r');
    EXPECT_EQ(dos[1], '\n');
    CierraPuerto();
    close(esclavo);
    close(amo);
}

TEST_F(SerialPort, APathThatIsNoTerminalStaysOpenUnconfigured)
{
    std::string ruta = DirectorioTemporal() + "/no-terminal";
    close(open(ruta.c_str(), O_CREAT | O_WRONLY, 0644));
    MODEMDEVICE = ruta.data();
    int resultado = 0;
    EXPECT_EQ(Salida([&] { resultado = Inirs232(); }), "");
    EXPECT_EQ(resultado, -1);
    EXPECT_GE(fd, 0);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    CierraPuerto();
}

// The settings a terminal's termios holds, as one text to compare at once.
std::string Ajustes(int descriptor)
{
    struct termios t;
    if (tcgetattr(descriptor, &t) != 0)
        return "no terminal";
    std::string texto = std::to_string(t.c_iflag) + " " + std::to_string(t.c_oflag) + " " +
                        std::to_string(t.c_cflag) + " " + std::to_string(t.c_lflag) + " " +
                        std::to_string(cfgetispeed(&t)) + " " + std::to_string(cfgetospeed(&t));
    for (cc_t c : t.c_cc)
        texto += " " + std::to_string(c);
    return texto;
}

TEST_F(SerialPort, ClosingPutsBackTheSettingsTheTerminalHad)
{
    int amo = -1, esclavo = -1;
    char ruta[64];
    ASSERT_EQ(openpty(&amo, &esclavo, ruta, nullptr, nullptr), 0);
    const std::string antes = Ajustes(esclavo);   // a new pty's: cooked, echo, 38400
    MODEMDEVICE = ruta;
    ASSERT_EQ(Salida([] { Inirs232(); }), "");
    EXPECT_NE(Ajustes(esclavo), antes);
    CierraPuerto();
    EXPECT_EQ(Ajustes(esclavo), antes);
    close(esclavo);
    close(amo);
}

// True when another open of `ruta` can take its exclusive lock now.
bool SePuedeBloquear(const std::string &ruta)
{
    int otro = open(ruta.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (otro < 0)
        return false;
    bool libre = flock(otro, LOCK_EX | LOCK_NB) == 0;
    close(otro);
    return libre;
}

TEST_F(SerialPort, ATerminalIsLockedWhileOpenAndNothingElseIs)
{
    Pty pty;
    std::string fichero = DirectorioTemporal() + "/captura.nmea";
    close(open(fichero.c_str(), O_CREAT | O_WRONLY, 0644));
    const struct {
        std::string ruta;
        bool bloqueado;
    } casos[] = {
        {pty.ruta, true},
        {fichero, false},
        {"/dev/null", false},
    };
    for (const auto &c : casos) {
        MODEMDEVICE = const_cast<char *>(c.ruta.c_str());
        ASSERT_EQ(Salida([] { Inirs232(); }), "") << c.ruta;
        EXPECT_EQ(SePuedeBloquear(c.ruta), !c.bloqueado) << c.ruta;
        CierraPuerto();
        EXPECT_TRUE(SePuedeBloquear(c.ruta)) << c.ruta << " after the close";
    }
}

// The launcher's own copy of the speeds: its VELOCIDADES="..." line.
std::string VelocidadesDelLanzador()
{
    const std::string clave = "VELOCIDADES=\"";
    std::istringstream lanzador(LeeFichero(ORVELA_LANZADOR));
    for (std::string linea; std::getline(lanzador, linea);)
        if (linea.compare(0, clave.size(), clave) == 0)
            return linea.substr(clave.size(), linea.find('"', clave.size()) - clave.size());
    return "no VELOCIDADES line";
}

TEST(SpeedList, TheLauncherOffersTheSpeedsTheProgramTakes)
{
    std::string lista;
    for (const VelocidadSerie &v : VELOCIDADES)
        lista += std::to_string(v.baudios) + " ";
    lista += "auto";
    EXPECT_EQ(VelocidadesDelLanzador(), lista);
    // the program names the same ones when a setting is none of them
    char mensaje[200];
    ASSERT_FALSE(FijaAjustes("1200", nullptr, mensaje, sizeof mensaje));
    EXPECT_EQ(std::string(mensaje), "ORVELA_VELOCIDAD no válida: «1200»; valores válidos: " + lista);
}

constexpr uid_t NADIE = 65534;   // the user nobody

// A child process of the test named `nombre` that holds the pty `ruta` open
// until it is killed; returns its pid once it holds it.
static pid_t Titular(const char *nombre, const char *ruta)
{
    int listo[2];
    if (pipe(listo) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_NAME, nombre);
        int fd = open(ruta, O_RDONLY | O_NOCTTY);
        if (write(listo[1], fd >= 0 ? "s" : "n", 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    char c = 'n';
    close(listo[1]);
    if (read(listo[0], &c, 1) != 1 || c != 's')
        pid = -1;
    close(listo[0]);
    return pid;
}

TEST_F(SerialPort, ABusyPortNamesTheMonitorOrGpsdThatHoldsIt)
{
    const struct {
        const char *titular;   // the command name of the process holding the pty
        const char *en_uso;    // what the line says after "busy"
    } casos[] = {
        {"orvela", " (en uso: ya lo lee otro Monitor de GPS)"},
        {"gpsd", " (en uso: lo tiene abierto gpsd; pruebe orvela gpsd://)"},
        {"minicom", " (en uso: otro monitor u otro programa ya lo lee)"},
    };
    for (const auto &c : casos) {
        int maestro, esclavo;
        char ruta[64];
        ASSERT_EQ(openpty(&maestro, &esclavo, ruta, nullptr, nullptr), 0);
        pid_t pid = Titular(c.titular, ruta);
        ASSERT_GT(pid, 0) << c.titular;
        char texto[LONGITUD_ERROR_PUERTO];
        TextoErrorPuerto(texto, sizeof texto, ruta, EBUSY);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(maestro);
        close(esclavo);
        EXPECT_EQ(std::string(texto),
                  std::string("No se puede abrir ") + ruta + ": Device or resource busy" + c.en_uso);
    }
}

// What a user who may not see the holder's descriptors is told of a busy pty
// that a process of root's named gpsd holds: a gpsd that runs is enough to
// name it, as a likelihood.
TEST_F(SerialPortDeathTest, ABusyPortIsProbablyGpsdsForAUserWhoCannotSeeIt)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root: the holder runs as root, the reader as nobody";
    int maestro, esclavo;
    char ruta[64];
    ASSERT_EQ(openpty(&maestro, &esclavo, ruta, nullptr, nullptr), 0);
    pid_t pid = Titular("gpsd", ruta);
    ASSERT_GT(pid, 0);
    EXPECT_EXIT(
        {
            if (setuid(NADIE) != 0)
                std::abort();
            char texto[LONGITUD_ERROR_PUERTO];
            TextoErrorPuerto(texto, sizeof texto, ruta, EBUSY);
            std::fprintf(stderr, "%s", texto);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        std::string("^No se puede abrir ") + ruta + ": Device or resource busy \\(en uso: "
        "probablemente lo tiene abierto el gpsd que está en marcha; pruebe orvela gpsd://\\)$");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(maestro);
    close(esclavo);
}

TEST_F(SerialPort, TheReasonAPortDidNotOpen)
{
    const struct {
        const char *ruta;
        int error;
        const char *texto;
    } casos[] = {
        {"/dev/ttyUSB0", ENOENT, "No se puede abrir /dev/ttyUSB0: No such file or directory"},
        {"/dev/ttyS0", EACCES, "No se puede abrir /dev/ttyS0: Permission denied"},
        // busy, and no known program seen holding it (the path names no device)
        {"/nonexistent/pts/3", EBUSY,
         "No se puede abrir /nonexistent/pts/3: Device or resource busy (en uso: otro monitor u "
         "otro programa ya lo lee)"},
    };
    for (const auto &c : casos) {
        char texto[LONGITUD_ERROR_PUERTO];
        TextoErrorPuerto(texto, sizeof texto, c.ruta, c.error);
        EXPECT_STREQ(texto, c.texto);
    }
    // a path longer than the line is cut, never written past it
    std::string larga(3 * LONGITUD_ERROR_PUERTO, 'x');
    char corto[16];
    TextoErrorPuerto(corto, sizeof corto, larga.c_str(), ENOENT);
    EXPECT_STREQ(corto, "No se puede abr");   // 15 characters and the end
}

TEST_F(SerialPort, OnlyALinkOrAUsbSerialDeviceIsAStableName)
{
    std::string dir = DirectorioTemporal();
    std::string enlace = dir + "/gps", fichero = dir + "/captura.nmea";
    ASSERT_EQ(symlink("/dev/pts/7", enlace.c_str()), 0);
    close(open(fichero.c_str(), O_CREAT | O_WRONLY, 0644));
    const struct {
        std::string ruta;
        bool estable;
    } casos[] = {
        {enlace, true},   // as /dev/serial/by-id/... or gpsim --link
        {"/dev/ttyUSB0", true},
        {"/dev/ttyACM1", true},
        {"/dev/pts/7", false},
        {"/dev/ttyS0", false},
        {fichero, false},
        {"/dev/null", false},
    };
    for (const auto &c : casos)
        EXPECT_EQ(NombreEstable(c.ruta.c_str()), c.estable) << c.ruta;
}

// What a port that cannot be opened prints, on standard output and then
// standard error, before it ends with status 255.
struct CasoFallo {
    const char *nombre;
    std::string ruta;
    std::string error;   // the reason on standard error, after "DEVICE: "
    bool otroUsuario;    // opened as another user than root, who may open anything
};

TEST_F(SerialPortDeathTest, APortThatCannotBeOpenedEndsWithStatus255AndSaysWhy)
{
    std::string dir = DirectorioTemporal();
    std::string prohibido = dir + "/prohibido";
    close(open(prohibido.c_str(), O_CREAT | O_WRONLY, 0));
    Pty enUso;
    MODEMDEVICE = enUso.ruta;   // this process holds it, as a first monitor would
    ASSERT_EQ(Salida([] { Inirs232(); }), "");
    const CasoFallo casos[] = {
        {"missing", dir + "/no-existe", "No such file or directory", false},
        {"forbidden", prohibido, "Permission denied", true},
        {"in use", enUso.ruta,
         "Device or resource busy \\(en uso: otro monitor u otro programa ya lo lee\\)", false},
    };
    for (const CasoFallo &c : casos) {
        std::string esperado = "^Error puerto de comunicaciones\nNo se puede abrir " + c.ruta + ": " +
                               c.error + "\n$";
        // standard output goes to the error stream, which the death test reads
        EXPECT_EXIT(
            {
                dup2(2, 1);
                if (c.otroUsuario && getuid() == 0 && setuid(NADIE) != 0)
                    std::abort();
                MODEMDEVICE = const_cast<char *>(c.ruta.c_str());
                Inirs232();
            },
            ::testing::ExitedWithCode(255), esperado)
            << c.nombre;
    }
    CierraPuerto();
}

}  // namespace
