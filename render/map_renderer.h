// Draws the battle map around a view position, and the waiting room's map preview.
//
// The battle map is kept whole in a 1024 × 1024 picture of the world, drawn tile by tile from
// the map sheet when a map comes in and patched one tile at a time when a tile changes (a tree
// or a hut broken); each picture copies the visible 640 × 480 of it. The picture is the same as
// copying the visible tiles one by one.
#pragma once

#include <cstdint>

#include "dxctrl/surfaces.h"

namespace sorumedo {

void DrawMap(DisplayDevices& display, const uint32_t* grid, int32_t viewX, int32_t viewY);
void DrawMapPreview(DisplayDevices& display, const uint8_t* mapBytes, int32_t x, int32_t y);

// Tiles copied into the display's world picture so far (for tests and the benchmark).
uint64_t MapTilesDrawn(const DisplayDevices& display);
// Frees the display's world picture (it is made again by the next DrawMap).
void ReleaseMapWorld(DisplayDevices& display);

}  // namespace sorumedo
