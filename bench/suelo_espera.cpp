// SPDX-License-Identifier: MIT
// Idle floor: a bare 100 ms SDL_Delay loop and nothing else, until killed.
#include <SDL.h>

int main(int, char **)
{
    for (;;)
        SDL_Delay(100);
}
