// The source of the receiver's bytes, read by the receiver's connection.
// A serial path is opened and configured by puerto and read here one byte
// at a time on its non-blocking descriptor.
#include "fuente.h"

#include "puerto.h"

#include <cerrno>
#include <unistd.h>

Lectura ClasificaLectura(ssize_t n, int error, bool esTerminal)
{
    if (n > 0)
        return LECTURA_BYTE;
    if (n < 0 && error == EINTR)
        return LECTURA_REPITE;
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK))
        return LECTURA_VACIA;
    return esTerminal ? LECTURA_PERDIDO : LECTURA_VACIA;
}

void AbreFuente() { Inirs232(); }

bool ReabreFuente() { return ReabrePuerto(); }

Lectura LeeFuente(char *destino)
{
    if (fd < 0)
        return LECTURA_VACIA;
    ssize_t n = read(fd, destino, 1);
    return ClasificaLectura(n, errno, fdTerminal);
}

bool FuenteVigilada() { return fd >= 0 && fdTerminal; }

bool FuenteConVelocidad() { return fd >= 0 && fdTerminal; }

void VelocidadFuente(int baudios) { PonVelocidad(baudios); }

void ErroresFuente(bool marca) { MarcaErrores(marca); }

void CierraFuente() { CierraPuerto(); }
