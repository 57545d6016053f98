// SPDX-License-Identifier: MIT
// The holders of a device, found as the system shows them: every process's
// open descriptors are links under /proc/PID/fd, and its command name is
// /proc/PID/comm, which anyone may read, while the descriptors of another
// user's process are hidden. The port's failure notices and the hints ask;
// nothing here is kept between calls.
#include "fuentes/ocupantes.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr int PROCESO_SIZE = 32;                        // /proc/PID
constexpr int RUTA_PROC_SIZE = PROCESO_SIZE + NAME_MAX + 8;   // /proc/PID/fd/N, /proc/PID/comm
constexpr int NOMBRE_SIZE = 32;       // a command name (the kernel keeps 15 bytes)
static const char PROC[] = "/proc";

// The command names of the programs asked about; Ocupante's order says which
// one is told when both hold the device.
static const struct {
    const char *nombre;
    Ocupante ocupante;
} CONOCIDOS[] = {
    {"orvela", OCUPANTE_MONITOR},
    {"gpsd", OCUPANTE_GPSD},
};

// Whether `nombre` is all digits: a process's folder under /proc.
static bool EsPid(const char *nombre)
{
    if (*nombre == '\0')
        return false;
    for (; *nombre; nombre++)
        if (*nombre < '0' || *nombre > '9')
            return false;
    return true;
}

// What a process's descriptors show of a device: held, not held, or hidden
// from this user.
enum Vista { VISTA_NO, VISTA_SI, VISTA_OCULTA };

// What the descriptors of process folder `proceso` show of the device `objetivo`.
static Vista TieneAbierto(const char *proceso, const struct stat &objetivo)
{
    char ruta[RUTA_PROC_SIZE];
    std::snprintf(ruta, sizeof ruta, "%s/fd", proceso);
    DIR *d = opendir(ruta);
    if (d == nullptr)
        return errno == EACCES || errno == EPERM ? VISTA_OCULTA : VISTA_NO;
    Vista vista = VISTA_NO;
    while (const dirent *e = readdir(d)) {
        struct stat st;
        std::snprintf(ruta, sizeof ruta, "%s/fd/%s", proceso, e->d_name);
        if (EsPid(e->d_name) && stat(ruta, &st) == 0 && S_ISCHR(st.st_mode) &&
            st.st_rdev == objetivo.st_rdev) {
            vista = VISTA_SI;
            break;
        }
    }
    closedir(d);
    return vista;
}

// The known program that process folder `proceso` runs, or OCUPANTE_NINGUNO.
static Ocupante Programa(const char *proceso)
{
    char ruta[RUTA_PROC_SIZE];
    std::snprintf(ruta, sizeof ruta, "%s/comm", proceso);
    FILE *f = std::fopen(ruta, "r");
    if (f == nullptr)
        return OCUPANTE_NINGUNO;
    char nombre[NOMBRE_SIZE] = "";
    bool leido = std::fgets(nombre, sizeof nombre, f) != nullptr;
    std::fclose(f);
    nombre[std::strcspn(nombre, "\n")] = '\0';
    for (const auto &c : CONOCIDOS)
        if (leido && std::strcmp(nombre, c.nombre) == 0)
            return c.ocupante;
    return OCUPANTE_NINGUNO;
}

const char *DiceOcupante(Ocupante ocupante)
{
    switch (ocupante) {
    case OCUPANTE_MONITOR: return "ya lo lee otro Monitor de GPS";
    case OCUPANTE_GPSD: return "lo tiene abierto gpsd; pruebe orvela gpsd://";
    case OCUPANTE_GPSD_PROBABLE:
        return "probablemente lo tiene abierto el gpsd que está en marcha; pruebe orvela gpsd://";
    case OCUPANTE_NINGUNO: break;
    }
    return nullptr;
}

Ocupante OcupanteDe(const char *ruta)
{
    struct stat objetivo;
    if (stat(ruta, &objetivo) != 0 || !S_ISCHR(objetivo.st_mode))
        return OCUPANTE_NINGUNO;
    DIR *d = opendir(PROC);
    if (d == nullptr)
        return OCUPANTE_NINGUNO;
    char propio[NOMBRE_SIZE];
    std::snprintf(propio, sizeof propio, "%d", static_cast<int>(getpid()));
    Ocupante hallado = OCUPANTE_NINGUNO;
    bool gpsdOculto = false;   // a gpsd runs whose descriptors are hidden
    while (const dirent *e = readdir(d)) {
        if (!EsPid(e->d_name) || std::strcmp(e->d_name, propio) == 0)
            continue;
        char proceso[PROCESO_SIZE];
        int largo = std::snprintf(proceso, sizeof proceso, "%s/%s", PROC, e->d_name);
        if (largo < 0 || largo >= PROCESO_SIZE)
            continue;
        Ocupante o = Programa(proceso);
        if (o == OCUPANTE_NINGUNO || (hallado != OCUPANTE_NINGUNO && o >= hallado))
            continue;
        Vista vista = TieneAbierto(proceso, objetivo);
        if (vista == VISTA_SI)
            hallado = o;
        gpsdOculto = gpsdOculto || (vista == VISTA_OCULTA && o == OCUPANTE_GPSD);
    }
    closedir(d);
    return hallado == OCUPANTE_NINGUNO && gpsdOculto ? OCUPANTE_GPSD_PROBABLE : hallado;
}
