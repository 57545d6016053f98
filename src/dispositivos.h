// SPDX-License-Identifier: MIT
// What the user is told when the receiver's device cannot be opened: the
// reason, what to do, and the serial devices that are there to pick from.
#pragma once

#include <cstddef>

constexpr int MAX_DISPOSITIVOS = 32;   // serial devices named in one message

// Writes into texto (of size tam) why `dispositivo` could not be opened
// (errno value `error`) and what to do. Devices are looked for under
// ORVELA_DEV when it is set, else under /dev.
void ExplicaFalloPuerto(char *texto, std::size_t tam, const char *dispositivo, int error);
