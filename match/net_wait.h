// Scene 7, the host's start synchronisation: it waits until every participant has answered its
// PlayerInitData with StartSync, then marks the group's battle as running and sends GameStart.
// A participant that has not answered within kStartAnswerMs is left out of that battle.
#pragma once

#include <cstdint>

#include "base/state.h"
#include "match/scenes.h"  // NetWait

namespace sorumedo {

// How long the host waits for the StartSync answers before it starts without the participants
// that have not answered (docs/network.md, "The start's time bound").
constexpr uint32_t kStartAnswerMs = 12000;

// The host's wait is Match::netWaitBegun and netWaitSince: written by NetWait and the entry
// scene, read by the message loop's sleep; the receive thread never touches them.

// A new wait begins: the bound counts from the next call of NetWait.
void BeginNetWait(Match& match);

// Milliseconds until the wait's bound runs out at `now` (0 when it has), or -1 when no wait has
// begun; the message loop sleeps no longer than this in scene 7.
int32_t NetWaitMsLeft(const Match& match, uint32_t now);

}  // namespace sorumedo
