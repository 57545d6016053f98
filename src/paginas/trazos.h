// SPDX-License-Identifier: MIT
// What the pages' plots draw besides their widgets: rectangles filled with a
// colour, and the greys that the satellites page's sky and bars and the
// precision page's panels share. Draws into `screen`, as the painters do.
#pragma once

#include <SDL.h>

// The plots' greys and black; none is a satellite system's or a fix quality's colour.
constexpr SDL_Color BLANCO = {255, 255, 255, 0};       // the ground of a plot
constexpr SDL_Color EJE = {205, 205, 205, 0};          // the axes through a plot's centre
constexpr SDL_Color GUIA = {190, 190, 190, 0};         // a guide line across a plot
constexpr SDL_Color LINEA_BASE = {120, 120, 120, 0};   // the line a plot stands on, a frame
constexpr SDL_Color NEGRO = {0, 0, 0, 0};              // numbers and marks on a plot

// Fills the rectangle (x, y, w, h) of the screen with colour c.
void Rectangulo(int x, int y, int w, int h, SDL_Color c);
