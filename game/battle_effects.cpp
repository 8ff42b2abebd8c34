/*
 * Keeps the program's single set of battle callbacks, created empty on first use and replaced as a
 * whole.
 */
#include "game/battle_effects.h"

#include <utility>

namespace sorumedo {
namespace {

BattleEffects& Effects() {
  static BattleEffects effects;
  return effects;
}

}  // namespace

void SetBattleEffects(BattleEffects effects) { Effects() = std::move(effects); }

const BattleEffects& CurrentBattleEffects() { return Effects(); }

}  // namespace sorumedo
