// The session record and the process-wide session objects that every sender uses.
#pragma once

#include <cstdint>

#include "platform/session/directplay.h"

namespace sorumedo {

class IDirectPlayLobby3A;  // platform/lobby

struct SessionContext {
  Event* receiveEvent;
  DPID localPlayerId;
  uint32_t isHost;
  void* ownerWindow;
  uint32_t maxPlayers;
  char* sessionName;
  char* playerName;
  Guid applicationGuid;
};

extern SessionContext sessionContext;
extern IDirectPlay4A* directPlay;
extern IDirectPlayLobby3A* directPlayLobby;

}  // namespace sorumedo
