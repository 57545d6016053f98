// SPDX-License-Identifier: MIT
// The speed hunt, with the speed setting "auto": while no sentence with a
// good checksum has arrived, it judges the bytes read at the port's speed,
// and the time they came, and says when to move on to the next one; once a
// speed is found it watches that sentences keep coming, and hunts again when
// they stop while bytes go on. It keeps no clock, touches no port and prints
// nothing: the receiver's connection acts on what it returns.
#pragma once

#include "nmea/escaner.h"

#include <cstdint>

constexpr int CAZA_VELOCIDADES = 7;      // speeds in the round
constexpr int CAZA_MALAS = 3;            // garbled bytes or broken sentences that condemn a speed
constexpr int CAZA_BUFER_ADAPTADOR = 64; // what a USB serial adapter may still hold at a change
constexpr int CAZA_GRACIA = 2048;        // bytes after a change forgiven before a sentence begins
constexpr int CAZA_LINEA_MAS_LARGA = 600;   // longest line met, binary packets and terminator included
// bytes after a sentence's beginning (or what a change left) within which another begins, at the
// right speed: two of the longest lines and an adapter's buffer
constexpr int CAZA_PRESUPUESTO = 2 * CAZA_LINEA_MAS_LARGA + CAZA_BUFER_ADAPTADOR;
constexpr uint32_t CAZA_PAUSA_MS = 250;     // a gap this long ends a burst, and what a change left
constexpr int CAZA_RAFAGA_CORTA = 16;    // a burst of fewer bytes is shorter than any epoch
constexpr uint32_t CAZA_GRACIA_MS = 1200;   // and so does this long after the change (over a burst)
constexpr uint32_t CAZA_SILENCIO_MS = 2500; // nothing for longer (over two epochs) is a silence
constexpr int CAZA_RONDAS_AVISO = 2;     // rounds without a sentence before the hunt says so
// the hunt's goal for a whole round, 1 s for the first speed and 1 s for each other: at a speed
// found, bytes for this long with no sentence that checks or begins start the hunt again
constexpr uint32_t CAZA_PLAZO_MS = 1000 * CAZA_VELOCIDADES;

// What one byte, or one turn, did to the hunt.
enum Caza {
    CAZA_SIGUE,     // nothing changes: keep reading at this speed
    CAZA_CAMBIA,    // this speed is wrong: set the port to VelocidadCaza()
    CAZA_AGOTADA,   // as CAZA_CAMBIA, and the round has now been tried CAZA_RONDAS_AVISO
                    // times over, on bytes, without a sentence (said once a hunt)
    CAZA_HALLADA,   // a good sentence at this speed: the hunt is over
    CAZA_PERDIDA,   // the speed found gives no sentences any more: the hunt starts again,
                    // from the next speed, VelocidadCaza()
};

// Starts hunting from the first speed of the round (38400 baud), at tick `ahora` (ms).
void EmpiezaCaza(uint32_t ahora);

// Hunts again from the speed now set, as on a new connection at tick `ahora`:
// a receiver plugged back in is read first at the speed found for it.
void ReanudaCaza(uint32_t ahora);

// Stops hunting: the port's speed is fixed, and not watched.
void ParaCaza();

// Forgets the hunt, as when the program starts: no hunt, at the round's first speed.
void ReiniciaCaza();

// Takes the next byte read, at tick `ahora`, and the scanner's verdict on it.
Caza CazaByte(char c, Veredicto veredicto, uint32_t ahora);

// True when the last byte taken was one a change of speed left behind, before
// the first '$' after it: no part of any line.
bool SobraDeCambio();

// Once a turn, at tick `ahora`: a burst of bytes shorter than any epoch that
// ended, without a line's end, at a speed where no sentence began condemns
// it (CAZA_CAMBIA or CAZA_AGOTADA): a fast receiver read slowly. After a silence
// of CAZA_SILENCIO_MS the hunt waits at the first speed of the round that no
// bytes condemned, so that the receiver's first bytes after it are judged
// from there in order; only a speed set on the bytes of the one before, at
// which nothing at all has come, is left for the next (it may read nothing
// of a receiver that is sending). CAZA_CAMBIA when the speed changes, else
// CAZA_SIGUE.
Caza CazaTurno(uint32_t ahora);

// The speed the port should be at, in baud.
int VelocidadCaza();

// True while the speed is still being hunted for.
bool Cazando();

// Writes the round's speeds, in the order tried ("38400, 9600, ... y 230400"), into `texto`.
void NombraRonda(char *texto, int tamano);
