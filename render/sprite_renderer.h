// Draws shots, explosions, characters and the local player's life gauge.
#pragma once

#include "base/state.h"
#include "dxctrl/surfaces.h"

namespace sorumedo {

void DrawShots(DisplayDevices& display);
void DrawCharacters(DisplayDevices& display, const PlayerRecord* table);
void DrawLifeGage(DisplayDevices& display);

}  // namespace sorumedo
