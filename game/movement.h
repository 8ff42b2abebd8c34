// Walking on the tile map: which tiles stop a player, the four 2-pixel moves of the local
// player, and the clamp of the local player to the world with the screen positions of every
// slot that follow from it.
#pragma once

#include <cstdint>

#include "base/state.h"

namespace sorumedo {

constexpr int32_t kMoveStep = 2;  // pixels per step and axis

// True when a player may stand on a tile of this code.
bool IsPassable(uint32_t tile);

// Each tries to move the record 2 pixels and leaves it as it was when a probe point just beyond
// the walking square (x + 8 .. x + 24, y + 8 .. y + 24) lies off the map or on a blocking tile.
void MoveRight(const Match& match, PlayerRecord& record);
void MoveLeft(const Match& match, PlayerRecord& record);
void MoveDown(const Match& match, PlayerRecord& record);
void MoveUp(const Match& match, PlayerRecord& record);

// Clamps slot 0 to 0..992 on both axes, places it on the 640 x 480 screen so that the view
// stops at the map's edges, and places every other slot relative to it.
void ClampAndView(Match& match);

}  // namespace sorumedo
