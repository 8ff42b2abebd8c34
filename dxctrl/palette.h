// The window palette of window mode: the game's colours over the screen's static colours.
#pragma once

#include <cstdint>

#include "platform/display/surface.h"

namespace sorumedo {

// Fills every free entry of the screen's palette with black, so the next realised palette gets
// the free entries in order. 1, or 0 when the temporary palette cannot be made.
uint32_t ResetSystemPalette();
// Makes the window palette from palette's entries 10..245 (flags PC_RESERVED) over the system
// palette's static entries. 1 made, 0 failed.
uint32_t CreateWindowPalette(const PaletteEntry* palette);

}  // namespace sorumedo
