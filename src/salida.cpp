// SPDX-License-Identifier: MIT
// Appended files that a full disk must not cut: opened by the position log
// (registro) and the recorder (graba), which write into the stream and hand
// it here to be written out; what is said goes through the notifications
// room, on standard error and, started from the menu, the desktop too.
#include "salida.h"

#include "notifica.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

bool AbreSalida(Salida *s, const char *ruta, mode_t modo)
{
    s->f = nullptr;
    int fd = open(ruta, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, modo);
    if (fd < 0)
        return false;
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
        s->f = fdopen(fd, "a");
    if (s->f == nullptr) {
        int error = regular ? errno : ENXIO;
        close(fd);
        errno = error;
        return false;
    }
    s->entero = st.st_size;
    s->fallando = false;
    return true;
}

bool VuelcaSalida(Salida *s, long sinLinea)
{
    int fd = fileno(s->f);
    if (std::fflush(s->f) == 0 && !std::ferror(s->f)) {
        struct stat st;
        if (fstat(fd, &st) == 0)
            s->entero = st.st_size - sinLinea;
        if (s->fallando)
            ComunicaFormato("Se vuelve a escribir en %s; %s perdidos: %lu", s->nombre,
                            s->perdidosQue, s->perdidos);
        s->fallando = false;
        return true;
    }
    int causa = errno;
    std::clearerr(s->f);
    __fpurge(s->f);
    int recorte = ftruncate(fd, s->entero) == 0 ? 0 : errno;
    if (!s->fallando) {
        ComunicaFormato("No se puede escribir en %s: %s", s->nombre, std::strerror(causa));
        if (recorte != 0)
            ComunicaFormato("No se puede recortar %s: %s", s->nombre, std::strerror(recorte));
        s->perdidos = 0;
    }
    s->fallando = true;
    return false;
}
