// SPDX-License-Identifier: MIT
// The explanation of a serial device that cannot be opened, for the desktop
// notification of a start-up failure: the reason in Spanish (for a busy
// device, the monitor or gpsd that holds it), where the device is set (the
// file the launcher reads it from), for a device the user may not open the
// group that may and the command that admits them (or, when no group may,
// the udev rule that makes one), and the serial devices present
// (persistent names under serial/by-id with what each points at, then the
// USB, ACM and Bluetooth ports). The folder that stands for /dev can be set
// in ORVELA_DEV. And the one way a source that cannot be opened ends the
// process (FallaApertura), which the serial port, the network sources and
// the replay all call.
#include "fuentes/dispositivos.h"

#include "estado/ajustes.h"
#include "fuentes/ocupantes.h"
#include "salidas/notifica.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glob.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr int RUTA_SIZE = 512;   // longest device path handled
constexpr int NOMBRE_USUARIO_SIZE = 256;   // a user's name, terminator included

// Serial device patterns, below the folder that stands for /dev.
static const char *const PATRONES[] = {"serial/by-id/*", "ttyUSB*", "ttyACM*", "rfcomm*"};

// Appends a formatted text to texto (of size tam), cut at its end.
static void Agrega(char *texto, std::size_t tam, const char *formato, ...)
{
    std::size_t largo = std::strlen(texto);
    if (largo + 1 >= tam)
        return;
    va_list args;
    va_start(args, formato);
    std::vsnprintf(texto + largo, tam - largo, formato, args);
    va_end(args);
}

// The reason `dispositivo` did not open for errno value `error`, in Spanish.
static const char *Motivo(const char *dispositivo, int error)
{
    const char *quien = nullptr;
    switch (error) {
    case ENOENT: case ENODEV: case ENXIO: return "no existe ese dispositivo";
    case EACCES: case EPERM: return "permiso denegado";
    case EBUSY:
        quien = DiceOcupante(OcupanteDe(dispositivo));
        return quien ? quien : "está ocupado por otro programa";
    default: return std::strerror(error);
    }
}

constexpr mode_t LEE_Y_ESCRIBE_GRUPO = S_IRGRP | S_IWGRP;   // what opening a port asks of a group
constexpr gid_t GRUPO_ROOT = 0;

// The group that may open a device of owner, group and mode `st`, to join:
// its own when it may read and write it and is not root's; nullptr when none.
static const char *GrupoQueAbre(const struct stat &st)
{
    if ((st.st_mode & LEE_Y_ESCRIBE_GRUPO) != LEE_Y_ESCRIBE_GRUPO || st.st_gid == GRUPO_ROOT)
        return nullptr;
    const group *g = getgrgid(st.st_gid);
    return g ? g->gr_name : nullptr;
}

void ExplicaPermiso(char *texto, std::size_t tam, const char *usuario, const struct stat &st)
{
    if (const char *grupo = GrupoQueAbre(st)) {
        Agrega(texto, tam, "\nPertenece al grupo %s: entre en él con «sudo adduser %s %s» "
               "y vuelva a iniciar la sesión.", grupo, usuario, grupo);
        return;
    }
    const passwd *p = getpwuid(st.st_uid);
    if (st.st_uid == 0)
        Agrega(texto, tam, "\nSolo root puede abrirlo");
    else if (p != nullptr)
        Agrega(texto, tam, "\nSolo su dueño, %s, o root pueden abrirlo", p->pw_name);
    else
        Agrega(texto, tam, "\nSolo su dueño (uid %u) o root pueden abrirlo",
               static_cast<unsigned>(st.st_uid));
    Agrega(texto, tam, ": ningún grupo al que unirse puede leerlo y escribir en él. Una regla "
           "de udev puede dárselo al grupo %s, que suele tener los puertos serie "
           "(GROUP=\"%s\", MODE=\"0660\"); entre luego en él con «sudo adduser %s %s» y "
           "vuelva a iniciar la sesión.", GRUPO_SERIE, GRUPO_SERIE, usuario, GRUPO_SERIE);
}

// For a device the user may not open: who may, and how to be one of them.
static void ExplicaPermisoDe(char *texto, std::size_t tam, const char *dispositivo)
{
    struct stat st;
    if (stat(dispositivo, &st) != 0)
        return;
    // a copy: the owner's look-up reuses the system's entry
    char usuario[NOMBRE_USUARIO_SIZE];
    const passwd *p = getpwuid(getuid());
    std::snprintf(usuario, sizeof usuario, "%s", p ? p->pw_name : "USUARIO");
    ExplicaPermiso(texto, tam, usuario, st);
}

// Appends the serial devices present under `raiz`, one a line; "ninguno" when none.
static void ListaDispositivos(char *texto, std::size_t tam, const char *raiz)
{
    int vistos = 0;
    for (const char *patron : PATRONES) {
        char ruta[RUTA_SIZE];
        std::snprintf(ruta, sizeof ruta, "%s/%s", raiz, patron);
        glob_t g;
        if (glob(ruta, 0, nullptr, &g) != 0)
            continue;
        for (std::size_t i = 0; i < g.gl_pathc && vistos < MAX_DISPOSITIVOS; i++, vistos++) {
            char destino[RUTA_SIZE];
            ssize_t n = readlink(g.gl_pathv[i], destino, sizeof destino - 1);
            if (n > 0) {
                destino[n] = '\0';
                Agrega(texto, tam, "\n  %s -> %s", g.gl_pathv[i], destino);
            } else {
                Agrega(texto, tam, "\n  %s", g.gl_pathv[i]);
            }
        }
        globfree(&g);
    }
    if (vistos == 0)
        Agrega(texto, tam, " ninguno");
}

// Appends where the device is set: orvela.conf's "dispositivo" line, which
// the launcher reads first; the old one-line file only when the device was
// read from it (ORVELA_DISPOSITIVO_DE names it).
static void ExplicaAjuste(char *texto, std::size_t tam)
{
    char conf[RUTA_SIZE];
    RutaConfiguracion(conf, sizeof conf, FICHERO_AJUSTES);
    const char *leido = std::getenv("ORVELA_DISPOSITIVO_DE");
    const char *barra = leido ? std::strrchr(leido, '/') : nullptr;
    if (barra && std::strcmp(barra + 1, FICHERO_DISPOSITIVO) == 0) {
        char viejo[RUTA_SIZE];
        RutaConfiguracion(viejo, sizeof viejo, FICHERO_DISPOSITIVO);
        Agrega(texto, tam, "\nEl dispositivo se leyó de la primera línea de %s: corríjala, "
               "o indique su dispositivo en %s con la línea «dispositivo = …», que manda "
               "sobre ella, o como argumento: orvela DISPOSITIVO.", viejo, conf);
        return;
    }
    Agrega(texto, tam, "\nIndique su dispositivo en %s con la línea «dispositivo = …» "
           "o como argumento: orvela DISPOSITIVO.", conf);
}

void ExplicaFalloPuerto(char *texto, std::size_t tam, const char *dispositivo, int error)
{
    if (tam == 0)
        return;
    texto[0] = '\0';
    Agrega(texto, tam, "No se puede abrir el receptor %s: %s.", dispositivo,
           Motivo(dispositivo, error));
    if (error == EACCES || error == EPERM)
        ExplicaPermisoDe(texto, tam, dispositivo);
    ExplicaAjuste(texto, tam);
    const char *raiz = std::getenv("ORVELA_DEV");
    Agrega(texto, tam, "\nDispositivos serie presentes:");
    ListaDispositivos(texto, tam, raiz ? raiz : "/dev");
}

int TextoNoSeAbre(char *texto, int tam, const char *dispositivo, int error)
{
    if (tam <= 0)
        return 0;
    int largo = std::snprintf(texto, size_t(tam), "No se puede abrir %s: %s", dispositivo, std::strerror(error));
    return largo < 0 ? 0 : largo < tam ? largo : tam - 1;
}

void FallaApertura(const char *motivo, const char *aviso)
{
    std::puts("Error puerto de comunicaciones");
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", motivo);
    Notifica(aviso);
    std::exit(-1);
}

void NoSeAbre(const char *dispositivo, int error)
{
    char motivo[AVISO_SIZE];
    TextoNoSeAbre(motivo, sizeof motivo, dispositivo, error);
    FallaApertura(motivo, motivo);
}
