// SPDX-License-Identifier: MIT
// Position log. init opens it and writes the header, the main loop asks
// TimeLeft once a turn and raises almacen at each mark, the GGA handler
// writes a record in two halves while almacen is set, and the shutdown
// closes the file. Each record is flushed as soon as it is complete, so a
// run that is killed or loses power keeps every record it has printed.
//
// The log is opened without waiting (a FIFO with no reader would block the
// start-up) and only a regular file is kept. It is locked (flock) for the
// whole run: a second monitor started on the same log says so and logs
// nothing, so that two runs never interleave their records; the lock goes
// with the monitor that holds it, however it ends. A write that fails (a full
// disk) is said once on standard error and the file is cut back to the end
// of its last whole line, so that it never holds a cut or glued record; a
// header that did not go out is written before the next record, and the
// first record that goes through again is said too.
#include "salidas/registro.h"

#include "nmea/campos.h"
#include "salidas/notifica.h"
#include "salidas/salida.h"


FILE *ficheroGPS = nullptr;
time_t fecha;
struct tm *tiempofecha;
unsigned char almacen = 0;

// What the log keeps beside the globals above.
struct EstadoRegistro {
    Salida salida = {REGISTRO, "registros", nullptr, 0, false, 0, 0, 0};   // the log's writes
    bool sinCabecera = false;   // the run's header is still to be written
};

static EstadoRegistro registro;

int EscribeCabecera(FILE *f, time_t t)
{
    return std::fprintf(f, "\nFECHA %s\n", std::asctime(std::gmtime(&t)));
}

// Counts `n` bytes put into the log's stream (an fprintf's result), for the cut-back.
static void Entrega(int n)
{
    if (n > 0)
        registro.salida.entregados += n;
}

// Writes out what the log's stream, ficheroGPS, holds, always whole lines.
// Returns whether it went through.
static bool Vuelca()
{
    registro.salida.f = ficheroGPS;
    if (!VuelcaSalida(&registro.salida, 0))
        return false;
    registro.sinCabecera = false;
    return true;
}

void AbreRegistro()
{
    AbreSalida(&registro.salida, REGISTRO, 0666, ENLACES_SEGUIDOS);
    if (registro.salida.f != nullptr && !TomaCerrojo(fileno(registro.salida.f))) {
        std::fclose(registro.salida.f);
        registro.salida.f = nullptr;
        ComunicaFormato("%s lo anota ya otro monitor; este no anota", REGISTRO);
    } else if (registro.salida.f == nullptr) {
        std::puts("****Error registro salida****");
    }
    ficheroGPS = registro.salida.f;
    fecha = std::time(nullptr);
    tiempofecha = std::gmtime(&fecha);
    if (ficheroGPS != nullptr) {
        registro.sinCabecera = true;
        Entrega(EscribeCabecera(ficheroGPS, fecha));
        Vuelca();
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
    if (!almacen || ficheroGPS == nullptr)
        return;
    if (registro.sinCabecera)
        Entrega(EscribeCabecera(ficheroGPS, fecha));
    Entrega(std::fprintf(ficheroGPS, "%s  ", VARI));
}

void RegistraCoordenadas()
{
    if (!almacen)
        return;
    if (ficheroGPS != nullptr) {
        Entrega(std::fprintf(ficheroGPS, "%s\n", VARI));
        if (!Vuelca())
            registro.salida.perdidos++;
    }
    almacen = 0;
    std::puts(VARI);
}

void CierraRegistro()
{
    if (ficheroGPS != nullptr) {
        std::fclose(ficheroGPS);
        ficheroGPS = registro.salida.f = nullptr;
    }
}
