// SPDX-License-Identifier: MIT
// Who else holds a device open: another monitor, or gpsd (which Debian's
// hotplug starts on every USB receiver and which then takes its bytes).
#pragma once

enum Ocupante { OCUPANTE_NINGUNO, OCUPANTE_MONITOR, OCUPANTE_GPSD };

// The known program, other than this process, that holds `ruta` open:
// another monitor before gpsd; OCUPANTE_NINGUNO when neither does, or when
// `ruta` names no character device. Processes whose descriptors this user may not
// see are not counted.
Ocupante OcupanteDe(const char *ruta);

// What is said of a busy device that `ocupante` holds ("ya lo lee otro
// Monitor de GPS"), or nullptr for OCUPANTE_NINGUNO.
const char *DiceOcupante(Ocupante ocupante);
