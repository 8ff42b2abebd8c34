// Puts a player into a slot of the game's tables, in play with full life: the seating that
// handler tests and the handler fuzz target start from.
#pragma once

#include "base/state.h"
#include "platform/session/directplay.h"

namespace sorumedo::testing {

inline void Seat(int slot, DPID id, const char* name) {
  GameLock()->NetPlayerTable[slot].playerId = id;
  FreeText(GameLock()->NetPlayerTable[slot].name);
  GameLock()->NetPlayerTable[slot].name = CopyText(name);
  GameLock()->PlayerTable[slot].state = kStateAlive;
  GameLock()->PlayerTable[slot].life = kStartLife;
  GameLock()->PlayerTable[slot].shownLife = kStartLife;
}

}  // namespace sorumedo::testing
