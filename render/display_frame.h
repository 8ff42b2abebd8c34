// The display frame: showing the composed back surface and recovering lost surfaces.
#pragma once

#include <cstdint>

namespace sorumedo {

void PresentFrame();
uint32_t RestoreGraphics();

}  // namespace sorumedo
