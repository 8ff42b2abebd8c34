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

// --- the session: written by the main thread around the match, no lock of its own ----------------
// sessionContext is filled by the main thread while StartSession, CreateLocalPlayer and the
// group start-up run, without the lock: the receive thread already runs then, but the game does
// not yet. EndSession frees its two names. Once the game runs, isHost changes on the receive
// thread alone (the host change handler) under GameLock(), and the scenes read it under
// GameLock().
// directPlay and directPlayLobby are set by the main thread in StartSession, before any message
// can arrive, and cleared in ReleaseSession after the receive thread has stopped; both threads
// call the session object through directPlay, which is safe from any thread by itself.
extern SessionContext sessionContext;
extern IDirectPlay4A* directPlay;
extern IDirectPlayLobby3A* directPlayLobby;

}  // namespace sorumedo
