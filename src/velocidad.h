// The speed hunt, with the speed setting "auto": while no sentence with a
// good checksum has arrived, it judges the bytes read at the port's speed
// and says when to move on to the next one. It keeps no clock, touches no
// port and prints nothing: the receiver's connection acts on what it returns.
#pragma once

#include "escaner.h"

constexpr int CAZA_MALAS = 3;       // garbled bytes or broken sentences that condemn a speed

// What one byte did to the hunt.
enum Caza {
    CAZA_SIGUE,     // nothing changes: keep reading at this speed
    CAZA_CAMBIA,    // this speed is wrong: set the port to VelocidadCaza()
    CAZA_HALLADA,   // a good sentence at this speed: the hunt is over
};

// Starts hunting from the first speed of the round (38400 baud).
void EmpiezaCaza();

// Hunts again from the speed now set, as on a new connection: a receiver
// plugged back in is read first at the speed found for it.
void ReanudaCaza();

// Stops hunting: the port's speed is fixed.
void ParaCaza();

// Takes the next byte read and the scanner's verdict on it.
Caza CazaByte(char c, Veredicto veredicto);

// The speed the port should be at, in baud.
int VelocidadCaza();

// True while the speed is still being hunted for.
bool Cazando();
