// Puts a player into a slot of the game's tables, in play with full life: the seating that
// handler tests and the handler fuzz target start from.
#pragma once

#include "base/state.h"
#include "platform/session/directplay.h"

namespace sorumedo::testing {

inline void Seat(int slot, DPID id, const char* name) {
  NetPlayerTable[slot].playerId = id;
  FreeText(NetPlayerTable[slot].name);
  NetPlayerTable[slot].name = CopyText(name);
  PlayerTable[slot].state = kStateAlive;
  PlayerTable[slot].life = kStartLife;
  PlayerTable[slot].shownLife = kStartLife;
}

}  // namespace sorumedo::testing
