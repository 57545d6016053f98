// SPDX-License-Identifier: MIT
// The recorder. The source (fuente) opens it at start-up, hands it every
// byte it reads and a header at every connection, and has it write out
// what a turn read at the end of the turn: one write a turn, of a bounded
// buffer, so that recording never holds up the 100 ms loop. The writing,
// and what a full disk does to it, is the position log's (salida).
#include "graba.h"

#include "notifica.h"
#include "salida.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr int GRABA_BUFFER = 65536;   // the stream's buffer: more than a turn of reading holds
constexpr int FECHA_SIZE = 11;        // "AAAA-MM-DD"

static const Salida SIN_GRABACION = {nullptr, "bytes", nullptr, 0, false, 0};
static Salida salida = SIN_GRABACION;   // the recording's writes
static char buffer[GRABA_BUFFER];     // the stream's buffer
static long sinLinea = 0;             // bytes taken since the last LF
static long pendientes = 0;           // bytes taken since the last write that went through
static bool esperaLinea = false;      // after a failed write: bytes are dropped up to the next LF

// The "#Transport:" or "#Serial:" line of each kind of source, as a printf format of its speed.
static const char *const LINEA_TIPO[] = {
    /* FUENTE_SERIE */ "#Serial: %d 8N1\n",
    /* FUENTE_TCP */ "#Transport: TCP\n",
    /* FUENTE_UDP */ "#Transport: UDP\n",
    /* FUENTE_OTRA */ "",
};

int CabeceraGrabacion(char *destino, int tamano, time_t ahora, TipoFuente tipo, int baudios,
                      const char *dispositivo)
{
    char fecha[FECHA_SIZE];
    std::strftime(fecha, sizeof fecha, "%Y-%m-%d", std::gmtime(&ahora));
    int n = std::snprintf(destino, tamano, "# Grabado por orvela %s\n#Date: %s\n", ORVELA_VERSION, fecha);
    n += std::snprintf(destino + n, tamano - n, LINEA_TIPO[tipo], baudios);
    int inicio = n + int(std::strlen("# Dispositivo: "));
    n += std::snprintf(destino + n, tamano - n, "# Dispositivo: %s\n", dispositivo);
    n = n < tamano ? n : tamano - 1;
    for (int i = inicio; i < n - 1; ++i)
        if (static_cast<unsigned char>(destino[i]) < ' ')
            destino[i] = '?';
    destino[n - 1] = '\n';
    return n;
}

void AbreGrabacion(const char *ruta)
{
    if (ruta == nullptr)
        return;
    salida.nombre = ruta;
    if (!AbreSalida(&salida, ruta, 0644)) {
        ComunicaFormato("No se puede grabar en %s: %s", ruta,
                        errno == ENXIO ? "no es un fichero regular" : std::strerror(errno));
        std::exit(-1);
    }
    setvbuf(salida.f, buffer, _IOFBF, sizeof buffer);
    sinLinea = 0;
}

// Puts one byte into the stream, keeping count of the line it is in.
static void Pon(char c)
{
    std::putc(c, salida.f);
    ++pendientes;
    sinLinea = c == '\n' ? 0 : sinLinea + 1;
}

void EmpiezaGrabacion(TipoFuente tipo, int baudios, const char *dispositivo)
{
    if (salida.f == nullptr)
        return;
    if (sinLinea > 0)          // the last connection ended inside a line
        Pon('\n');
    char cabecera[CABECERA_GRABACION_SIZE];
    int n = CabeceraGrabacion(cabecera, sizeof cabecera, std::time(nullptr), tipo, baudios, dispositivo);
    for (int i = 0; i < n; ++i)
        Pon(cabecera[i]);
    esperaLinea = false;
}

void GrabaByte(char c)
{
    if (salida.f == nullptr)
        return;
    if (esperaLinea) {
        esperaLinea = c != '\n';
        ++salida.perdidos;
        return;
    }
    Pon(c);
}

void VuelcaGrabacion()
{
    if (salida.f == nullptr || pendientes == 0)
        return;
    if (!VuelcaSalida(&salida, sinLinea)) {
        salida.perdidos += pendientes;
        esperaLinea = sinLinea > 0;
        sinLinea = 0;
    }
    pendientes = 0;
}

void CierraGrabacion()
{
    if (salida.f == nullptr)
        return;
    VuelcaGrabacion();
    std::fclose(salida.f);
    salida = SIN_GRABACION;
    sinLinea = pendientes = 0;
    esperaLinea = false;
}
