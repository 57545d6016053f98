// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes as a recording, each line read by the format
// readers (LeeRenglon, EmpiezaEpoca) and the whole replayed as a file://
// DEVICE (AbreReproduccion, LeeReproduccion) on a clock of the target's. The
// first byte chooses the options: bits 0-2 the ritmo, bit 3 bucle. Besides
// the sanitizers, it checks:
//   - each line read gives bytes inside it, a time that is a number, a speed
//     of none or within bounds, an epoch step within the gap bound;
//   - the replay hands on whole lines (without bucle, bytes of the file),
//     never waits longer between two than the gap bound allows (or the wire
//     of a #Serial speed, for the line before), skips no more in one call
//     than its limit and a line, and without bucle comes to its end.
#include "fuentes/formatos.h"
#include "fuentes/reproduce.h"
#include "salidas/notifica.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int LINEA_MAXIMA = 4096;       // the longest line the replay reads whole
constexpr int LIMITE_SALTOS = 16384;     // bytes of skipped lines one call may read
constexpr double RITMOS[] = {1, 0.1, 0.5, 2, 10, 33.3, 100, 1};
constexpr double BITS_BYTE = 10;

void Falla(const char *que)
{
    std::fprintf(stderr, "fuzz_reproduce: %s\n", que);
    std::abort();
}

// Reads each line of the recording as the replay does, and checks what the readers say of it.
void CompruebaLectores(const char *datos, size_t tam)
{
    EstadoFormatos formatos;
    EmpiezaFormatos(&formatos);
    EstadoEpoca epocas;
    EmpiezaEpocas(&epocas);
    for (size_t i = 0; i < tam;) {
        size_t resto = std::min(tam - i, size_t(LINEA_MAXIMA));
        const char *lf = static_cast<const char *>(std::memchr(datos + i, '\n', resto));
        int largo = lf != nullptr ? int(lf - (datos + i)) + 1 : int(resto);
        Renglon r = LeeRenglon(datos + i, largo, &formatos);
        if (r.inicio < 0 || r.largo < 0 || r.inicio + r.largo > largo)
            Falla("the bytes to hand on are not inside the line");
        if (std::isnan(r.instante) || (r.instante < 0 && r.instante != SIN_INSTANTE))
            Falla("a time that is no time");
        if (r.baudios != 0 && (r.baudios < BAUDIOS_MINIMO || r.baudios > BAUDIOS_MAXIMO))
            Falla("a speed out of bounds");
        if (r.clase == RENGLON_DATOS && EmpiezaEpoca(&epocas, datos + i + r.inicio, r.largo) &&
            !(epocas.paso > 0 && epocas.paso <= SALTO_MAXIMO_S))
            Falla("an epoch step past the gap bound");
        i += size_t(largo);
    }
}

// Replays the recording on the target's clock and checks the lines handed on.
void CompruebaReproduccion(const char *datos, size_t tam, double ritmo, bool bucle)
{
    int fd = memfd_create("grabacion", MFD_CLOEXEC);
    if (fd < 0 || write(fd, datos, tam) != ssize_t(tam))
        Falla("cannot write the recording");
    char dispositivo[96];
    std::snprintf(dispositivo, sizeof dispositivo, "file:///proc/self/fd/%d?ritmo=%g%s", fd, ritmo,
                  bucle ? "&bucle" : "");
    AbreReproduccion(dispositivo);
    close(fd);

    const double paso = 1000 / ritmo / 8;   // the clock's step, ms
    const double hueco = (SALTO_MAXIMO_S + EPOCA_S) * 1000 / ritmo;
    double ahora = 0, anterior = 0;          // now; when the line before was handed on
    double cable = 0;                        // the wire time of the line before, ms
    size_t entregas = 0, lineas = size_t(std::count(datos, datos + tam, '\n')) + 1;
    static char buffer[2 * LINEA_MAXIMA];
    for (;;) {
        int saltados = 0;
        ssize_t n = LeeReproduccion(buffer, sizeof buffer, ahora, LIMITE_SALTOS, &saltados);
        if (saltados > LIMITE_SALTOS + LINEA_MAXIMA + 1)
            Falla("one call skipped past its limit");
        if (n == 0)
            break;
        if (n < 0) {
            if (errno != EAGAIN)
                Falla("a read error on a file that reads");
            ahora += paso;
        } else {
            if (n > LINEA_MAXIMA + 2)
                Falla("more than a line handed on at once");
            std::string linea(buffer, size_t(n));
            if (!bucle) {
                std::string propia = linea;
                if (propia.size() >= 2 && propia.compare(propia.size() - 2, 2, "\r\n") == 0 &&
                    std::search(datos, datos + tam, propia.begin(), propia.end()) == datos + tam)
                    propia.resize(propia.size() - 2);   // the CR LF a format held without
                if (std::search(datos, datos + tam, propia.begin(), propia.end()) == datos + tam)
                    Falla("bytes handed on that the recording does not hold");
            }
            cable = double(n) * BITS_BYTE * 1000 / BAUDIOS_MINIMO / ritmo;
            anterior = ahora;
            ++entregas;
            if (bucle && entregas > 2 * lineas + 2)
                break;
        }
        if (ahora - anterior > std::max(hueco, cable) + 2 * paso)
            Falla("the replay stalled past the gap bound");
    }
    CierraReproduccion();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // the gap's message goes to standard error only: no bus, no notifier
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
    EmpiezaNotificaciones();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *entrada, size_t tam)
{
    if (tam == 0)
        return 0;
    double ritmo = RITMOS[entrada[0] & 7];
    bool bucle = (entrada[0] & 8) != 0;
    const char *datos = reinterpret_cast<const char *>(entrada + 1);
    CompruebaLectores(datos, tam - 1);
    CompruebaReproduccion(datos, tam - 1, ritmo, bucle);
    return 0;
}
