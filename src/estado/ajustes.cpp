// SPDX-License-Identifier: MIT
// The receiver's settings. main calls LeeAjustes once, before the port is
// opened; the port, the speed hunt, the GGA handler, the connection's
// silence timer, the hints, the recorder and the main page's painter read
// the struct defined here. The hints and the port's failure notice name the
// launcher's files by RutaConfiguracion.
#include "estado/ajustes.h"

#include "estado/velocidades.h"
#include "salidas/notifica.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

Ajustes ajustes;

extern char **environ;

static const char VALOR_AUTO[] = "auto";
static const char VALOR_TODOS[] = "todos";
static const char VALOR_GP[] = "GP";
static const char VALOR_PAUSA[] = "pausa";
static const char VALOR_EVENTOS[] = "eventos";
static const char VALOR_TODO[] = "todo";
static const char VALOR_CAMBIOS[] = "cambios";
constexpr int LONGITUD_PREFIJO_GP = 3;     // "$GP": only so much is compared of the talker
constexpr int LONGITUD_MENSAJE = 200;
static_assert(EsVelocidad(VELOCIDAD_DEFECTO), "the default speed is one the port may be set to");

// The speed named by `texto` (baud or VELOCIDAD_AUTO), or -1 when it names none.
static int VelocidadDe(const char *texto)
{
    if (std::strcmp(texto, VALOR_AUTO) == 0)
        return VELOCIDAD_AUTO;
    for (const VelocidadSerie &v : VELOCIDADES) {
        char cifras[8];
        std::snprintf(cifras, sizeof cifras, "%d", v.baudios);
        if (std::strcmp(texto, cifras) == 0)
            return v.baudios;
    }
    return -1;
}

// Writes the valid values of ORVELA_VELOCIDAD into texto (`tamano` bytes):
// the speeds, then "auto", a space between each two.
static void EscribeValidas(char *texto, int tamano)
{
    int escrito = 0;
    for (const VelocidadSerie &v : VELOCIDADES)
        if (escrito < tamano)
            escrito += std::snprintf(texto + escrito, tamano - escrito, "%d ", v.baudios);
    if (escrito < tamano)
        std::snprintf(texto + escrito, tamano - escrito, "%s", VALOR_AUTO);
}

bool FijaAjustes(const char *velocidad, const char *emisor, char *mensaje, int tamano)
{
    int v = velocidad ? VelocidadDe(velocidad) : VELOCIDAD_DEFECTO;
    if (v < 0) {
        char validas[LONGITUD_MENSAJE];
        EscribeValidas(validas, sizeof validas);
        std::snprintf(mensaje, tamano, "ORVELA_VELOCIDAD no válida: «%s»; valores válidos: %s",
                      velocidad, validas);
        return false;
    }
    bool todos = emisor && std::strcmp(emisor, VALOR_TODOS) == 0;
    if (emisor && !todos && std::strcmp(emisor, VALOR_GP) != 0) {
        std::snprintf(mensaje, tamano, "ORVELA_EMISOR no válido: «%s»; valores válidos: GP todos",
                      emisor);
        return false;
    }
    ajustes.velocidad = v;
    ajustes.todosEmisores = todos;
    return true;
}

// The program's own settings, which the launcher sets: with none of them the
// program runs as it always did. A new setting gets its row here.
static const char *const AJUSTES[] = {
    "ORVELA_VELOCIDAD",        // the port's speed, or auto
    "ORVELA_EMISOR",           // the talkers read: GP or todos
    "ORVELA_GRABA",            // the file that records what the receiver sends
    "ORVELA_ESPERA",           // the loop's wait: pausa or eventos
    "ORVELA_PRESENTA",         // what a present sends: todo or cambios
    "ORVELA_DISPOSITIVO_DE",   // where the launcher took the DEVICE from
};

// True when some setting of the program is set.
static bool HayAjustes()
{
    for (const char *nombre : AJUSTES)
        if (std::getenv(nombre) != nullptr)
            return true;
    return false;
}

// Reads the two-valued setting `nombre` of text `texto` (nullptr: unset,
// the first value) into *elegido: true for `segundo`. Returns false, with the
// message, when it is neither.
static bool FijaDosValores(const char *nombre, const char *texto, const char *primero,
                           const char *segundo, bool *elegido, char *mensaje, int tamano)
{
    if (texto == nullptr || std::strcmp(texto, primero) == 0) {
        *elegido = false;
        return true;
    }
    if (std::strcmp(texto, segundo) == 0) {
        *elegido = true;
        return true;
    }
    std::snprintf(mensaje, tamano, "%s no válido: «%s»; valores válidos: %s %s", nombre, texto,
                  primero, segundo);
    return false;
}

bool FijaAjustesVentana(const char *espera, const char *presenta, char *mensaje, int tamano)
{
    bool eventos, cambios;
    if (!FijaDosValores("ORVELA_ESPERA", espera, VALOR_PAUSA, VALOR_EVENTOS, &eventos, mensaje,
                        tamano) ||
        !FijaDosValores("ORVELA_PRESENTA", presenta, VALOR_TODO, VALOR_CAMBIOS, &cambios, mensaje,
                        tamano))
        return false;
    ajustes.esperaEventos = eventos;
    ajustes.presentaCambios = cambios;
    return true;
}

void LeeAjustes()
{
    ajustes.conAjustes = HayAjustes();
    const char *graba = std::getenv("ORVELA_GRABA");
    ajustes.rutaGrabacion = graba != nullptr && *graba != '\0' ? graba : nullptr;
    char mensaje[LONGITUD_MENSAJE];
    if (FijaAjustes(std::getenv("ORVELA_VELOCIDAD"), std::getenv("ORVELA_EMISOR"), mensaje,
                    sizeof mensaje) &&
        FijaAjustesVentana(std::getenv("ORVELA_ESPERA"), std::getenv("ORVELA_PRESENTA"), mensaje,
                           sizeof mensaje))
        return;
    Comunica(mensaje);
    std::exit(-1);
}

static bool Mayuscula(char c) { return c >= 'A' && c <= 'Z'; }

bool EsEmisor(const char *emisor) { return Mayuscula(emisor[0]) && Mayuscula(emisor[1]); }

bool EsEmisorLeido(const char *linea)
{
    if (!ajustes.todosEmisores)
        return std::strncmp(linea, "$GP", LONGITUD_PREFIJO_GP) == 0;
    return linea[0] == '$' && EsEmisor(linea + 1);
}

bool EsLineaGGA(const char *linea)
{
    return EsEmisorLeido(linea) && linea[3] == 'G' && linea[4] == 'G';
}

void RutaConfiguracion(char *ruta, int tamano, const char *fichero)
{
    const char *base = std::getenv("XDG_CONFIG_HOME");
    if (base == nullptr || base[0] != '/')
        base = "~/.config";
    std::snprintf(ruta, tamano, "%s/orvela/%s", base, fichero);
}
