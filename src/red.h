// The network sources of the receiver's bytes: gpsd (gpsd://HOST[:PORT]),
// NMEA over TCP (tcp://HOST:PORT) and NMEA datagrams (udp://[ADDRESS]:PORT).
// A DEVICE that begins with none of these schemes is no network source.
#pragma once

#include <cstddef>
#include <sys/types.h>

constexpr int LONGITUD_SERVIDOR = 256;     // a host name or address, its terminator included
constexpr int LONGITUD_PUERTO = 6;         // "65535" and the terminator

// The three kinds of network source.
enum EsquemaRed { ESQUEMA_GPSD, ESQUEMA_TCP, ESQUEMA_UDP, ESQUEMA_NINGUNO };

// What a network DEVICE names: its scheme, host (empty for every address
// of a UDP source) and port, as text.
struct DestinoRed {
    EsquemaRed esquema;
    char servidor[LONGITUD_SERVIDOR];
    char puerto[LONGITUD_PUERTO];
};

// The scheme a DEVICE begins with; ESQUEMA_NINGUNO for a path.
EsquemaRed EsquemaDe(const char *dispositivo);

// Splits a network DEVICE into *destino. Returns nullptr, or what is wrong
// with it (no port, a port out of range, a host too long). Resolves nothing.
const char *AnalizaRed(const char *dispositivo, DestinoRed *destino);

// Resolves, connects or binds the network source DEVICE at start-up. A DEVICE
// that is malformed or names a host that does not resolve gets one line on
// standard error; one that cannot be reached (refused, no answer) gets
// "Error puerto de comunicaciones" on standard output and the reason on
// standard error. Both end the process with status 255.
void AbreRed(const char *dispositivo);

// After the source went away: starts a new connection to the address found
// at start-up, or finishes one started by an earlier call. Never waits.
// Returns true once it is connected again (gpsd asked again for its NMEA).
bool ReabreRed();

// True when the open source is a stream, which the far end can close.
bool RedSeVa();

// Reads what waits on the socket into buffer: what recv returns, with errno
// set; -1 and EAGAIN while no socket is open. Never blocks.
ssize_t LeeRed(char *buffer, size_t tamano);

// Closes the socket, if one is open (a connection being made included).
void CierraRed();
