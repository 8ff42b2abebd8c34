// Everything that arrives from the session: the system-message handler (players coming and
// going, host change, changed data, completed sends) and the game-message handler. Both run on
// the receive thread and take the game lock for the whole call.
#pragma once

#include <cstdint>

#include "base/state.h"
#include "net/session_context.h"

namespace sorumedo {

// The start mark the entry scene last received in StartEntry (Match::receivedStartMark):
// kStartMarkWaiting until the host
// gives the start, then the received value (0, start now). The entry scene sets it back to
// kStartMarkWaiting whenever it starts afresh; the game-message handler writes it.
// Threads: the receive thread (handler) and the main thread (entry scene), under GameLock().
constexpr int32_t kStartMarkWaiting = 10;

// Who is out of the battle that runs here, slot by slot (Match::outOfBattle): a participant
// destroyed (Crashed) or gone (Exit) in it, one the host left out at the start, or one that arrived
// on the host while it ran. Such a slot's position messages are not taken while the battle runs
// here, so no message of its own puts it back in play. Everybody is in again when the next battle
// starts: a member's GameStart clears it, the host's NetWait sets it afresh. Threads: the receive
// thread (handlers) and the main thread (NetWait), under GameLock().

// True while this program shows a battle: DisplayMake (80) or the battle itself (41).
bool BattleRunsHere(const Match& match);

// Each handles one message of session's queue; what it answers goes out through session, and the
// host change writes session.sessionContext.isHost.
void HandleSystemMessage(Session& session, const void* block, uint32_t size, DPID from, DPID to);
void HandleGameMessage(Session& session, const void* block, uint32_t size, DPID from, DPID to);

}  // namespace sorumedo
