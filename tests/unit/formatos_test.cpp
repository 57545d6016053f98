// SPDX-License-Identifier: MIT
// The line formats of a recording: a table of lines as each tool writes
// them, with what a receiver sent and when; the epoch rule that paces lines
// without times; what a file:// DEVICE names; and recordings replayed on a
// clock of the test's: when each line is handed on.
#include "fuentes/formatos.h"
#include "fuentes/reproduce.h"

#include "entorno.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string GGA = "$GPGGA,120001.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*6C";
const double T = 1709640001;   // 2024-03-05 12:00:01 UTC

struct CasoFormato {
    std::string antes;    // a line read before it (a CSV header), or ""
    std::string linea;
    ClaseRenglon clase;
    double instante;
    std::string salida;   // the bytes handed on, CR LF included when added
    int baudios;
};

TEST(RecordingFormats, EachLineGivesTheBytesTheReceiverSentAndWhen)
{
    const std::string UBX("\xb5\x62\x01\x07\x00\x00\x08\x19", 8);
    const CasoFormato casos[] = {
        // plain NMEA, CR LF or LF: as it is, line end included
        {"", GGA + "\r\n", RENGLON_DATOS, SIN_INSTANTE, GGA + "\r\n", 0},
        {"", GGA + "\n", RENGLON_DATOS, SIN_INSTANTE, GGA + "\n", 0},
        {"", "!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26\r\n", RENGLON_DATOS, SIN_INSTANTE,
         "!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26\r\n", 0},
        // gpsd test logs: comments skipped, #Serial read
        {"", "# Name: MTK-3339\n", RENGLON_SALTA, SIN_INSTANTE, "", 0},
        {"", "#Serial: 4800 8N1\n", RENGLON_SALTA, SIN_INSTANTE, "", 4800},
        {"", "# Serial: 115200 8N1\r\n", RENGLON_SALTA, SIN_INSTANTE, "", 115200},
        {"", "#Date: 2024-03-05\n", RENGLON_SALTA, SIN_INSTANTE, "", 0},
        // a speed no wire has, or one past what an int holds: no speed
        {"", "#Serial: 99999999999999999999\n", RENGLON_SALTA, SIN_INSTANTE, "", 0},
        {"", "#Serial: 2.5 8N1\n", RENGLON_SALTA, SIN_INSTANTE, "", 0},
        // gpspipe -t, -u and -uu
        {"", "2024-03-05 12:00:01: " + GGA + "\r\n", RENGLON_DATOS, T, GGA + "\r\n", 0},
        {"", "1709640001.250000: " + GGA + "\n", RENGLON_DATOS, T + 0.25, GGA + "\r\n", 0},
        {"", "1709640001.5: " + GGA + "\n", RENGLON_DATOS, T + 0.5, GGA + "\r\n", 0},
        // NMEA 4 TAG blocks, c: in seconds or milliseconds
        {"", "\\c:1709640001*55\\" + GGA + "\r\n", RENGLON_DATOS, T, GGA + "\r\n", 0},
        {"", "\\s:r3669961,c:1709640001*76\\" + GGA + "\r\n", RENGLON_DATOS, T, GGA + "\r\n", 0},
        {"", "\\c:1709640001500*hh\\" + GGA + "\n", RENGLON_DATOS, T + 0.5, GGA + "\r\n", 0},
        // Signal K raw logs: NMEA 0183 rows; NMEA 2000 rows skipped
        {"", "1709640001250;N;" + GGA + "\n", RENGLON_DATOS, T + 0.25, GGA + "\r\n", 0},
        {"", "1709640001250;A;2024-03-05T12:00:01.250Z,2,130306,1,255,8,00,9f\n", RENGLON_SALTA,
         T + 0.25, "", 0},
        // GnssLogger / GPSTest: the NMEA rows; the others are passed on
        {"", "NMEA," + GGA + ",1709640001250\n", RENGLON_DATOS, T + 0.25, GGA + "\r\n", 0},
        {"", "NMEA," + GGA + ",\n", RENGLON_DATOS, SIN_INSTANTE, GGA + "\r\n", 0},   // its time left empty
        {"", "# Raw,utcTimeMillis,TimeNanos\n", RENGLON_SALTA, SIN_INSTANTE, "", 0},
        // OpenCPN's data monitor CSV, after its header
        {"", "timestamp,type,source,message\n", RENGLON_SALTA, SIN_INSTANTE, "", 0},
        {"timestamp,type,source,message\n", "2024-03-05T12:00:01.500Z,NMEA0183,ttyUSB0,\"" + GGA + "\"\n",
         RENGLON_DATOS, T + 0.5, GGA + "\r\n", 0},
        {"Received At,Protocol,Raw Data\n", "1709640001,nmea0183,\"" + GGA + "\"\r\n", RENGLON_DATOS,
         T, GGA + "\r\n", 0},
        {"timestamp,type,source,message\n", "2024-03-05T12:00:01Z,NMEA2000,can0,\"(129025) 48.1 11.5\"\n",
         RENGLON_SALTA, SIN_INSTANTE, "", 0},
        // a date before 1970 is no time to pace by
        {"timestamp,type,source,message\n", "1012-03-05T12:00:01.500Z,NMEA0183,ttyUSB0,\"" + GGA + "\"\n",
         RENGLON_DATOS, SIN_INSTANTE, GGA + "\r\n", 0},
        // a NUL is no letter of a column's name
        {"", std::string("\0timestamp,type,source,message\n", 31), RENGLON_DATOS, SIN_INSTANTE,
         std::string("\0timestamp,type,source,message\n", 31), 0},
        // u-center: binary frames and what follows them, as they are
        {"", UBX + GGA + "\r\n", RENGLON_DATOS, SIN_INSTANTE, UBX + GGA + "\r\n", 0},
        // anything else: as it is
        {"", "ruido 12:00:01 sin formato\n", RENGLON_DATOS, SIN_INSTANTE, "ruido 12:00:01 sin formato\n", 0},
        {"", "2024-03-05 12:00:01 sin dos puntos\n", RENGLON_DATOS, SIN_INSTANTE,
         "2024-03-05 12:00:01 sin dos puntos\n", 0},
        {"", "17;N;\n", RENGLON_SALTA, 0.017, "", 0},
        // gpsd's JSON: no CSV header, although it names a time
        {"", "{\"class\":\"TPV\",\"time\":\"2024-03-05T12:00:01.000Z\",\"mode\":3}\n", RENGLON_DATOS,
         SIN_INSTANTE, "{\"class\":\"TPV\",\"time\":\"2024-03-05T12:00:01.000Z\",\"mode\":3}\n", 0},
    };
    for (const CasoFormato &c : casos) {
        EstadoFormatos estado;
        EmpiezaFormatos(&estado);
        if (!c.antes.empty()) {
            EXPECT_EQ(LeeRenglon(c.antes.data(), int(c.antes.size()), &estado).clase, RENGLON_SALTA) << c.antes;
        }
        Renglon r = LeeRenglon(c.linea.data(), int(c.linea.size()), &estado);
        EXPECT_EQ(r.clase, c.clase) << c.linea;
        EXPECT_DOUBLE_EQ(r.instante, c.instante) << c.linea;
        EXPECT_EQ(r.baudios, c.baudios) << c.linea;
        if (r.clase == RENGLON_DATOS) {
            std::string salida = c.linea.substr(size_t(r.inicio), size_t(r.largo)) + (r.conFin ? "\r\n" : "");
            EXPECT_EQ(salida, c.salida) << c.linea;
        }
    }
}

struct CasoEpoca {
    const char *linea;
    bool empieza;
};

TEST(RecordingFormats, AnEpochStartsWhereTheGgaOrRmcTimeChanges)
{
    const CasoEpoca casos[] = {
        {"$GPGGA,120001.00,4807.0,N,01131.0,E,1,08,0.9,545.4,M,46.9,M,,*00", true},
        {"$GPGSA,A,3,20,16,09,,,,,,,,,,1.64,0.98,1.31*05", false},
        {"$GNRMC,120001.00,A,4807.0,N,01131.0,E,0.0,0.0,050324,,*00", false},   // same time, other kind
        {"$GPGSV,3,1,12,01,40,083,46*00", false},
        {"$GPGGA,120002.00,4807.0,N,01131.0,E,1,08,0.9,545.4,M,46.9,M,,*00", true},   // a new time
        {"$GPRMC,120002.00,A,4807.0,N,01131.0,E,0.0,0.0,050324,,*00", false},
        {"\xb5\x62\x01\x07$GNRMC,120003.00,A,4807.0,N,01131.0,E,0.0,0.0,050324,,*00", true},   // after binary bytes
        {"$GPGGA,,,,,,0,00,,,M,,M,,*66", true},                                  // no fix: empty time
        {"$GPRMC,,V,,,,,,,,,,N*53", false},
        {"$GPGGA,,,,,,0,00,,,M,,M,,*66", true},                                  // a kind seen again
        {"$GPGGAX,120009.00*00", false},                                         // no GGA
    };
    EstadoEpoca estado;
    EmpiezaEpocas(&estado);
    for (const CasoEpoca &c : casos) {
        std::string linea = c.linea;
        EXPECT_EQ(EmpiezaEpoca(&estado, linea.data(), int(linea.size())), c.empieza) << linea;
    }
}

// A DestinoFichero as one text, to compare at once: "RUTA xRITMO[ bucle]".
std::string Partes(const DestinoFichero &d)
{
    char ritmo[16];
    std::snprintf(ritmo, sizeof ritmo, " x%g", d.ritmo);
    return d.ruta + std::string(ritmo) + (d.bucle ? " bucle" : "");
}

TEST(FileDevice, PathPaceAndLoop)
{
    const char *const buenos[][2] = {
        {"file:///tmp/sesion.nmea", "/tmp/sesion.nmea x1"},
        {"file://sesion.nmea?ritmo=10", "sesion.nmea x10"},
        {"file:///a b/c.log?bucle", "/a b/c.log x1 bucle"},
        {"file:///x?ritmo=0.1&bucle", "/x x0.1 bucle"},
        {"file:///x?bucle&ritmo=100", "/x x100 bucle"},
        // this machine named, any case, escapes decoded ('?' and '%' of a path too)
        {"file://localhost/tmp/s.nmea", "/tmp/s.nmea x1"},
        {"FILE://LocalHost/x?ritmo=2", "/x x2"},
        {"File:///a%20b/c%3fd%25e.log?bucle", "/a b/c?d%e.log x1 bucle"},
        {"file://r%c3%a9s.nmea", "r\xc3\xa9s.nmea x1"},
        {"file:///100%.nmea", "/100%.nmea x1"},
        {"file:///x%2", "/x%2 x1"},
        {"file:///x%zz", "/x%zz x1"},
        {"file://localhostx", "localhostx x1"},
    };
    for (const auto &b : buenos) {
        DestinoFichero d;
        EXPECT_EQ(AnalizaFichero(b[0], &d), nullptr) << b[0];
        EXPECT_EQ(Partes(d), b[1]);
    }
    const char *const malos[][2] = {
        {"file://", "falta la ruta del fichero"},
        {"file://?ritmo=2", "falta la ruta del fichero"},
        {"file:///x?ritmo=0.05", "ritmo no válido (un número de 0.1 a 100)"},
        {"file:///x?ritmo=101", "ritmo no válido (un número de 0.1 a 100)"},
        {"file:///x?ritmo=", "ritmo no válido (un número de 0.1 a 100)"},
        {"file:///x?ritmo=1e1", "ritmo no válido (un número de 0.1 a 100)"},
        {"file:///x?ritmo=-2", "ritmo no válido (un número de 0.1 a 100)"},
        {"file:///x?velocidad=2", "opción desconocida (valen ritmo=N y bucle)"},
        {"file:///x?bucles", "opción desconocida (valen ritmo=N y bucle)"},
        {"file://localhost", "falta la ruta del fichero"},
        {"file://localhost?ritmo=2", "falta la ruta del fichero"},
        {"file:///x%00y", "la ruta no puede llevar %00"},
    };
    for (const auto &m : malos) {
        DestinoFichero d;
        EXPECT_STREQ(AnalizaFichero(m[0], &d), m[1]) << m[0];
    }
    for (const char *fichero : {"file:///x", "FILE:///x", "File://x"})
        EXPECT_TRUE(EsReproduccion(fichero)) << fichero;
    for (const char *otro : {"/dev/ttyUSB0", "file:/x", "./file://x"})
        EXPECT_FALSE(EsReproduccion(otro)) << otro;
}

TEST(RecordingFormats, AfterAGpsdJsonLineBinaryFramesAreStillHandedOn)
{
    const std::string json = "{\"class\":\"TPV\",\"time\":\"2024-03-05T12:00:01.000Z\",\"mode\":3}\n";
    const std::string ubx("\xb5\x62\x01\x07\x00\x00\x08\x19\n", 9);
    EstadoFormatos estado;
    EmpiezaFormatos(&estado);
    for (const std::string &linea : {json, ubx}) {
        Renglon r = LeeRenglon(linea.data(), int(linea.size()), &estado);
        EXPECT_EQ(r.clase, RENGLON_DATOS) << linea;
        EXPECT_EQ(r.largo, int(linea.size())) << linea;
    }
}

// A recording in a scratch folder of its own, gone with the test.
struct Grabacion {
    std::string dir = DirectorioTemporal();
    std::string ruta = dir + "/grabacion.log";
    explicit Grabacion(const std::string &contenido = "")
    {
        FILE *f = std::fopen(ruta.c_str(), "wb");
        std::fwrite(contenido.data(), 1, contenido.size(), f);
        std::fclose(f);
    }
    ~Grabacion()
    {
        CierraReproduccion();
        unlink(ruta.c_str());
        rmdir(dir.c_str());
    }
};

// One line handed on: when (ms after the first read) and its bytes.
struct Entrega {
    double ms;
    std::string bytes;
};

constexpr int SIN_LIMITE = 1 << 30;

// Replays the DEVICE on the test's clock, 1 ms a step, up to `hasta` ms or
// its end; returns every line handed on.
std::vector<Entrega> Reproduce(const std::string &dispositivo, double hasta)
{
    AbreReproduccion(dispositivo.c_str());
    std::vector<Entrega> entregas;
    char buffer[8192];
    int saltados;
    for (double t = 0; t <= hasta; ++t) {
        ssize_t n;
        while ((n = LeeReproduccion(buffer, sizeof buffer, t, SIN_LIMITE, &saltados)) > 0)
            entregas.push_back({t, std::string(buffer, size_t(n))});
        if (n == 0 || errno != EAGAIN)
            break;
    }
    return entregas;
}

// When each line was handed on, to the ms step of the test's clock: a time
// due a hair past a whole ms (sums of tenths of a second) comes at the next.
::testing::AssertionResult Momentos(const std::vector<Entrega> &entregas, const std::vector<double> &ms)
{
    bool iguales = entregas.size() == ms.size();
    for (size_t i = 0; iguales && i < ms.size(); ++i)
        iguales = entregas[i].ms >= ms[i] && entregas[i].ms <= ms[i] + 1;
    if (iguales)
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult fallo = ::testing::AssertionFailure() << "handed on at";
    for (const Entrega &e : entregas)
        fallo << " " << e.ms;
    return fallo;
}

struct CasoSalto {
    const char *nombre;
    std::vector<std::string> lineas;
    std::vector<double> ms;   // when each line is handed on
};

TEST(Replay, AGapLongerThanTheBoundOrAStepBackIsOneEpochAndSaidOnce)
{
    const std::string g = " $GPTXT,01,01,02,x*00\n";
    const CasoSalto casos[] = {
        // gpspipe -u: a second, a year ahead, a second, five seconds (the bound), back
        {"gpspipe", {"1709640001.00:" + g, "1709640002.00:" + g, "1741176002.00:" + g,
                     "1741176003.00:" + g, "1741176008.00:" + g, "1741176000.00:" + g},
         {1000, 2000, 3000, 4000, 9000, 10000}},
        // TAG blocks read as seconds of the year 5138, and a stamp no double holds
        {"etiqueta", {"\\c:1709640001*00\\$GPTXT*00\n", "\\c:99999999999*00\\$GPTXT*00\n",
                      "\\c:" + std::string(320, '9') + "*00\\$GPTXT*00\n", "\\c:1709640001*00\\$GPTXT*00\n"},
         {1000, 2000, 3000, 4000}},
        // sentence times: an hour's gap, a step back, across midnight
        {"horas", {"$GPRMC,235959.00,A*00\n", "$GPRMC,000000.50,A*00\n", "$GPRMC,010000.50,A*00\n",
                   "$GPRMC,005959.50,A*00\n", "$GPRMC,010001.00,A*00\n"},
         {1000, 2500, 3500, 4500, 6000}},
    };
    for (const CasoSalto &c : casos) {
        std::string contenido;
        for (const std::string &l : c.lineas)
            contenido += l;
        Grabacion g(contenido);
        std::vector<Entrega> entregas;
        std::string errores = Errores([&] { entregas = Reproduce("file://" + g.ruta, 60000); });
        EXPECT_TRUE(Momentos(entregas, c.ms)) << c.nombre;
        EXPECT_EQ(errores, "file://" + g.ruta + ": la grabación salta en el tiempo (más de 5 s, o hacia atrás); "
                           "cada salto así se reproduce como de 1 s\n") << c.nombre;
    }
}

TEST(Replay, SentencesWithoutTimestampsArePacedByTheirOwnTimes)
{
    const CasoSalto casos[] = {
        // a 10 Hz receiver (GGA and RMC of each epoch), at ritmo=1
        {"10 Hz", {"$GPGGA,132819.60,x*00\n", "$GPRMC,132819.60,A*00\n", "$GPGGA,132819.70,x*00\n",
                   "$GPGSA,A,3*00\n", "$GPGGA,132819.80,x*00\n"},
         {1000, 1000, 1100, 1100, 1200}},
        // times without decimals; a gap of three seconds, as it was
        {"1 Hz", {"$GPGGA,195719,x*00\n", "$GPGGA,195720,x*00\n", "$GPGGA,195723,x*00\n"}, {1000, 2000, 5000}},
        // no GGA nor RMC: the ZDA's times; then no times at all: one epoch a second
        {"ZDA", {"$GPZDA,120000.50,05,03,2024,,*00\n", "$GPZDA,120000.75,05,03,2024,,*00\n"}, {1000, 1250}},
        {"sin hora", {"$GPGGA,,,,,,0,00*66\n", "$GPGGA,,,,,,0,00*66\n", "$GPGGA,,,,,,0,00*66\n"},
         {1000, 2000, 3000}},
    };
    for (const CasoSalto &c : casos) {
        std::string contenido;
        for (const std::string &l : c.lineas)
            contenido += l;
        Grabacion g(contenido);
        EXPECT_TRUE(Momentos(Reproduce("file://" + g.ruta, 60000), c.ms)) << c.nombre;
    }
    // a ZDA running a second ahead of the GGA and RMC does not add epochs
    Grabacion g("$GPZDA,183531.00,x*00\n$GPGGA,183530.00,x*00\n$GPRMC,183530.00,A*00\n"
                "$GPZDA,183532.00,x*00\n$GPGGA,183531.00,x*00\n$GPRMC,183531.00,A*00\n");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Momentos(Reproduce("file://" + g.ruta, 60000), {1000, 2000, 2000, 2000, 3000, 3000}));
    testing::internal::GetCapturedStderr();
}

TEST(Replay, TheRecordedTenHertzCaptureTakesItsOwnTime)
{
    // the Trimble capture's GGA times step 0.1 s: ritmo=10 plays each second of it in 0.1 s
    std::string ruta = std::string(ORVELA_DATA_DIR) + "/gpsd-trimble-rtk.nmea";
    std::vector<Entrega> entregas = Reproduce("file://" + ruta + "?ritmo=10", 1000);
    std::vector<Entrega> gga;
    for (const Entrega &e : entregas)
        if (e.bytes.compare(0, 6, "$GNGGA") == 0 && gga.size() < 3)
            gga.push_back(e);
    EXPECT_TRUE(Momentos(gga, {100, 110, 120}));
    CierraReproduccion();
}

TEST(Replay, AFifoHandsALineOnOnlyWhenItsEndHasCome)
{
    Grabacion g;
    unlink(g.ruta.c_str());
    ASSERT_EQ(mkfifo(g.ruta.c_str(), 0600), 0);
    std::string dispositivo = "file://" + g.ruta;
    AbreReproduccion(dispositivo.c_str());
    int escritor = open(g.ruta.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(escritor, 0);
    char buffer[8192];
    int saltados;
    EXPECT_EQ(LeeReproduccion(buffer, sizeof buffer, 0, SIN_LIMITE, &saltados), -1);   // starts the clock
    const std::string primera = "1709640001.25: $GPGGA,1200", resto = "01.00,4807.0380,N*00\n";
    ASSERT_EQ(write(escritor, primera.data(), primera.size()), ssize_t(primera.size()));
    for (double t : {1000.0, 2000.0}) {
        EXPECT_EQ(LeeReproduccion(buffer, sizeof buffer, t, SIN_LIMITE, &saltados), -1);
        EXPECT_EQ(errno, EAGAIN);
    }
    ASSERT_EQ(write(escritor, resto.data(), resto.size()), ssize_t(resto.size()));
    ssize_t n = LeeReproduccion(buffer, sizeof buffer, 3000, SIN_LIMITE, &saltados);
    EXPECT_EQ(std::string(buffer, size_t(n > 0 ? n : 0)), "$GPGGA,120001.00,4807.0380,N*00\r\n");
    close(escritor);
}

TEST(Replay, AReadErrorEndsTheReplayAndIsNamed)
{
    // /proc/self/mem opens, but reading its first page fails
    ssize_t n = 0;
    int error = 0;
    std::string errores = Errores([&] {
        AbreReproduccion("file:///proc/self/mem");
        char buffer[8192];
        int saltados;
        for (double t = 0; t < 3000 && (n = LeeReproduccion(buffer, sizeof buffer, t, SIN_LIMITE, &saltados)) < 0 &&
                           errno == EAGAIN;
             ++t) {
        }
        error = errno;
    });
    CierraReproduccion();
    EXPECT_EQ(n, -1);
    EXPECT_EQ(error, EIO);
    EXPECT_EQ(errores, "No se puede leer file:///proc/self/mem: Input/output error\n");
}

TEST(Replay, ALoopEndsTheLastLineOfAFileWithoutAFinalNewline)
{
    Grabacion g("$GPTXT,1*00\n$GPTXT,2*00");
    std::vector<Entrega> entregas = Reproduce("file://" + g.ruta + "?bucle", 3000);
    ASSERT_GE(entregas.size(), 3u);
    EXPECT_EQ(entregas[0].bytes, "$GPTXT,1*00\n");
    EXPECT_EQ(entregas[1].bytes, "$GPTXT,2*00\n");
    EXPECT_EQ(entregas[2].bytes, "$GPTXT,1*00\n");
}

}  // namespace
