// Handlers until the match layer lands: every message is dropped.
#include "match/handlers.h"

namespace sorumedo {

void HandleSystemMessage(SessionContext*, const void*, uint32_t, DPID, DPID) {}
void HandleGameMessage(SessionContext*, const void*, uint32_t, DPID, DPID) {}

}  // namespace sorumedo
