// What the battle asks of the world outside it: the two sounds, the messages to the other
// players and the report that the battle is over. The shell fills it at start-up with the
// device layer's sounds and the match layer's messages; tests fill it with recorders, so the
// battle is checked by what it asked for. An empty entry does nothing.
// Set before the scenes and the receive thread run; read under GameLock().
#pragma once

#include <cstdint>
#include <functional>

#include "base/state.h"

namespace sorumedo {

struct BattleEffects {
  std::function<void()> shotSound;  // a shot meets a wall, a shot or a player
  std::function<void()> bombSound;  // the local player is destroyed
  std::function<void(const BombRecord& shot)> sendMyBomb;
  std::function<void(const PlayerRecord& local)> sendMyPosition;
  std::function<void(uint32_t owner)> sendBombClash;  // owner of the shot ours met
  std::function<void(uint32_t shooter)> sendCleanHit;
  std::function<void(uint32_t shooter)> sendCrashed;
  // Whether this program decides when a battle ends (the host). Empty: it does, as a battle
  // with nobody else to ask.
  std::function<bool()> decidesBattleEnd;
  // At most one participant is left: the host writes the group data, the others tell the host.
  std::function<void()> reportBattleEnd;
};

void SetBattleEffects(BattleEffects effects);
const BattleEffects& CurrentBattleEffects();

// Runs one entry of the current effects with its arguments, if it is filled.
template <typename Member, typename... Args>
void Ask(Member BattleEffects::*entry, const Args&... args) {
  const auto& effect = CurrentBattleEffects().*entry;
  if (effect) effect(args...);
}

}  // namespace sorumedo
