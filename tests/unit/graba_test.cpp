// SPDX-License-Identifier: MIT
// The recorder: its header for each kind of source, what it keeps of the
// bytes read, and the files it refuses to open.
#include "graba.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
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
        EXPECT_EXIT(AbreGrabacion(c[0].c_str()), ::testing::ExitedWithCode(255), "^" + c[1] + "$")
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
    AbreGrabacion(ruta.c_str());
    EmpiezaGrabacion(FUENTE_SERIE, 4800, "/dev/ttyUSB0");
    for (char c : bytes)
        GrabaByte(c);
    VuelcaGrabacion();
    EmpiezaGrabacion(FUENTE_SERIE, 4800, "/dev/ttyUSB0");   // a connection ended inside a line
    VuelcaGrabacion();
    std::string texto = LeeFichero(ruta);
    ASSERT_EQ(texto.substr(0, 6), "antes\n");
    char cabecera[CABECERA_GRABACION_SIZE];
    int n = CabeceraGrabacion(cabecera, sizeof cabecera, std::time(nullptr), FUENTE_SERIE, 4800, "/dev/ttyUSB0");
    std::string h(cabecera, size_t(n));
    EXPECT_EQ(texto, "antes\n" + h + bytes + "\n" + h);

    std::string nuevo = d + "/nuevo.nmea";
    mode_t antes = umask(022);
    AbreGrabacion(nuevo.c_str());
    umask(antes);
    struct stat st;
    ASSERT_EQ(stat(nuevo.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
