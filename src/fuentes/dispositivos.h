// SPDX-License-Identifier: MIT
// What the user is told when the receiver's device cannot be opened: the
// reason, what to do, and the serial devices that are there to pick from.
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
