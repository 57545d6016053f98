// SPDX-License-Identifier: MIT
// The holders of a device, found as the system shows them: every process's
// open descriptors are links under /proc/PID/fd, and its command name is
// /proc/PID/comm. The port's failure notices and the hints ask; nothing here
// is kept between calls.
#include "ocupantes.h"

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

// Whether process folder `proceso` has a descriptor open on the device `objetivo`.
static bool TieneAbierto(const char *proceso, const struct stat &objetivo)
{
    char ruta[RUTA_PROC_SIZE];
    std::snprintf(ruta, sizeof ruta, "%s/fd", proceso);
    DIR *d = opendir(ruta);
    if (d == nullptr)
        return false;
    bool visto = false;
    while (const dirent *e = readdir(d)) {
        struct stat st;
        std::snprintf(ruta, sizeof ruta, "%s/fd/%s", proceso, e->d_name);
        if (EsPid(e->d_name) && stat(ruta, &st) == 0 && S_ISCHR(st.st_mode) &&
            st.st_rdev == objetivo.st_rdev) {
            visto = true;
            break;
        }
    }
    closedir(d);
    return visto;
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
    while (const dirent *e = readdir(d)) {
        if (!EsPid(e->d_name) || std::strcmp(e->d_name, propio) == 0)
            continue;
        char proceso[PROCESO_SIZE];
        int largo = std::snprintf(proceso, sizeof proceso, "%s/%s", PROC, e->d_name);
        if (largo < 0 || largo >= PROCESO_SIZE)
            continue;
        Ocupante o = Programa(proceso);
        if (o != OCUPANTE_NINGUNO && (hallado == OCUPANTE_NINGUNO || o < hallado) &&
            TieneAbierto(proceso, objetivo))
            hallado = o;
    }
    closedir(d);
    return hallado;
}
