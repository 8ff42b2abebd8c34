#include "net/session.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "base/error_log.h"
#include "base/game_shell.h"
#include "base/state.h"
#include "net/connection.h"
#include "platform/lobby/directplay_lobby.h"
#include "platform/system/event.h"
#include "platform/system/utf8.h"
#include "platform/ui/message_box.h"

namespace sorumedo {

namespace {

// Returns the number of messages handed over.
int DrainMessagesLocked(Session& session);

// The network thread's hand-off: the messages it just queued go to the handlers on that
// thread at once, when nobody else drains and the game lock is free. Otherwise the receive
// thread gets them, so the network thread never waits for the game.
// The hook's context is the Session that StartSession filled it for.
bool DeliverOnNetworkThread(void* context) {
  Session& session = *static_cast<Session*>(context);
  std::unique_lock<std::mutex> drain(session.drainLock, std::try_to_lock);
  if (!drain.owns_lock()) return false;
  MatchLock game = TryGameLock();
  if (!game.owns_lock()) return false;
  const int handled = DrainMessagesLocked(session);
  game.unlock();
  drain.unlock();
  if (handled > 0) CurrentShell()->MessagesHandled();
  return true;
}

bool Injected(const Session& session, StartFailure failure) {
  return session.seams.startFailure == failure;
}

Event* MakeEvent(const Session& session, StartFailure failure) {
  return Injected(session, failure) ? nullptr : new (std::nothrow) Event(true);
}

char* CopyName(const Session& session, const char* text, StartFailure failure) {
  return Injected(session, failure) ? nullptr : CopyText(text != nullptr ? text : "");
}

// Waits for "message waiting" or "stop"; drains the session's queue on the first, ends on
// anything else.
void ReceiveLoop(Session* session, Event* receive, Event* stop) {
  Event* const events[2] = {receive, stop};
  for (;;) {
    if (Event::WaitAny(events, 2, -1) != 0) return;
    DrainMessages(*session);
  }
}

// The lobby connection of a "lobby" launch. Returns 1 on success, else the number of the step
// that failed (2 to 9, or 0 when the player could not be made).
uint32_t ConnectThroughLobby(Session& owner) {
  SessionContext* context = &owner.sessionContext;
  IDirectPlayLobby3A* lobby = nullptr;
  if (CreateDirectPlayLobby(&lobby, owner.seams.lobbyFactory) < 0 || lobby == nullptr) return 2;
  owner.directPlayLobby = lobby;
  SetLobbySessionOptions(lobby, owner.options);

  uint32_t size = 0;
  HRESULT result = lobby->GetConnectionSettings(0, nullptr, &size);
  if (result != DP_OK && result != DPERR_BUFFERTOOSMALL) {
    return result == DPERR_NOTLOBBIED ? 3 : 4;
  }
  // The block lives until this function returns, whichever way it leaves.
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size > 0 ? size : 1]());
  if (block == nullptr) return 5;
  result = lobby->GetConnectionSettings(0, block.get(), &size);
  auto* settings = reinterpret_cast<ConnectionSettings*>(block.get());
  if (result < 0 || settings->sessionDesc == nullptr || settings->playerName == nullptr) {
    return 5;
  }
  if (lobby->SetConnectionSettings(0, 0, settings) < 0) return 6;
  IDirectPlay4A* session = nullptr;
  if (lobby->ConnectEx(0, &session) < 0 || session == nullptr) return 7;
  owner.directPlay = session;

  DPID id = 0;
  if (session->CreatePlayer(&id, settings->playerName, context->receiveEvent, nullptr, 0, 0) < 0) {
    return 0;
  }
  // Known at once, so that a failure below still destroys the player at release.
  context->localPlayerId = id;
  context->sessionName =
      CopyName(owner, settings->sessionDesc->sessionName, StartFailure::kSessionNameCopy);
  if (context->sessionName == nullptr) return 8;
  context->playerName =
      CopyName(owner, settings->playerName->shortName, StartFailure::kPlayerNameCopy);
  if (context->playerName == nullptr) return 9;
  MarkHost(context, (settings->flags & DPLCONNECTION_CREATESESSION) != 0);
  context->maxPlayers = settings->sessionDesc->maxPlayers;
  return 1;
}

bool TakeFirstGroup(DPID id, uint32_t playerType, const PlayerName&, uint32_t, void*) {
  if (playerType == DPPLAYERTYPE_PLAYER) return true;
  if (playerType == DPPLAYERTYPE_GROUP) {
    // The receive thread reads groupId under the game lock.
    GameLock()->groupId = id;
    return false;
  }
  return true;
}

}  // namespace

void SetConnectionDialog(Session& session, ConnectionDialog dialog) {
  session.seams.connectionDialog = dialog;
}

void DrainMessages(Session& session) {
  int handled;
  {
    std::lock_guard<std::mutex> guard(session.drainLock);
    handled = DrainMessagesLocked(session);
  }
  if (handled > 0) {
    CurrentShell()->MessagesHandled();
  }
}

namespace {

int DrainMessagesLocked(Session& owner) {
  IDirectPlay4A* session = owner.directPlay;
  int handled = 0;
  if (session == nullptr) return handled;
  // Each drain starts without a buffer, so its first Receive asks for the size. The size then
  // carries the length of the last message: a longer one comes back as "buffer too small" and
  // is fetched into a new buffer of exactly its size.
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t size = 0;
  for (;;) {
    DPID from = 0;
    DPID to = 0;
    const HRESULT result = session->Receive(&from, &to, DPRECEIVE_ALL, buffer.get(), &size);
    if (result == DPERR_BUFFERTOOSMALL) {
      buffer.reset();
      buffer.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]());
      if (buffer == nullptr) return handled;
      continue;
    }
    if (result == DP_OK) {
      // The installed shell's handlers take it (on their own they drop it).
      if (from == DPID_SYSMSG) {
        CurrentShell()->SystemMessage(owner, buffer.get(), size, 0, to);
      } else {
        CurrentShell()->GameMessage(owner, buffer.get(), size, from, to);
      }
      ++handled;
      continue;
    }
    if (result >= 0) continue;
    return handled;  // the queue is empty, or Receive failed
  }
}

}  // namespace

void InjectStartFailure(Session& session, StartFailure failure) {
  session.seams.startFailure = failure;
}

bool ReceiveThreadRunning(const Session& session) { return session.receiveThread != nullptr; }

uint32_t StartSession(Session& session, void* ownerWindow, void* instance, uint32_t maxPlayers,
                      const Guid& application, std::span<char> sessionNameBuffer,
                      std::span<char> playerNameBuffer, uint32_t lobby) {
  SessionContext& context = session.sessionContext;
  context = SessionContext{};
  context.ownerWindow = ownerWindow;
  context.maxPlayers = maxPlayers;
  context.applicationGuid = application;
  context.localPlayerId = 0;

  context.receiveEvent = MakeEvent(session, StartFailure::kReceiveEvent);
  if (context.receiveEvent != nullptr) {
    session.stopEvent = MakeEvent(session, StartFailure::kStopEvent);
  }
  if (context.receiveEvent == nullptr || session.stopEvent == nullptr) {
    ReleaseSession(session);
    return E_OUTOFMEMORY;
  }
  try {
    if (Injected(session, StartFailure::kThread)) {
      throw std::system_error(EAGAIN, std::generic_category());
    }
    session.receiveThread = std::make_unique<std::thread>(ReceiveLoop, &session,
                                                          context.receiveEvent, session.stopEvent);
  } catch (...) {
    session.receiveThread.reset();
    ReleaseSession(session);
    return E_OUTOFMEMORY;
  }

  uint32_t code;
  if (lobby != 0) {
    code = ConnectThroughLobby(session);
    if (code == kSessionConnected) {
      CopyTextInto(sessionNameBuffer, context.sessionName);
      CopyTextInto(playerNameBuffer, context.playerName);
      SetDeliveryHook(session.directPlay, &DeliverOnNetworkThread, &session);
      return kSessionConnected;
    }
  } else {
    const ConnectionDialog dialog = session.seams.connectionDialog != nullptr
                                        ? session.seams.connectionDialog
                                        : &RunConnectionDialog;
    code = dialog(instance, session, sessionNameBuffer, playerNameBuffer);
    if (code == kSessionConnected) {
      SetDeliveryHook(session.directPlay, &DeliverOnNetworkThread, &session);
      return kSessionConnected;
    }
  }
  // A failed start keeps nothing: the names made on the way go with the session.
  FreeText(context.sessionName);
  FreeText(context.playerName);
  ReleaseSession(session);
  return code;
}

uint32_t EndSession(Session& session) {
  FreeText(session.sessionContext.sessionName);
  FreeText(session.sessionContext.playerName);
  ReleaseSession(session);
  return 1;
}

void ReleaseSession(Session& session) {
  SessionContext& context = session.sessionContext;
  // From here on only the receive thread hands messages over, and it is stopped next.
  if (session.directPlay != nullptr) SetDeliveryHook(session.directPlay, nullptr, nullptr);
  if (session.receiveThread != nullptr) {
    session.stopEvent->Set();
    session.receiveThread->join();
    session.receiveThread.reset();
  }
  delete session.stopEvent;
  session.stopEvent = nullptr;
  if (session.directPlay != nullptr) {
    if (context.localPlayerId != 0) {
      session.directPlay->DestroyPlayer(context.localPlayerId);
      context.localPlayerId = 0;
    }
    session.directPlay->Close();
    session.directPlay->Release();
    session.directPlay = nullptr;
  }
  if (session.directPlayLobby != nullptr) {
    session.directPlayLobby->Release();
    session.directPlayLobby = nullptr;
  }
  delete context.receiveEvent;
  context.receiveEvent = nullptr;
}

uint32_t CreateLocalPlayer(Session& session, const char* shortName, const char* longName,
                           uint32_t flags) {
  if (session.directPlay == nullptr) return 0;
  PlayerName name{shortName, longName};
  DPID id = 0;
  const HRESULT result = session.directPlay->CreatePlayer(
      &id, &name, session.sessionContext.receiveEvent, nullptr, 0, flags);
  if (result != DP_OK) {
    ErrorLog("Failed CreatePlayer DXCTRL", static_cast<uint32_t>(result));
    return 0;
  }
  session.sessionContext.localPlayerId = id;
  return 1;
}

uint32_t SetLocalPlayerData(const Session& session, const void* data, uint32_t size) {
  if (session.directPlay == nullptr) return 0;
  const HRESULT result =
      session.directPlay->SetPlayerData(session.sessionContext.localPlayerId, data, size, 0);
  if (result < 0) {
    ErrorLog("Failed SetPlayerData DXCTRL", static_cast<uint32_t>(result));
    return 0;
  }
  return 1;
}

void SetGameGroupData(const Session& session, const Match& match, const char* failureText) {
  const HRESULT result =
      session.directPlay != nullptr
          ? session.directPlay->SetGroupData(match.groupId, &match.GroupData,
                                             sizeof(match.GroupData), DPSET_GUARANTEED)
          : DPERR_UNINITIALIZED;
  if (result < 0) ErrorLog(failureText, static_cast<uint32_t>(result));
}

uint32_t CopySessionName(const Session& session, std::span<char> destination) {
  CopyTextInto(destination, session.dialogSessionName);
  return 1;
}

uint32_t CopyPlayerName(const Session& session, std::span<char> destination) {
  CopyTextInto(destination, session.dialogPlayerName);
  return 1;
}

void ShowDirectPlayError(const Session& session, const char* text) {
  ShowMessageBox(session.sessionContext.ownerWindow, text, "DirectPlay Error", 0);
}

HRESULT CreateGameGroup(const Session& session) {
  if (session.directPlay == nullptr) return DPERR_INVALIDOBJECT;
  const GroupDataBlock data{0, kPhaseNoBattle};
  // Made into a local first: the receive thread reads groupId under the game lock.
  DPID id = 0;
  const HRESULT result = session.directPlay->CreateGroup(&id, nullptr, &data, sizeof(data), 0);
  if (result >= 0) {
    GameLock()->groupId = id;
  }
  return result;
}

HRESULT FindGameGroup(const Session& session) {
  if (session.directPlay == nullptr) return DPERR_INVALIDOBJECT;
  return session.directPlay->EnumGroups(nullptr, &TakeFirstGroup, nullptr, 0);
}

HRESULT JoinGameGroup(const Session& session) {
  if (session.directPlay == nullptr) return DPERR_INVALIDOBJECT;
  return session.directPlay->AddPlayerToGroup(GameLock()->groupId,
                                              session.sessionContext.localPlayerId);
}

}  // namespace sorumedo
