// SPDX-License-Identifier: MIT
// Ticks: the milliseconds since the start that SDL counts (SDL_GetTicks) in
// 32 bits, which wrap round after about 49 days. The rooms never read a
// clock; they are handed the tick and measure spans with Desde.
#pragma once

#include <cstdint>

// Milliseconds from tick `desde` to tick `hasta`, across the counter's wrap.
inline uint32_t Desde(uint32_t desde, uint32_t hasta) { return hasta - desde; }
