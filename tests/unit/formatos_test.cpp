// SPDX-License-Identifier: MIT
// The line formats of a recording: a table of lines as each tool writes
// them, with what a receiver sent and when; the epoch rule that paces lines
// without times; and what a file:// DEVICE names.
#include "formatos.h"
#include "reproduce.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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
        {"", "# Raw,utcTimeMillis,TimeNanos\n", RENGLON_SALTA, SIN_INSTANTE, "", 0},
        // OpenCPN's data monitor CSV, after its header
        {"", "timestamp,type,source,message\n", RENGLON_SALTA, SIN_INSTANTE, "", 0},
        {"timestamp,type,source,message\n", "2024-03-05T12:00:01.500Z,NMEA0183,ttyUSB0,\"" + GGA + "\"\n",
         RENGLON_DATOS, T + 0.5, GGA + "\r\n", 0},
        {"Received At,Protocol,Raw Data\n", "1709640001,nmea0183,\"" + GGA + "\"\r\n", RENGLON_DATOS,
         T, GGA + "\r\n", 0},
        {"timestamp,type,source,message\n", "2024-03-05T12:00:01Z,NMEA2000,can0,\"(129025) 48.1 11.5\"\n",
         RENGLON_SALTA, SIN_INSTANTE, "", 0},
        // u-center: binary frames and what follows them, as they are
        {"", UBX + GGA + "\r\n", RENGLON_DATOS, SIN_INSTANTE, UBX + GGA + "\r\n", 0},
        // anything else: as it is
        {"", "ruido 12:00:01 sin formato\n", RENGLON_DATOS, SIN_INSTANTE, "ruido 12:00:01 sin formato\n", 0},
        {"", "2024-03-05 12:00:01 sin dos puntos\n", RENGLON_DATOS, SIN_INSTANTE,
         "2024-03-05 12:00:01 sin dos puntos\n", 0},
        {"", "17;N;\n", RENGLON_SALTA, 0.017, "", 0},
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
    };
    for (const auto &m : malos) {
        DestinoFichero d;
        EXPECT_STREQ(AnalizaFichero(m[0], &d), m[1]) << m[0];
    }
    EXPECT_TRUE(EsReproduccion("file:///x"));
    for (const char *otro : {"/dev/ttyUSB0", "file:/x", "FILE:///x", "./file://x"})
        EXPECT_FALSE(EsReproduccion(otro)) << otro;
}

}  // namespace
