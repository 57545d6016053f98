// Position log. init opens it and writes the header, the main loop asks
// TimeLeft once a turn and raises almacen at each mark, the GGA handler
// writes a record in two halves while almacen is set, and the shutdown
// closes the file. Each record is flushed as soon as it is complete, so a
// run that is killed or loses power keeps every record it has printed.
#include "registro.h"

#include "campos.h"

FILE *ficheroGPS = nullptr;
time_t fecha;
struct tm *tiempofecha;
unsigned char almacen = 0;

void EscribeCabecera(FILE *f, time_t t)
{
    std::fprintf(f, "\nFECHA %s\n", std::asctime(std::gmtime(&t)));
}

void AbreRegistro()
{
    ficheroGPS = std::fopen(REGISTRO, "a");
    if (ficheroGPS == nullptr)
        std::puts("****Error registro salida****");
    fecha = std::time(nullptr);
    tiempofecha = std::gmtime(&fecha);
    if (ficheroGPS != nullptr) {
        EscribeCabecera(ficheroGPS, fecha);
        std::fflush(ficheroGPS);
    }
}

Uint32 TimeLeftDesde(Uint32 now, Uint32 &next_time)
{
    if (next_time > now)
        return next_time - now;
    next_time = now + TICK_INTERVAL;
    return 0;
}

Uint32 TimeLeft()
{
    static Uint32 next_time = 0;
    return TimeLeftDesde(SDL_GetTicks(), next_time);
}

void RegistraHora()
{
    if (almacen && ficheroGPS != nullptr)
        std::fprintf(ficheroGPS, "%s  ", VARI);
}

void RegistraCoordenadas()
{
    if (!almacen)
        return;
    if (ficheroGPS != nullptr) {
        std::fprintf(ficheroGPS, "%s\n", VARI);
        std::fflush(ficheroGPS);
    }
    almacen = 0;
    std::puts(VARI);
}

void CierraRegistro()
{
    if (ficheroGPS != nullptr) {
        std::fclose(ficheroGPS);
        ficheroGPS = nullptr;
    }
}
