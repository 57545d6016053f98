// SPDX-License-Identifier: MIT
// Fuzz target of orvela-gpx's log reader: arbitrary bytes read as a log,
// line by line, through SiguienteLinea and LeeLinea. Besides the sanitizers,
// every point is checked: its degrees are decimal text within range with 7
// to 15 decimals, its ISO time is well formed, and within a run its time
// never goes back nor runs ahead of one day a point. A log without CRs is
// read once more with CR LF line ends, and must give the same lines.
#include "lector.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Falla(const char *que)
{
    std::fprintf(stderr, "fuzz_gpx: %s\n", que);
    std::abort();
}

// "-ddd.ddddddd": an optional minus, digits, a point, 7 to 15 decimals, at most `limite` degrees.
void CompruebaGrados(const char *texto, double limite)
{
    if (std::memchr(texto, '\0', GRADOS_SIZE) == nullptr)
        Falla("degrees not terminated");
    char *fin;
    double v = std::strtod(texto, &fin);
    const char *punto = std::strchr(texto, '.');
    size_t decimales = punto == nullptr ? 0 : std::strlen(punto + 1);
    if (*fin != '\0' || punto == nullptr || decimales < 7 || decimales > 15)
        Falla("degrees badly written");
    if (v < -limite || v > limite)
        Falla("degrees out of range");
}

void CompruebaFecha(int64_t t)
{
    char iso[FECHA_ISO_SIZE];
    TextoFechaIso(t, iso, sizeof iso);
    size_t n = std::strlen(iso);
    if (n < 20 || iso[n - 10] != 'T' || iso[n - 1] != 'Z')
        Falla("ISO time badly written");
}

// Reads the log and returns what it gave, one event a line, checking every point.
std::string Lee(const std::string &log)
{
    std::string eventos;
    if (log.empty())
        return eventos;
    FILE *f = fmemopen(const_cast<char *>(log.data()), log.size(), "r");
    if (f == nullptr)
        Falla("fmemopen");
    Lector l;
    IniciaLector(l);
    LineaRegistro r;
    Punto p;
    int64_t anterior = 0;
    long long puntosTraza = 0;
    while (SiguienteLinea(f, r)) {
        TipoLinea tipo = LeeLinea(l, r, p);
        eventos += std::to_string(tipo);
        if (tipo == LINEA_CABECERA)
            puntosTraza = 0;
        if (tipo == LINEA_PUNTO) {
            CompruebaGrados(p.lat, 90);
            CompruebaGrados(p.lon, 180);
            CompruebaFecha(p.tiempo);
            if (puntosTraza > 0 && p.tiempo < anterior)
                Falla("time went back within a run");
            if (p.tiempo - l.inicio > (puntosTraza + 1) * SEGUNDOS_DIA || l.inicio - p.tiempo > SEGUNDOS_DIA)
                Falla("point too far from its header");
            anterior = p.tiempo;
            puntosTraza++;
            eventos += std::string(" ") + p.lat + " " + p.lon + " " + std::to_string(p.tiempo);
        }
        eventos += "\n";
    }
    std::fclose(f);
    return eventos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *datos, size_t tam)
{
    std::string log(reinterpret_cast<const char *>(datos), tam);
    std::string eventos = Lee(log);
    if (log.find('\r') == std::string::npos) {
        std::string conCr;
        for (char c : log)
            conCr += c == '\n' ? std::string("\r\n") : std::string(1, c);
        if (Lee(conCr) != eventos)
            Falla("CR LF line ends read otherwise than LF");
    }
    return 0;
}
