// The receiver's connection: whether it is there, gone or silent, and the
// hints that say why nothing shows. Only a port that is a terminal is
// watched; a regular file, /dev/null or a FIFO is read as it is, with no
// messages and no reopening.
#pragma once

#include <SDL.h>
#include <sys/types.h>

constexpr Uint32 SILENCIO_MS = 5000;        // no "$GPGG" line for longer darkens the lamp
constexpr Uint32 REINTENTO_MS = 1000;       // a gone device is opened again this often
constexpr Uint32 AVISO_SIN_DATOS_MS = 10000;   // nothing at all since the port was opened
constexpr Uint32 AVISO_VELOCIDAD_MS = 5000;    // bytes, but no sentence with a good checksum
constexpr Uint32 PAUSA_DATOS_MS = 2000;        // a longer gap ends a stretch of bytes
constexpr Uint32 AVISO_EMISOR_MS = 10000;      // GGA of another talker, but no "$GPGG" line

// What one read of the port means.
enum Lectura {
    LECTURA_BYTE,       // one byte arrived
    LECTURA_VACIA,      // nothing waiting: stop reading for this turn
    LECTURA_REPITE,     // interrupted by a signal: read again
    LECTURA_PERDIDO,    // the device is gone (end of file or an error of the device)
};

// Classifies the result n of a one-byte read that left `error` in errno, on
// a port that is a terminal or not. Only a terminal is ever taken as gone.
Lectura ClasificaLectura(ssize_t n, int error, bool terminal);

// True while the port is closed because the device went away.
bool ReceptorAusente();

// Starts watching a newly opened port: whether it is a terminal, the silence
// timer and the hints, which are given at most once per connection.
void EmpiezaConexion(Uint32 ahora);

// Takes note of one byte received: for the hints on missing data, on the speed
// and on the talker.
void NotaByte(char c, Uint32 ahora);

// Takes note of one completed line, as the GGA handler gets it.
void NotaLinea(const char *linea, Uint32 ahora);

// Once a turn: opens a gone device again once a second; on an open port,
// darkens the lamp after a silence and gives the hints that are due.
void VigilaReceptor(Uint32 ahora);

// Reads one byte of the port into Binput2 and takes note of it. Returns
// false when nothing is waiting, when the port is closed, and when the
// device has just gone (which it then handles).
bool LeeByte(Uint32 ahora);
