// The session record and the one session that owns it with the session objects every sender
// uses.
#pragma once

#include <cstddef>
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

// The connection dialog's edits take 184 characters; the name buffers hold 184 bytes of UTF-8,
// and a longer name is cut at the last whole character that fits.
constexpr size_t kDialogNameChars = 184;

// --- the session: written by the main thread around the match, no lock of its own ----------------
// sessionContext is filled by the main thread while StartSession, CreateLocalPlayer and the
// group start-up run, without the lock: the receive thread already runs then, but the game does
// not yet. EndSession frees its two names. Once the game runs, isHost changes on the receive
// thread alone (the host change handler) under GameLock(), and the scenes read it under
// GameLock().
// directPlay and directPlayLobby are set by the main thread in StartSession, before any message
// can arrive, and cleared in ReleaseSession after the receive thread has stopped; both threads
// call the session object through directPlay, which is safe from any thread by itself.
// stopEvent is made by StartSession and set and freed by ReleaseSession, on the main thread; the
// receive thread is handed its own copy when it starts. The dialog's names are written by the
// connection dialog and read by start-up, on the main thread.
struct Session {
  SessionContext sessionContext = {};
  IDirectPlay4A* directPlay = nullptr;
  IDirectPlayLobby3A* directPlayLobby = nullptr;
  Event* stopEvent = nullptr;
  // The names shown in the connection dialog's two edit fields, copied out by CopySessionName
  // and CopyPlayerName.
  char dialogSessionName[kDialogNameChars + 1] = {};
  char dialogPlayerName[kDialogNameChars + 1] = {};

  // Back to the values of program start. What the session objects and names hold is released by
  // whoever made them (EndSession, ReleaseSession) before: here the pointers are only cleared.
  void Reset() { *this = Session{}; }
};

// The one session of the process. It is reached through here because the receive thread's
// handlers, the window procedure's teardown and the lobby are called without a context of ours.
Session& TheSession();

}  // namespace sorumedo
