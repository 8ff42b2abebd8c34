// The battle state of a keyframe taken from the match and put back into it: everything a battle
// step, a picture or a message handler reads, copied without the match's pointers.
#pragma once

#include "base/state.h"
#include "net/session_context.h"
#include "replay/replay_format.h"

namespace sorumedo {

// The match and the session's host flag and player as they are now; step is the number of
// steps run so far.
BattleSnapshot TakeSnapshot(const Match& match, const SessionContext& context, uint32_t step);

// Puts a snapshot into the match (names copied, the map grid and chat line made when missing)
// and the session record. False when memory is short (the match is then as far as it got).
bool ApplySnapshot(const BattleSnapshot& snapshot, Match& match, SessionContext& context);

// Whether two snapshots hold the same battle (everything but the step count). first names the
// first field that differs, for the player's line.
bool SameBattle(const BattleSnapshot& a, const BattleSnapshot& b, const char** first = nullptr);

}  // namespace sorumedo
