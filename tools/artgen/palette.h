// The game palette: 256 colours, the art's own in entries 10..245.
#pragma once

#include <array>
#include <cstdint>

#include "canvas.h"

namespace sorumedo::artgen {

struct Rgb {
  uint8_t r, g, b;
};

// Entries 0..9 and 246..255 are the usual static colours of a palette display (the game takes
// them from the system at run time); entry 21 is pure yellow, the life-gauge colour.
constexpr uint8_t kYellowIndex = 21;

struct Palette {
  std::array<Rgb, 256> rgb{};

  // Single colours.
  uint8_t outline, white, black_ink, eye_white, gauge_dark, gauge_frame_hi, gauge_frame_lo;
  // Ramps, dark to light.
  Ramp grey, skin, red, blue, gold, charcoal, teal, pink, lime, ghost, crimson, brown, orange, bone,
      navy, dgreen, purple, slate;
  Ramp grass, leaf, dirt, water, shallow, sand, fire, smoke, ash, wood, brick, stone, thatch, ice,
      moss;
};

// Builds the one palette (the same on every run).
const Palette& GamePal();

}  // namespace sorumedo::artgen
