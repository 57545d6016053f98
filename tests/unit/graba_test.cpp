// SPDX-License-Identifier: MIT
// The recorder: its header for each kind of source, what it keeps of the
// bytes read, and the files it refuses to open.
#include "salidas/graba.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "entorno.h"

namespace {

const time_t NAVIDAD = 1798156800;   // 2026-12-25 00:00:00 UTC

struct CasoCabecera {
    TipoFuente tipo;
    int baudios;
    const char *dispositivo;
    const char *lineaTipo;   // the line between the date and the DEVICE
};

TEST(RecordingHeader, GpsdTestLogFormForEachKindOfSource)
{
    const CasoCabecera casos[] = {
        {FUENTE_SERIE, 9600, "/dev/ttyUSB0", "#Serial: 9600 8N1\n"},
        {FUENTE_SERIE, 38400, "/dev/serial/by-id/usb-u-blox", "#Serial: 38400 8N1\n"},
        {FUENTE_TCP, 0, "tcp://10.0.0.1:10110", "#Transport: TCP\n"},
        {FUENTE_TCP, 38400, "gpsd://", "#Transport: TCP\n"},
        {FUENTE_UDP, 0, "udp://:10110", "#Transport: UDP\n"},
        {FUENTE_OTRA, 38400, "file:///tmp/s.nmea?ritmo=2", ""},
        {FUENTE_OTRA, 4800, "/tmp/captura.nmea", ""},
    };
    for (const CasoCabecera &c : casos) {
        char texto[CABECERA_GRABACION_SIZE];
        int n = CabeceraGrabacion(texto, sizeof texto, NAVIDAD, c.tipo, c.baudios, c.dispositivo);
        std::string esperada = std::string("# Grabado por orvela ") + ORVELA_VERSION_PRUEBA +
                               "\n#Date: 2026-12-25\n" + c.lineaTipo + "# Dispositivo: " +
                               c.dispositivo + "\n";
        EXPECT_EQ(std::string(texto, size_t(n)), esperada) << c.dispositivo;
    }
    // a DEVICE with a line end in it cannot add a line of its own
    char texto[CABECERA_GRABACION_SIZE];
    int n = CabeceraGrabacion(texto, sizeof texto, NAVIDAD, FUENTE_OTRA, 0, "/tmp/a\n#Serial: 1 8N1");
    EXPECT_EQ(std::string(texto, size_t(n)), std::string("# Grabado por orvela ") + ORVELA_VERSION_PRUEBA +
                                                "\n#Date: 2026-12-25\n# Dispositivo: /tmp/a?#Serial: 1 8N1\n");
    // a DEVICE too long for the header is cut, the header still ends its line
    std::string largo(5000, 'x');
    n = CabeceraGrabacion(texto, sizeof texto, NAVIDAD, FUENTE_OTRA, 0, largo.c_str());
    EXPECT_EQ(n, CABECERA_GRABACION_SIZE - 1);
    EXPECT_EQ(texto[n - 1], '\n');
}

TEST(RecordingDeathTest, ARecordingThatIsNoRegularFileOrCannotBeMadeEndsWithStatus255)
{
    std::string d = DirectorioTemporal();
    std::string fifo = d + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string casos[][2] = {
        {fifo, "No se puede grabar en " + fifo + ": no es un fichero regular\n"},
        {d, "No se puede grabar en " + d + ": Is a directory\n"},
        {d + "/no/hay", "No se puede grabar en " + d + "/no/hay: No such file or directory\n"},
    };
    for (const auto &c : casos)
        EXPECT_EXIT(AbreGrabacion(c[0].c_str(), nullptr), ::testing::ExitedWithCode(255), "^" + c[1] + "$")
            << c[0];
}

// The recording's tests leave nothing recording: the bytes later tests read go nowhere.
class Recording : public ::testing::Test {
protected:
    void TearDown() override { CierraGrabacion(); }
};

TEST_F(Recording, KeepsEveryByteAfterTheHeaderAppendedAndCreates0644)
{
    std::string d = DirectorioTemporal();
    std::string ruta = d + "/sesion.nmea";
    {
        FILE *f = std::fopen(ruta.c_str(), "w");
        std::fputs("antes\n", f);
        std::fclose(f);
    }
    static const char leidos[] = "$GPGGA,1*00\r\n\xb5\x62\x00\x0a\n$GPRMC,2";   // NUL and LF in a UBX frame
    std::string bytes(leidos, sizeof leidos - 1);
    AbreGrabacion(ruta.c_str(), nullptr);
    EmpiezaGrabacion(FUENTE_SERIE, 4800, "/dev/ttyUSB0", false);
    for (char c : bytes)
        GrabaByte(c);
    VuelcaGrabacion();
    EmpiezaGrabacion(FUENTE_SERIE, 4800, "/dev/ttyUSB0", false);   // a connection ended inside a line
    GrabaByte('$');
    VuelcaGrabacion();
    std::string texto = LeeFichero(ruta);
    ASSERT_EQ(texto.substr(0, 6), "antes\n");
    char cabecera[CABECERA_GRABACION_SIZE];
    int n = CabeceraGrabacion(cabecera, sizeof cabecera, std::time(nullptr), FUENTE_SERIE, 4800, "/dev/ttyUSB0");
    std::string h(cabecera, size_t(n));
    EXPECT_EQ(texto, "antes\n" + h + bytes + "\n" + h + "$");

    std::string nuevo = d + "/nuevo.nmea";
    mode_t antes = umask(022);
    AbreGrabacion(nuevo.c_str(), nullptr);
    umask(antes);
    struct stat st;
    ASSERT_EQ(stat(nuevo.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The header a connection of `tipo` at `baudios` to `dispositivo` gets today.
std::string Cabecera(TipoFuente tipo, int baudios, const char *dispositivo)
{
    char cabecera[CABECERA_GRABACION_SIZE];
    int n = CabeceraGrabacion(cabecera, sizeof cabecera, std::time(nullptr), tipo, baudios, dispositivo);
    return std::string(cabecera, size_t(n));
}

void Graba(const std::string &bytes)
{
    for (char c : bytes)
        GrabaByte(c);
}

void Escribe(const std::string &ruta, const std::string &texto)
{
    FILE *f = std::fopen(ruta.c_str(), "w");
    std::fputs(texto.c_str(), f);
    std::fclose(f);
}

TEST(RecordingDeathTest, TheLogTheFileReadAndAFileAnotherMonitorHoldsAreRefused)
{
    std::string d = DirectorioTemporal();
    const std::string registro = d + "/gpsreg.txt", leido = d + "/s.nmea", ajeno = d + "/otro.nmea";
    for (const std::string &f : {registro, leido, ajeno})
        Escribe(f, "dentro\n");
    ASSERT_EQ(link(registro.c_str(), (d + "/duro").c_str()), 0);
    ASSERT_EQ(symlink("gpsreg.txt", (d + "/enlace").c_str()), 0);
    int otro = open(ajeno.c_str(), O_WRONLY | O_APPEND);   // another monitor's lock on it
    ASSERT_GE(otro, 0);
    ASSERT_EQ(flock(otro, LOCK_EX | LOCK_NB), 0);
    const std::string casos[][3] = {
        // recording, the file the source reads, why it is refused
        {registro, "", "es el registro de posiciones"},
        {d + "/duro", "", "es el registro de posiciones"},
        {d + "/enlace", leido, "es el registro de posiciones"},
        {leido, leido, "es el fichero que se lee"},
        {leido, d + "/./s.nmea", "es el fichero que se lee"},
        {ajeno, leido, "lo graba o lo anota ya otro monitor"},
    };
    for (const auto &c : casos) {
        const char *fuente = c[1].empty() ? nullptr : c[1].c_str();
        EXPECT_EXIT((chdir(d.c_str()), AbreGrabacion(c[0].c_str(), fuente)), ::testing::ExitedWithCode(255),
                    "^No se puede grabar en " + c[0] + ": " + c[2] + "\n$")
            << c[0] << " reading " << c[1];
    }
    close(otro);
    for (const std::string &f : {registro, leido, ajeno})
        EXPECT_EQ(LeeFichero(f), "dentro\n") << f;
}

TEST(RecordingDeathTest, ALinkOfAnotherUserIsNotFollowedTheUsersOwnIs)
{
    std::string d = DirectorioTemporal();
    // the user's own link is followed, even where it points at nothing yet
    ASSERT_EQ(mkdir((d + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub/destino.nmea", (d + "/propio").c_str()), 0);
    AbreGrabacion((d + "/propio").c_str(), nullptr);
    EmpiezaGrabacion(FUENTE_OTRA, 0, "x", false);
    Graba("$GPGGA,1*00\r\n");
    VuelcaGrabacion();
    EXPECT_EQ(LeeFichero(d + "/sub/destino.nmea"), Cabecera(FUENTE_OTRA, 0, "x") + "$GPGGA,1*00\r\n");
    CierraGrabacion();
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a link owned by another user";
    const std::string victima = d + "/victima", trampa = d + "/trampa", hueco = d + "/hueco";
    Escribe(victima, "secreto\n");
    for (const std::string &enlace : {trampa, hueco}) {
        ASSERT_EQ(symlink(enlace == trampa ? victima.c_str() : "sub/nuevo", enlace.c_str()), 0);
        ASSERT_EQ(lchown(enlace.c_str(), 4242, 4242), 0);
        EXPECT_EXIT(AbreGrabacion(enlace.c_str(), nullptr), ::testing::ExitedWithCode(255),
                    "^No se puede grabar en " + enlace +
                        ": es un enlace de otro usuario; no se escribe a través de él\n$");
    }
    EXPECT_EQ(LeeFichero(victima), "secreto\n");
    EXPECT_NE(access((d + "/sub/nuevo").c_str(), F_OK), 0);
}

TEST_F(Recording, WhileTheSpeedIsHuntedOnlyTheSentenceThatFoundItAndWhatFollowsAreRecorded)
{
    std::string ruta = DirectorioTemporal() + "/caza.nmea";
    const std::string gga = ConSuma("GPGGA,120000,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") + "\r\n";
    const std::string rmc = ConSuma("GPRMC,120001,A,4807.038,N,01131.000,E,0.0,0.0,241226,,") + "\r\n";
    AbreGrabacion(ruta.c_str(), nullptr);
    // two wrong speeds' noise, a sentence started in it, none recorded
    EmpiezaGrabacion(FUENTE_SERIE, 38400, "/dev/ttyUSB0", true);
    Graba(std::string("\x00\xfe$G\x13\xa0\n\x00", 8));
    VuelcaGrabacion();
    EmpiezaGrabacion(FUENTE_SERIE, 9600, "/dev/ttyUSB0", true);
    Graba("\x80\x99$GPG\r\n");
    VuelcaGrabacion();
    EXPECT_EQ(LeeFichero(ruta), "");
    // 9600 found on the checksum of a GGA: its header, the GGA, what follows
    Graba(gga.substr(0, gga.size() - 2));
    SueltaGrabacion();
    Graba("\r\n" + rmc);
    VuelcaGrabacion();
    const std::string sesion = Cabecera(FUENTE_SERIE, 9600, "/dev/ttyUSB0") + gga + rmc;
    EXPECT_EQ(LeeFichero(ruta), sesion);
    // connections that bring no byte, hunted for or not, write no header
    for (bool caza : {true, false}) {
        EmpiezaGrabacion(FUENTE_SERIE, 9600, "/dev/ttyUSB0", caza);
        VuelcaGrabacion();
        EXPECT_EQ(LeeFichero(ruta), sesion) << caza;
    }
    // the next that does, at a speed set, gets its header before its bytes
    Graba(gga);
    VuelcaGrabacion();
    EXPECT_EQ(LeeFichero(ruta), sesion + Cabecera(FUENTE_SERIE, 9600, "/dev/ttyUSB0") + gga);
}

const std::string ANTES(4000, 'a');   // what the file holds before: more than the messages

// Records a line's start, has another program append a line of its own,
// fills the disk (the process's file-size limit at the size the file has
// then, which the captured messages stay below) and records the line's end.
// Ends the process with status 0.
void GrabaTrasOtroPrograma(const std::string &ruta)
{
    Escribe(ruta, ANTES);
    AbreGrabacion(ruta.c_str(), nullptr);
    EmpiezaGrabacion(FUENTE_OTRA, 0, "x", false);
    Graba("$GPGGA,1");
    VuelcaGrabacion();
    int otro = open(ruta.c_str(), O_WRONLY | O_APPEND);
    if (otro < 0 || write(otro, "ajeno\n", 6) != 6)
        _exit(1);
    struct stat st;
    fstat(otro, &st);
    struct rlimit lleno = {rlim_t(st.st_size), RLIM_INFINITY};
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &lleno);
    Graba("23*00\r\n");
    VuelcaGrabacion();
    _exit(0);
}

// The write that fails is said, and what the other program wrote is kept.
TEST(RecordingDeathTest, AFullDiskNeverCutsWhatAnotherProgramWrote)
{
    std::string ruta = DirectorioTemporal() + "/sesion.nmea";
    EXPECT_EXIT(GrabaTrasOtroPrograma(ruta), ::testing::ExitedWithCode(0),
                "^No se puede escribir en " + ruta + ": File too large\nNo se recorta " + ruta +
                    ": otro programa ha escrito en él\n$");
    EXPECT_EQ(LeeFichero(ruta), ANTES + Cabecera(FUENTE_OTRA, 0, "x") + "$GPGGA,1ajeno\n");
}

}  // namespace
