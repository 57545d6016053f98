// SPDX-License-Identifier: MIT
// What the user is told when the receiver's device cannot be opened: the
// reason, what to do, and the serial devices that are there to pick from;
// and how every kind of source says it could not be opened, and ends.
#pragma once

#include <cstddef>
#include <sys/stat.h>

constexpr int MAX_DISPOSITIVOS = 32;   // serial devices named in one message
constexpr const char *GRUPO_SERIE = "dialout";   // the group Debian gives serial ports

// Writes into texto (of size tam) why `dispositivo` could not be opened
// (errno value `error`) and what to do. Devices are looked for under
// ORVELA_DEV when it is set, else under /dev.
void ExplicaFalloPuerto(char *texto, std::size_t tam, const char *dispositivo, int error);

// Appends to texto (of size tam), after a line break, who may open a device
// of the owner, group and mode in `st` that the user `usuario` may not: its
// group, when that group may read and write it and is not root's, and how
// to join it; else that only its owner or root may, and the udev rule that
// gives it to GRUPO_SERIE.
void ExplicaPermiso(char *texto, std::size_t tam, const char *usuario, const struct stat &st);

// Puts into texto (of size tam) the line that says why the source
// `dispositivo` could not be opened: "No se puede abrir DEV: " and the
// system's text for errno value `error`, cut at its end. Returns its length.
int TextoNoSeAbre(char *texto, int tam, const char *dispositivo, int error);

// Ends the process because the source could not be opened, as every kind of
// source does: "Error puerto de comunicaciones" as a line on standard
// output, then `motivo` as a line on standard error, `aviso` as a desktop
// notification, and status 255.
[[noreturn]] void FallaApertura(const char *motivo, const char *aviso);

// FallaApertura for the source `dispositivo` that `error` kept from opening,
// with TextoNoSeAbre's line both on standard error and as the notification.
[[noreturn]] void NoSeAbre(const char *dispositivo, int error);
