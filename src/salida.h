// SPDX-License-Identifier: MIT
// A file the program appends to, whose writes may fail (a full disk) and
// must never leave it with a cut line: the position log and the recording.
// A failure is said once and the file cut back to its last whole line; the
// first write that goes through again is said too, with what was lost.
#pragma once

#include <cstdio>
#include <sys/types.h>

// One such file and how its writes have gone.
struct Salida {
    const char *nombre;        // the file as the messages name it
    const char *perdidosQue;   // what the count of losses counts ("registros", "bytes")
    FILE *f;                   // the open stream, or null
    off_t entero;              // the file's size up to the end of its last whole line
    bool fallando;             // the last write failed; nothing has gone through since
    unsigned long perdidos;    // lost since the first failed write, counted by the caller
};

// Opens `ruta` for appending into s->f, without waiting on a FIFO, creating
// it with `modo` (the umask applies). Only a regular file is kept: returns
// false, errno set (ENXIO for what is no regular file), when it cannot be
// opened or is none.
bool AbreSalida(Salida *s, const char *ruta, mode_t modo);

// Writes out what the stream holds, of which the last `sinLinea` bytes
// follow the last LF (0: it ends in a whole line). On a failure the stream
// is emptied and the file cut back to its last whole line. Returns whether
// it went through.
bool VuelcaSalida(Salida *s, long sinLinea);
