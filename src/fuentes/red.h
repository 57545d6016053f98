// SPDX-License-Identifier: MIT
// The network sources of the receiver's bytes: gpsd (gpsd://HOST[:PORT]),
// NMEA over TCP (tcp://HOST:PORT) and NMEA datagrams
// (udp://[ADDRESS]:PORT[?desde=ADDR], from ADDR only when it is given). The
// scheme is read in capitals or not; a DEVICE that begins with none of these
// schemes is no network source. FUENTE_RED is the source's operations over them.
#pragma once

#include "fuentes/fuente.h"

constexpr int LONGITUD_SERVIDOR = 256;     // a host name or address, its terminator included
constexpr int LONGITUD_PUERTO = 6;         // "65535" and the terminator
constexpr int LONGITUD_ORIGEN = 46;        // a numeric IPv6 address, its terminator included

// The three kinds of network source.
enum EsquemaRed { ESQUEMA_GPSD, ESQUEMA_TCP, ESQUEMA_UDP, ESQUEMA_NINGUNO };

// What a network DEVICE names: its scheme, host (empty for every address
// of a UDP source) and port, as text, and the one numeric address a UDP
// source takes datagrams from ("" for any).
struct DestinoRed {
    EsquemaRed esquema;
    char servidor[LONGITUD_SERVIDOR];
    char puerto[LONGITUD_PUERTO];
    char origen[LONGITUD_ORIGEN];
};

// The scheme a DEVICE begins with; ESQUEMA_NINGUNO for a path.
EsquemaRed EsquemaDe(const char *dispositivo);

// True when the DEVICE begins with one of the network schemes.
bool EsRed(const char *dispositivo);

// Splits a network DEVICE into *destino. Returns nullptr, or what is wrong
// with it (no port, a port out of range, a host too long, brackets that hold
// no IPv6 address, a ?desde= that is no numeric address). Resolves nothing.
const char *AnalizaRed(const char *dispositivo, DestinoRed *destino);

// The source's operations over the network sources:
//   - abre resolves, connects or binds the DEVICE at start-up, within one
//     bound for the lookup and the connection together. A DEVICE that is
//     malformed or names a host that does not resolve in time gets one line
//     on standard error; one that cannot be reached (refused, no answer)
//     ends as every source does (FallaApertura: "Error puerto de
//     comunicaciones", the reason on standard error). Both end the process
//     with status 255. A UDP source bound to every address (IPv6's and
//     IPv4's) says so once on standard error.
//   - reabre starts a new connection to the address found at start-up, or
//     finishes one started by an earlier call; true once it is connected
//     again (gpsd asked again for its NMEA).
//   - lee reads what one recv gives; a datagram with no bytes, or from
//     another address than the ?desde= one, is LECTURA_REPITE. Only a
//     stream, which the far end can close, is ever gone.
//   - tramo changes whenever a datagram with bytes comes from another
//     sender (address and port) than the one before it.
//   - every network source is watched and may be opened again; none has a speed.
extern const OperacionesFuente FUENTE_RED;
