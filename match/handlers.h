// Everything that arrives from the session: the system-message handler (players coming and
// going, host change, changed data, completed sends) and the game-message handler. Both run on
// the receive thread and take the game lock for the whole call.
#pragma once

#include <cstdint>

#include "net/session_context.h"

namespace sorumedo {

void HandleSystemMessage(SessionContext* context, const void* block, uint32_t size, DPID from,
                         DPID to);
void HandleGameMessage(SessionContext* context, const void* block, uint32_t size, DPID from,
                       DPID to);

}  // namespace sorumedo
