// SPDX-License-Identifier: MIT
// Who else holds a device open: another monitor, or gpsd (which Debian's
// hotplug starts on every USB receiver and which then takes its bytes).
#pragma once

// OCUPANTE_GPSD_PROBABLE: no holder is seen, but a gpsd runs whose
// descriptors this user may not see (Debian runs it as a user of its own).
enum Ocupante { OCUPANTE_NINGUNO, OCUPANTE_MONITOR, OCUPANTE_GPSD, OCUPANTE_GPSD_PROBABLE };

// The known program, other than this process, that holds `ruta` open:
// another monitor before gpsd; else OCUPANTE_GPSD_PROBABLE when a process named
// gpsd runs whose descriptors this user may not see; OCUPANTE_NINGUNO when
// none of these, or when `ruta` names no character device. Another monitor
// whose descriptors this user may not see is not counted.
Ocupante OcupanteDe(const char *ruta);

// What is said of a busy device that `ocupante` holds ("ya lo lee otro
// Monitor de GPS"), or nullptr for OCUPANTE_NINGUNO.
const char *DiceOcupante(Ocupante ocupante);
