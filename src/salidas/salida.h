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
    off_t tamano;              // the file's size after the last write that went through
    long entregados;           // bytes put into the stream since then, counted by the caller
};

// Whether a link in the last component of the path is followed.
enum Enlaces {
    ENLACES_SEGUIDOS,   // any link
    ENLACES_PROPIOS,    // only one that belongs to the user; another user's is refused
};

// Opens `ruta` for appending into s->f, without waiting on a FIFO, creating
// it with `modo` (the umask applies); a link in its last component is
// followed as `enlaces` says. Only a regular file is kept. Returns null, or
// why it cannot be opened: a link of another user, no regular file, or the
// system's error (errno is left set).
const char *AbreSalida(Salida *s, const char *ruta, mode_t modo, Enlaces enlaces);

// Takes the lock (flock) that keeps two monitors from writing one file,
// held until it is closed or the monitor ends. Returns false when another
// holds it; a file system that has no locks leaves the file unlocked.
bool TomaCerrojo(int fd);

// Writes out what the stream holds, of which the last `sinLinea` bytes
// follow the last LF (0: it ends in a whole line). On a failure the stream
// is emptied and the file cut back to its last whole line, unless another
// program has written to it since (it has grown by more than s->entregados,
// or past this program's last write): what is not its own is never cut.
// Returns whether it went through.
bool VuelcaSalida(Salida *s, long sinLinea);
