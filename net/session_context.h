// The session record and the one session object that owns it, with the session objects every
// sender uses, the receive thread and the drain's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "platform/lobby/directplay_lobby.h"
#include "platform/session/directplay.h"

namespace sorumedo {

class IDirectPlayLobby3A;  // platform/lobby
struct Session;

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

// What StartSession runs to connect without a lobby (RunConnectionDialog, net/connection.h, unless
// a test puts another in the session's seams).
using ConnectionDialog = uint32_t (*)(void* instance, Session& session,
                                      std::span<char> sessionNameBuffer,
                                      std::span<char> playerNameBuffer);
// What the connection dialog makes its session objects with (CreateDirectPlay unless a test
// puts another in the session's seams).
using DirectPlayFactory = HRESULT (*)(IDirectPlay4A** out);

// A step of StartSession a test makes fail, where memory or threads could run out.
enum class StartFailure {
  kNone,
  kReceiveEvent,
  kStopEvent,
  kThread,
  kSessionNameCopy,  // lobby step 7
  kPlayerNameCopy,   // lobby step 7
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
// stopEvent and receiveThread are made by StartSession and ended by ReleaseSession, on the main
// thread; the receive thread is handed its own copies of what it uses when it starts. The
// dialog's names are written by the connection dialog and read by start-up, on the main thread.
// drainLock is taken by whichever thread drains (receive or network thread).
struct Session {
  SessionContext sessionContext = {};
  IDirectPlay4A* directPlay = nullptr;
  IDirectPlayLobby3A* directPlayLobby = nullptr;
  Event* stopEvent = nullptr;
  // The names shown in the connection dialog's two edit fields, copied out by CopySessionName
  // and CopyPlayerName.
  char dialogSessionName[kDialogNameChars + 1] = {};
  char dialogPlayerName[kDialogNameChars + 1] = {};
  // The connection dialog's road: the provider chosen ("local", "lan", "internet"; "" none),
  // which the dialog chooses again when it opens, and the Internet address given ("" this
  // computer), which the address box shows first. Start-up fills them from the settings and
  // keeps them after a connection.
  std::string dialogProvider;
  std::string dialogAddress;
  // What every session object made for this session is given (the connection dialog's, the
  // lobby's): the game port of the settings and the trace's link observer. Start-up fills it
  // before StartSession.
  SessionOptions options;
  // The thread that waits for the receive event and drains (net/session.cpp, ReceiveLoop).
  std::unique_ptr<std::thread> receiveThread;
  // Held for a whole drain, so that messages reach the handlers in the order they came.
  std::mutex drainLock;

  // The tests' stand-ins, set on the main thread before the session starts; null and kNone are
  // the game's own (the connection dialog, CreateDirectPlay, the lobby object a "lobby" start
  // connects through, no failure).
  struct Seams {
    ConnectionDialog connectionDialog = nullptr;
    DirectPlayFactory directPlayFactory = nullptr;
    LobbyFactory lobbyFactory = nullptr;
    StartFailure startFailure = StartFailure::kNone;
  } seams;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Back to the values of program start. What the session objects and names hold is released by
  // whoever made them (EndSession, ReleaseSession) before: here the pointers are only cleared. A
  // receive thread still running is stopped and waited for first, so none is ever lost.
  void Reset();
};

}  // namespace sorumedo
