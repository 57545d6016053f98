// SPDX-License-Identifier: MIT
// What the benchmark programs share: the display started in a scratch
// directory holding the data files, and the sentences they feed.
#pragma once

// A GGA sentence with a fix, as the line assembly leaves it in VARI (CR LF dropped).
extern const char *const FRASE_GGA;
// A line the handler does not take as GGA.
extern const char *const FRASE_OTRA;

// Starts the display (init and load_files) in a new scratch directory with
// links to the data files (removed at exit), fills the widget tables, paints
// the whole window and clears the store flag so no record is written. Uses
// the dummy video driver unless SDL_VIDEODRIVER is already set. Ends the
// process on failure.
void ArrancaMonitor();

// Hands `linea` to the handler as the line assembly does.
void Maneja(const char *linea);
