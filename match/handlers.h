// Everything that arrives from the session: the system-message handler (players coming and
// going, host change, changed data, completed sends) and the game-message handler. Both run on
// the receive thread and take the game lock for the whole call.
#pragma once

#include <cstdint>

#include "net/session_context.h"

namespace sorumedo {

// The start mark the entry scene last received in StartEntry: kStartMarkWaiting until the host
// gives the start, then the received value (0, start now). The entry scene sets it back to
// kStartMarkWaiting whenever it starts afresh; the game-message handler writes it.
// Threads: the receive thread (handler) and the main thread (entry scene), under GameLock().
constexpr int32_t kStartMarkWaiting = 10;
extern int32_t receivedStartMark;

void HandleSystemMessage(SessionContext* context, const void* block, uint32_t size, DPID from,
                         DPID to);
void HandleGameMessage(SessionContext* context, const void* block, uint32_t size, DPID from,
                       DPID to);

}  // namespace sorumedo
