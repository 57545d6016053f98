// SPDX-License-Identifier: MIT
// Appended files that a full disk must not cut: opened by the position log
// (registro) and the recorder (graba), which write into the stream and hand
// it here to be written out; what is said goes through the notifications
// room, on standard error and, started from the menu, the desktop too.
// A link that another user made in a shared folder is not followed where
// the caller asks so: the link's owner is read from the link itself (an
// O_PATH descriptor of it), so that it cannot be swapped meanwhile.
#include "salidas/salida.h"

#include "salidas/notifica.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr int ENLACES_SEGUIDOS_MAX = 40;   // links followed in a row, as the kernel does
static const char ENLACE_AJENO[] = "es un enlace de otro usuario; no se escribe a través de él";
static const char NO_REGULAR[] = "no es un fichero regular";

// Puts into `camino` (PATH_MAX bytes) where the link at `camino` points,
// `destino`, as a path: a relative one is taken from the link's folder.
// Returns false (errno ENAMETOOLONG) when it does not fit.
static bool SigueEnlace(char *camino, const char *destino)
{
    char nuevo[PATH_MAX];
    const char *barra = std::strrchr(camino, '/');
    int carpeta = destino[0] == '/' || barra == nullptr ? 0 : int(barra - camino) + 1;
    int n = std::snprintf(nuevo, sizeof nuevo, "%.*s%s", carpeta, camino, destino);
    if (n < 0 || n >= int(sizeof nuevo)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(camino, nuevo, size_t(n) + 1);
    return true;
}

// Opens `ruta` as open(2) does, following a link in its last component only
// when it belongs to the user. Returns the descriptor, or -1 with errno set
// and *ajeno true when what stopped it was a link of another user.
static int AbreSinEnlaceAjeno(const char *ruta, int flags, mode_t modo, bool *ajeno)
{
    char camino[PATH_MAX];
    if (std::snprintf(camino, sizeof camino, "%s", ruta) >= int(sizeof camino)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int saltos = 0; saltos < ENLACES_SEGUIDOS_MAX; ++saltos) {
        int fd = open(camino, flags | O_NOFOLLOW, modo);
        if (fd >= 0 || errno != ELOOP)
            return fd;
        int enlace = open(camino, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (enlace < 0)
            return -1;
        struct stat st;
        char destino[PATH_MAX];
        bool esEnlace = fstat(enlace, &st) == 0 && S_ISLNK(st.st_mode);
        *ajeno = esEnlace && st.st_uid != geteuid();
        ssize_t n = esEnlace && !*ajeno ? readlinkat(enlace, "", destino, sizeof destino) : 0;
        int error = errno;
        close(enlace);
        if (*ajeno || n < 0 || n == ssize_t(sizeof destino)) {
            errno = *ajeno ? EACCES : n < 0 ? error : ENAMETOOLONG;
            return -1;
        }
        if (!esEnlace)
            continue;   // the link has gone meanwhile: the path is opened again
        destino[n] = '\0';
        if (!SigueEnlace(camino, destino))
            return -1;
    }
    errno = ELOOP;
    return -1;
}

const char *AbreSalida(Salida *s, const char *ruta, mode_t modo, Enlaces enlaces)
{
    s->f = nullptr;
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool ajeno = false;
    int fd = enlaces == ENLACES_PROPIOS ? AbreSinEnlaceAjeno(ruta, flags, modo, &ajeno)
                                        : open(ruta, flags, modo);
    if (fd < 0)
        return ajeno ? ENLACE_AJENO : errno == ENXIO ? NO_REGULAR : std::strerror(errno);   // ENXIO: a FIFO
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        s->f = fdopen(fd, "a");
    if (s->f == nullptr) {
        int error = regular ? errno : ENXIO;
        close(fd);
        errno = error;
        return regular ? std::strerror(error) : NO_REGULAR;
    }
    lseek(fd, 0, SEEK_END);   // where this program's writes end, until it writes
    s->entero = s->tamano = st.st_size;
    s->entregados = 0;
    s->fallando = false;
    return nullptr;
}

bool TomaCerrojo(int fd)
{
    return flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// True when the file holds nothing of another program's since this one's
// last write that went through: it ends where this program's last write
// ended, and has grown by no more than was put into the stream since.
static bool SoloPropio(const Salida *s, int fd)
{
    struct stat st;
    off_t fin = lseek(fd, 0, SEEK_CUR);
    if (fin < 0 || fstat(fd, &st) != 0)
        return true;   // no file to tell by: cut back, as the cut itself will say
    return st.st_size == fin && st.st_size - s->tamano <= s->entregados;
}

bool VuelcaSalida(Salida *s, long sinLinea)
{
    int fd = fileno(s->f);
    struct stat st;
    if (std::fflush(s->f) == 0 && !std::ferror(s->f)) {
        if (fstat(fd, &st) == 0) {
            s->tamano = st.st_size;
            s->entero = st.st_size - sinLinea;
        }
        s->entregados = 0;
        if (s->fallando)
            ComunicaFormato("Se vuelve a escribir en %s; %s perdidos: %lu", s->nombre,
                            s->perdidosQue, s->perdidos);
        s->fallando = false;
        return true;
    }
    int causa = errno;
    std::clearerr(s->f);
    __fpurge(s->f);
    bool propio = SoloPropio(s, fd);
    int recorte = !propio || ftruncate(fd, s->entero) == 0 ? 0 : errno;
    if (!propio && fstat(fd, &st) == 0)
        s->entero = st.st_size;   // another program's end: this one's next line starts after it
    s->tamano = s->entero;
    s->entregados = 0;
    if (!s->fallando) {
        ComunicaFormato("No se puede escribir en %s: %s", s->nombre, std::strerror(causa));
        if (!propio)
            ComunicaFormato("No se recorta %s: otro programa ha escrito en él", s->nombre);
        else if (recorte != 0)
            ComunicaFormato("No se puede recortar %s: %s", s->nombre, std::strerror(recorte));
        s->perdidos = 0;
    }
    s->fallando = true;
    return false;
}
