// SPDX-License-Identifier: MIT
// The hints. The receptor passes on every byte and every line of the open
// connection and asks once a turn; the sentence scanner says which bytes
// made a sentence whose checksum matches, and which talker sent it. A GGA
// line of a talker read (one the main page shows) counts as a good sentence
// and a GGA, checksum or not. The GSV sentences whose checksum checks, of
// any talker, tell whether any satellite is heard well (cielo reads their
// SNRs). When the last GGA came and whether the "GPS ok" lamp shows a fix
// are handed in with each turn's question. Each hint ends by naming where
// its remedy is told.
#include "receptor/avisos.h"

#include "estado/ajustes.h"
#include "estado/cielo.h"
#include "estado/tiempo.h"
#include "fuentes/ocupantes.h"
#include "fuentes/puerto.h"
#include "fuentes/red.h"
#include "nmea/escaner.h"
#include "salidas/notifica.h"

#include <cstdio>
#include <cstring>

// Where the hints send the user: the manual page's section, by its names in
// the Spanish page and in the English one, and the README's, in the folder
// this installation puts it in.
static const char VEASE[] =
    "Véase man orvela, «DIAGNÓSTICOS» («DIAGNOSTICS» en inglés), o «Nothing shows?» en "
    ORVELA_DOC_DIR "/README.md.";
constexpr int RUTA_CONF_SIZE = 256;   // the settings file's path, as a hint names it

enum Aviso {
    AVISO_SIN_DATOS, AVISO_VELOCIDAD, AVISO_EMISOR, AVISO_SIN_GGA, AVISO_BAJO_TECHO, NUM_AVISOS
};

// What this connection's byte stream has shown so far, forgotten at each new connection.
struct Visto {
    Uint32 apertura;               // when the connection began
    bool velocidadPuerto;          // this connection is a serial port's, at a speed
    bool caza;                     // the speed hunt runs on it
    bool algunByte;                // a byte arrived in this connection
    bool sinValida;                // bytes arrived since the last good sentence or pause
    Uint32 primeroSinValida;       // the first of them
    Uint32 ultimoByte;             // the last byte received
    char emisorAjeno[LONGITUD_EMISOR + 1];   // talker of the last GGA not "GP", or ""
    bool algunaValida;             // a good sentence came in this connection
    Uint32 primeraValida;          // the first of them
    Uint32 ultimaValida;           // the last of them
    bool ggaVisto;                 // a GGA of any talker came in this connection
    bool gsvVisto;                 // a GSV came in this connection
    Uint32 primerGSV;              // the first of them
    Uint32 ultimoGSV;              // the last of them
    bool senalBuena;               // one of them had a satellite with SNR_BUENA or more
    bool avisado[NUM_AVISOS];      // hints given in this connection
};

static Visto visto;

void EmpiezaAvisos(Uint32 ahora, bool conVelocidad)
{
    visto = {};
    visto.apertura = ahora;
    visto.velocidadPuerto = conVelocidad;
    visto.caza = conVelocidad && ajustes.velocidad == VELOCIDAD_AUTO;
    ReiniciaEscaner();
}

// A good sentence came at tick `ahora`: the span of good sentences grows.
static void NotaValida(Uint32 ahora)
{
    visto.sinValida = false;
    if (!visto.algunaValida) {
        visto.algunaValida = true;
        visto.primeraValida = ahora;
    }
    visto.ultimaValida = ahora;
}

// A sentence with a good checksum has ended at tick `ahora`: notes when, and
// whether it is a GGA, and its talker when it is a GGA of two capitals not
// "GP" (one that every talker would read).
static void SentenciaValida(Uint32 ahora)
{
    NotaValida(ahora);
    if (!ValidaEsGGA())
        return;
    visto.ggaVisto = true;
    const char *cabecera = CabeceraValida();
    if (EsEmisor(cabecera + 1) && std::strncmp(cabecera + 1, "GP", LONGITUD_EMISOR) != 0) {
        std::memcpy(visto.emisorAjeno, cabecera + 1, LONGITUD_EMISOR);
        visto.emisorAjeno[LONGITUD_EMISOR] = '\0';
    }
}

Veredicto AvisosByte(char c, Uint32 ahora)
{
    // bytes after a pause are a new stretch: the hint wants 5 s of bytes
    if (visto.algunByte && Desde(visto.ultimoByte, ahora) > PAUSA_DATOS_MS)
        visto.sinValida = false;
    visto.algunByte = true;
    if (!visto.sinValida) {
        visto.sinValida = true;
        visto.primeroSinValida = ahora;
    }
    visto.ultimoByte = ahora;
    Veredicto veredicto = Escanea(c);
    if (veredicto == ESCANER_VALIDA)
        SentenciaValida(ahora);
    return veredicto;
}

// A line that may be a GSV: notes when, and whether it heard a satellite well.
static void NotaSenal(const char *linea, Uint32 ahora)
{
    int snr = SenalMaximaGSV(linea);
    if (snr < 0)
        return;
    if (!visto.gsvVisto) {
        visto.gsvVisto = true;
        visto.primerGSV = ahora;
    }
    visto.ultimoGSV = ahora;
    visto.senalBuena = visto.senalBuena || snr >= SNR_BUENA;
}

void AvisosLinea(const char *linea, Uint32 ahora)
{
    NotaSenal(linea, ahora);
    if (EsLineaGGA(linea)) {
        NotaValida(ahora);
        visto.ggaVisto = true;
    }
}

constexpr int LONGITUD_REMEDIO = 160 + RUTA_CONF_SIZE;   // what the hint says to do, terminator included

// The hint for bytes without a sentence that checks, into texto: on a
// source without a speed (a socket, a recording) what arrives is no NMEA (from
// gpsd://, no gpsd or no NMEA from it), which no speed mends; on a port,
// another speed, with the option and the line of the settings file `conf`
// that set it.
static void AvisoSinNMEA(char *texto, size_t tamano, const char *conf)
{
    char remedio[LONGITUD_REMEDIO];
    if (visto.velocidadPuerto)
        std::snprintf(remedio, sizeof remedio,
                      "probablemente el receptor emite a otra velocidad (el monitor lee a %d "
                      "baudios; pruebe --velocidad auto, o la línea «velocidad = auto» en %s)",
                      ajustes.velocidad, conf);
    else
        std::snprintf(remedio, sizeof remedio, "%s",
                      EsquemaDe(MODEMDEVICE) == ESQUEMA_GPSD ? "el servidor no es un gpsd o no envía NMEA"
                                              : "lo que llega no es NMEA");
    std::snprintf(texto, tamano,
                  "Aviso: llegan datos de %s pero ninguna sentencia NMEA válida en 5 s; %s. %s",
                  MODEMDEVICE, remedio, VEASE);
}

// Writes into `texto` the no-data hint: for a device that gpsd holds open,
// that gpsd takes its bytes and how to read them through it; when a gpsd
// runs whose descriptors this user may not see, the same as a likelihood,
// and the question of the plain hint after it.
static void SinDatos(char *texto, int tamano)
{
    const char *quien = nullptr;
    const char *siNo = "";
    switch (OcupanteDe(MODEMDEVICE)) {
    case OCUPANTE_GPSD:
        quien = "lo tiene abierto gpsd, que se lleva sus datos";
        break;
    case OCUPANTE_GPSD_PROBABLE:
        quien = "probablemente lo tiene abierto el gpsd que está en marcha y se lleva sus datos";
        siNo = " Si no, ¿está encendido el receptor y es este su dispositivo?";
        break;
    case OCUPANTE_NINGUNO: case OCUPANTE_MONITOR:
        break;
    }
    if (quien != nullptr) {
        std::snprintf(texto, tamano,
                      "Aviso: no llega ningún dato de %s desde hace 10 s: %s; pruebe orvela "
                      "gpsd:// para leerlo a través de gpsd.%s %s",
                      MODEMDEVICE, quien, siNo, VEASE);
        return;
    }
    std::snprintf(texto, tamano,
                  "Aviso: no llega ningún dato de %s desde hace 10 s. ¿Está encendido el "
                  "receptor y es este su dispositivo? %s",
                  MODEMDEVICE, VEASE);
}

// Prints hint `aviso` unless it was given in this connection already. The
// remedies name the option and the line of orvela.conf, for a start from the menu.
static void Avisa(Aviso aviso)
{
    if (visto.avisado[aviso])
        return;
    visto.avisado[aviso] = true;
    char texto[AVISO_SIZE];
    char conf[RUTA_CONF_SIZE];
    RutaConfiguracion(conf, sizeof conf, FICHERO_AJUSTES);
    switch (aviso) {
    case AVISO_SIN_DATOS:
        SinDatos(texto, sizeof texto);
        break;
    case AVISO_VELOCIDAD:
        AvisoSinNMEA(texto, sizeof texto, conf);
        break;
    case AVISO_EMISOR:
        std::snprintf(texto, sizeof texto,
                     "Aviso: llegan sentencias $%sGGA de %s pero ninguna $GPGGA en 10 s; el "
                     "monitor solo lee $GPGGA; pruebe --emisor todos, o la línea «emisor = "
                     "todos» en %s. %s",
                     visto.emisorAjeno, MODEMDEVICE, conf, VEASE);
        break;
    case AVISO_SIN_GGA:
        std::snprintf(texto, sizeof texto,
                     "Aviso: llegan sentencias NMEA válidas de %s pero ninguna GGA en 10 s; el "
                     "receptor no envía GGA, y hay que activarla en el propio receptor. %s",
                     MODEMDEVICE, VEASE);
        break;
    case AVISO_BAJO_TECHO:
        std::snprintf(texto, sizeof texto,
                     "Aviso: el receptor de %s no ve ningún satélite con buena señal en 60 s; "
                     "¿está bajo techo? Acérquelo a una ventana o use una antena exterior. %s",
                     MODEMDEVICE, VEASE);
        break;
    case NUM_AVISOS:
        return;
    }
    Comunica(texto);
}

void RevisaAvisos(Uint32 ahora, Uint32 ultimaGGA, bool conFijo)
{
    if (!visto.algunByte && Desde(visto.apertura, ahora) >= AVISO_SIN_DATOS_MS)
        Avisa(AVISO_SIN_DATOS);
    // with the speed hunted for, the hunt answers this one itself
    if (visto.sinValida && !visto.caza &&
        Desde(visto.primeroSinValida, visto.ultimoByte) >= AVISO_VELOCIDAD_MS)
        Avisa(AVISO_VELOCIDAD);
    // with every talker read, another talker's GGA is no cause
    if (!ajustes.todosEmisores && visto.emisorAjeno[0] != '\0' && Desde(ultimaGGA, ahora) >= AVISO_EMISOR_MS)
        Avisa(AVISO_EMISOR);
    if (visto.algunaValida && !visto.ggaVisto &&
        Desde(visto.primeraValida, visto.ultimaValida) >= AVISO_SIN_GGA_MS)
        Avisa(AVISO_SIN_GGA);
    // never while the lamp shows a fix
    if (visto.gsvVisto && !visto.senalBuena && !conFijo &&
        Desde(visto.primerGSV, visto.ultimoGSV) >= AVISO_BAJO_TECHO_MS)
        Avisa(AVISO_BAJO_TECHO);
}

void AvisaSinVelocidad(const char *ronda)
{
    ComunicaFormato("Aviso: llegan datos de %s pero ninguna de las velocidades probadas (%s "
                    "baudios) da sentencias NMEA válidas; el receptor emite quizá a otra "
                    "velocidad o no emite NMEA. El monitor sigue probando. %s",
                    MODEMDEVICE, ronda, VEASE);
}
