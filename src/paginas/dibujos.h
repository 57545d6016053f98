// SPDX-License-Identifier: MIT
// What the painters of boxes and lamps last drew, where only what changed
// is presented: a box asked to show the text it already shows, with nothing
// drawn over it since, is left as it is, and nothing of it goes to the X
// server. Every drawing into the screen is noted (MarcaCambio) and forgets
// whatever it covers, so a skipped drawing always leaves the pixels it
// would have drawn.
#pragma once

#include <SDL.h>

// A drawing of `texto` in the way `modo` (the painter's own number) asked
// for the box `caja`.
struct PeticionDibujo {
    SDL_Rect caja;
    const char *texto;
    int modo;
};

// True when only what changed is presented, the screen is the window's own
// surface, and the same drawing was asked for at `peticion.caja` under the
// same clip rectangle, was remembered, and nothing has been drawn over any
// of it since: drawing it again would change no pixel.
bool DibujoVigente(const PeticionDibujo &peticion);

// Remembers that `peticion` was drawn, covering `dibujado` (what it drew,
// the box and any text past it). A text too long to keep is not remembered.
void RecuerdaDibujo(const PeticionDibujo &peticion, SDL_Rect dibujado);

// `zona` of the screen was drawn over: every drawing remembered under any
// part of it is forgotten.
void CubreDibujos(const SDL_Rect &zona);

// Forgets every drawing: the screen is a new surface, or was drawn without notes.
void OlvidaDibujos();
