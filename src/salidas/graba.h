// SPDX-License-Identifier: MIT
// The recording of the receiver's stream (ORVELA_GRABA, the launcher's
// --graba FICHERO): every byte read from the source, exactly as read, is
// appended to the file, each connection's bytes after a header in gpsd's
// test-log form, so that gpsfake, gpsd and `cat` read it as one of their own:
//
//   # Grabado por orvela 1.0.0
//   #Date: 2026-12-24
//   #Serial: 38400 8N1           (a serial port: the speed in effect)
//   #Transport: TCP              (a gpsd or TCP source; UDP for datagrams)
//   # Dispositivo: /dev/ttyUSB0
//
// While the speed is hunted for, what arrives at the wrong speeds is no
// part of the recording: it starts with the sentence that found the speed.
#pragma once

#include <ctime>

constexpr int CABECERA_GRABACION_SIZE = 4352;   // a header: its lines and a DEVICE of 4095 bytes

// The kinds of source a header tells apart.
enum TipoFuente { FUENTE_SERIE, FUENTE_TCP, FUENTE_UDP, FUENTE_OTRA };

// Puts into destino (`tamano` bytes) the header of a connection to
// `dispositivo` of kind `tipo` (at `baudios` when a serial port) started at
// `ahora`; control characters of the DEVICE are written as '?'. Returns its length.
int CabeceraGrabacion(char *destino, int tamano, time_t ahora, TipoFuente tipo, int baudios,
                      const char *dispositivo);

// At start-up, when `ruta` is not null: opens the recording for appending,
// created 0644 (the umask applies), a regular file only, through a link in
// its last component only when the link is the user's own, and locks it as
// the log is locked. The log (gpsreg.txt in the current folder), the file
// the source reads (`leido`, a path; null for none) and a file another
// monitor records or logs to are refused. When it cannot be opened, says
// why in one line on standard error and ends the process with status 255.
void AbreGrabacion(const char *ruta, const char *leido);

// A new connection (or a new speed) of the source: its header is written
// before the first byte of it recorded, none if no byte comes. While
// `velocidadPorHallar` (the speed is hunted for), the bytes read are not
// recorded: SueltaGrabacion starts recording once the speed is known.
void EmpiezaGrabacion(TipoFuente tipo, int baudios, const char *dispositivo, bool velocidadPorHallar);

// The hunt has found the speed that EmpiezaGrabacion last named: the header
// is written with it, then the sentence that checked at it, then every byte.
void SueltaGrabacion();

// Takes one byte read from the source. Does nothing when not recording.
void GrabaByte(char c);

// Writes out what was taken since the last call; once a turn of reading.
// A write that fails is said once and the file cut back to its last whole
// line; after it, recording resumes at the next whole line.
void VuelcaGrabacion();

// Writes out what waits and closes the recording, if one is open: what is
// read afterwards is not recorded, as before AbreGrabacion.
void CierraGrabacion();
