// Draws shots, explosions, characters and the local player's life gauge.
#pragma once

#include "base/state.h"
#include "dxctrl/surfaces.h"

namespace sorumedo {

void DrawShots(DisplayDevices& display, const Match& match);
void DrawCharacters(DisplayDevices& display, const PlayerRecord* table);
void DrawLifeGage(DisplayDevices& display, const Match& match);

}  // namespace sorumedo
