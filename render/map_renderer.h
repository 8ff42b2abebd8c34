// Draws the battle map around a view position, and the waiting room's map preview.
#pragma once

#include <cstdint>

namespace sorumedo {

void DrawMap(const uint32_t* grid, int32_t viewX, int32_t viewY);
void DrawMapPreview(const uint8_t* mapBytes, int32_t x, int32_t y);

}  // namespace sorumedo
