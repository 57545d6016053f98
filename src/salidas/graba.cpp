// SPDX-License-Identifier: MIT
// The recorder. The source (fuente) opens it at start-up, hands it every
// byte it reads and a header at every connection, and has it write out
// what a turn read at the end of the turn: one write a turn, of a bounded
// buffer, so that recording never holds up the 100 ms loop. The writing,
// and what a full disk does to it, is the position log's (salida). A
// connection's header waits for its first byte; while the speed is hunted
// for, the bytes are held back, only the sentence under way kept, and the
// receiver's connection lets them go once a sentence has checked.
#include "salidas/graba.h"

#include "nmea/escaner.h"
#include "salidas/notifica.h"
#include "salidas/registro.h"
#include "salidas/salida.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

constexpr int GRABA_BUFFER = 65536;   // the stream's buffer: more than a turn of reading holds
constexpr int FECHA_SIZE = 11;        // "AAAA-MM-DD"
constexpr int RETENIDA_SIZE = 1024;   // the sentence under way while hunting: longer than any

// The whole state of the recorder; EstadoGrabacion{} is no recording.
struct EstadoGrabacion {
    Salida salida = {nullptr, "bytes", nullptr, 0, false, 0, 0, 0};   // the recording's writes
    char buffer[GRABA_BUFFER];              // the stream's buffer
    long sinLinea = 0;                      // bytes taken since the last LF
    long pendientes = 0;                    // bytes taken since the last write that went through
    bool esperaLinea = false;               // after a failed write: bytes dropped up to the next LF
    char cabecera[CABECERA_GRABACION_SIZE]; // the connection's header, still to be written
    int cabeceraLargo = 0;                  // its length; 0 when written (or none)
    bool retenida = false;                  // the speed is hunted for: nothing is recorded yet
    char retenidos[RETENIDA_SIZE];          // meanwhile, the sentence under way from its start
    int retenidosLargo = 0;                 // its bytes
    bool enSentencia = false;               // a sentence has begun and fits in retenidos
};

static EstadoGrabacion grabacion;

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

// True when the open file `fd` is the one at `ruta` (followed as opening it follows it).
static bool MismoFichero(int fd, const char *ruta)
{
    struct stat abierto, otro;
    return ruta != nullptr && fstat(fd, &abierto) == 0 && stat(ruta, &otro) == 0 &&
           abierto.st_dev == otro.st_dev && abierto.st_ino == otro.st_ino;
}

// Why the open recording may not be written, or null: it is the log, the
// file read, or locked by another monitor (else it is locked now).
static const char *Vedada(int fd, const char *leido)
{
    if (MismoFichero(fd, REGISTRO))
        return "es el registro de posiciones";
    if (MismoFichero(fd, leido))
        return "es el fichero que se lee";
    if (!TomaCerrojo(fd))
        return "lo graba o lo anota ya otro monitor";
    return nullptr;
}

void AbreGrabacion(const char *ruta, const char *leido)
{
    if (ruta == nullptr)
        return;
    grabacion = {};
    grabacion.salida.nombre = ruta;
    const char *mal = AbreSalida(&grabacion.salida, ruta, 0644, ENLACES_PROPIOS);
    if (mal == nullptr && (mal = Vedada(fileno(grabacion.salida.f), leido)) != nullptr) {
        std::fclose(grabacion.salida.f);
        grabacion.salida.f = nullptr;
    }
    if (mal != nullptr) {
        ComunicaFormato("No se puede grabar en %s: %s", ruta, mal);
        std::exit(-1);
    }
    setvbuf(grabacion.salida.f, grabacion.buffer, _IOFBF, sizeof grabacion.buffer);
}

// Puts one byte into the stream, keeping count of the line it is in.
static void Pon(char c)
{
    std::putc(c, grabacion.salida.f);
    ++grabacion.pendientes;
    ++grabacion.salida.entregados;
    grabacion.sinLinea = c == '\n' ? 0 : grabacion.sinLinea + 1;
}

// Writes the connection's header, if it is still to be written, after
// ending the line the last connection left unended.
static void PonCabecera()
{
    if (grabacion.cabeceraLargo == 0)
        return;
    if (grabacion.sinLinea > 0)
        Pon('\n');
    for (int i = 0; i < grabacion.cabeceraLargo; ++i)
        Pon(grabacion.cabecera[i]);
    grabacion.cabeceraLargo = 0;
    grabacion.esperaLinea = false;
}

void EmpiezaGrabacion(TipoFuente tipo, int baudios, const char *dispositivo, bool velocidadPorHallar)
{
    if (grabacion.salida.f == nullptr)
        return;
    grabacion.cabeceraLargo = CabeceraGrabacion(grabacion.cabecera, sizeof grabacion.cabecera,
                                                std::time(nullptr), tipo, baudios, dispositivo);
    grabacion.retenida = velocidadPorHallar;
    grabacion.retenidosLargo = 0;
    grabacion.enSentencia = false;
}

// While the speed is hunted for: keeps byte c if it belongs to the sentence under way.
static void Retiene(char c)
{
    if (InicioSentencia(c)) {
        grabacion.enSentencia = true;
        grabacion.retenidosLargo = 0;
    }
    if (!grabacion.enSentencia)
        return;
    if (grabacion.retenidosLargo == RETENIDA_SIZE) {
        grabacion.enSentencia = false;   // no sentence: it is dropped
        return;
    }
    grabacion.retenidos[grabacion.retenidosLargo++] = c;
}

void SueltaGrabacion()
{
    if (grabacion.salida.f == nullptr || !grabacion.retenida)
        return;
    grabacion.retenida = false;
    PonCabecera();
    for (int i = 0; grabacion.enSentencia && i < grabacion.retenidosLargo; ++i)
        Pon(grabacion.retenidos[i]);
    grabacion.retenidosLargo = 0;
    grabacion.enSentencia = false;
}

void GrabaByte(char c)
{
    if (grabacion.salida.f == nullptr)
        return;
    if (grabacion.retenida) {
        Retiene(c);
        return;
    }
    PonCabecera();
    if (grabacion.esperaLinea) {
        grabacion.esperaLinea = c != '\n';
        ++grabacion.salida.perdidos;
        return;
    }
    Pon(c);
}

void VuelcaGrabacion()
{
    if (grabacion.salida.f == nullptr || grabacion.pendientes == 0)
        return;
    if (!VuelcaSalida(&grabacion.salida, grabacion.sinLinea)) {
        grabacion.salida.perdidos += grabacion.pendientes;
        grabacion.esperaLinea = grabacion.sinLinea > 0;
        grabacion.sinLinea = 0;
    }
    grabacion.pendientes = 0;
}

void CierraGrabacion()
{
    if (grabacion.salida.f == nullptr)
        return;
    VuelcaGrabacion();
    std::fclose(grabacion.salida.f);
    grabacion = {};
}
