#include "net/session.h"

#include <atomic>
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

// The receive thread, made by StartSession and joined by ReleaseSession on the main thread; kept
// out of Session so that a reset of the session never loses a running thread.
std::thread* receiveThread = nullptr;
// The tests' stand-ins for the connection dialog and the start's failures (atomic).
std::atomic<ConnectionDialog> connectionDialog{&RunConnectionDialog};
std::atomic<StartFailure> injectedFailure{StartFailure::kNone};

// Held for a whole drain. Made once and never destroyed: the network thread may still try it
// while the process ends.
std::mutex& DrainLock() {
  static auto* lock = new std::mutex();
  return *lock;
}

// Returns the number of messages handed over.
int DrainMessagesLocked(SessionContext* context);

// The network thread's hand-off: the messages it just queued go to the handlers on that
// thread at once, when nobody else drains and the game lock is free. Otherwise the receive
// thread gets them, so the network thread never waits for the game.
bool DeliverOnNetworkThread(void* context) {
  std::unique_lock<std::mutex> drain(DrainLock(), std::try_to_lock);
  if (!drain.owns_lock()) return false;
  MatchLock game = TryGameLock();
  if (!game.owns_lock()) return false;
  const int handled = DrainMessagesLocked(static_cast<SessionContext*>(context));
  game.unlock();
  drain.unlock();
  if (handled > 0) CurrentShell()->MessagesHandled();
  return true;
}

bool Injected(StartFailure failure) { return injectedFailure.load() == failure; }

Event* MakeEvent(StartFailure failure) {
  return Injected(failure) ? nullptr : new (std::nothrow) Event(true);
}

char* CopyName(const char* text, StartFailure failure) {
  return Injected(failure) ? nullptr : CopyText(text != nullptr ? text : "");
}

// Waits for "message waiting" or "stop"; drains the queue on the first, ends on anything else.
void ReceiveLoop(SessionContext* context, Event* receive, Event* stop) {
  Event* const events[2] = {receive, stop};
  for (;;) {
    if (Event::WaitAny(events, 2, -1) != 0) return;
    DrainMessages(context);
  }
}

// The lobby connection of a "lobby" launch. Returns 1 on success, else the number of the step
// that failed (2 to 9, or 0 when the player could not be made).
uint32_t ConnectThroughLobby(SessionContext* context) {
  IDirectPlayLobby3A* lobby = nullptr;
  if (CreateDirectPlayLobby(&lobby) < 0 || lobby == nullptr) return 2;
  TheSession().directPlayLobby = lobby;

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
  TheSession().directPlay = session;

  DPID id = 0;
  if (session->CreatePlayer(&id, settings->playerName, context->receiveEvent, nullptr, 0, 0) < 0) {
    return 0;
  }
  // Known at once, so that a failure below still destroys the player at release.
  context->localPlayerId = id;
  context->sessionName =
      CopyName(settings->sessionDesc->sessionName, StartFailure::kSessionNameCopy);
  if (context->sessionName == nullptr) return 8;
  context->playerName = CopyName(settings->playerName->shortName, StartFailure::kPlayerNameCopy);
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

void SetConnectionDialog(ConnectionDialog dialog) {
  connectionDialog.store(dialog != nullptr ? dialog : &RunConnectionDialog);
}

void DrainMessages(SessionContext* context) {
  int handled;
  {
    std::lock_guard<std::mutex> guard(DrainLock());
    handled = DrainMessagesLocked(context);
  }
  if (handled > 0) {
    CurrentShell()->MessagesHandled();
  }
}

namespace {

int DrainMessagesLocked(SessionContext* context) {
  IDirectPlay4A* session = TheSession().directPlay;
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
        CurrentShell()->SystemMessage(context, buffer.get(), size, 0, to);
      } else {
        CurrentShell()->GameMessage(context, buffer.get(), size, from, to);
      }
      ++handled;
      continue;
    }
    if (result >= 0) continue;
    return handled;  // the queue is empty, or Receive failed
  }
}

}  // namespace

void InjectStartFailure(StartFailure failure) { injectedFailure.store(failure); }

bool ReceiveThreadRunning() { return receiveThread != nullptr; }

uint32_t StartSession(void* ownerWindow, void* instance, uint32_t maxPlayers,
                      const Guid& application, std::span<char> sessionNameBuffer,
                      std::span<char> playerNameBuffer, uint32_t lobby) {
  SessionContext& context = TheSession().sessionContext;
  context = SessionContext{};
  context.ownerWindow = ownerWindow;
  context.maxPlayers = maxPlayers;
  context.applicationGuid = application;
  context.localPlayerId = 0;

  context.receiveEvent = MakeEvent(StartFailure::kReceiveEvent);
  if (context.receiveEvent != nullptr) TheSession().stopEvent = MakeEvent(StartFailure::kStopEvent);
  if (context.receiveEvent == nullptr || TheSession().stopEvent == nullptr) {
    ReleaseSession();
    return E_OUTOFMEMORY;
  }
  try {
    if (Injected(StartFailure::kThread)) throw std::system_error(EAGAIN, std::generic_category());
    receiveThread =
        new std::thread(ReceiveLoop, &context, context.receiveEvent, TheSession().stopEvent);
  } catch (...) {
    receiveThread = nullptr;
    ReleaseSession();
    return E_OUTOFMEMORY;
  }

  uint32_t code;
  if (lobby != 0) {
    code = ConnectThroughLobby(&context);
    if (code == kSessionConnected) {
      CopyTextInto(sessionNameBuffer, context.sessionName);
      CopyTextInto(playerNameBuffer, context.playerName);
      SetDeliveryHook(TheSession().directPlay, &DeliverOnNetworkThread, &context);
      return kSessionConnected;
    }
  } else {
    code = connectionDialog.load()(instance, &context, sessionNameBuffer, playerNameBuffer);
    if (code == kSessionConnected) {
      SetDeliveryHook(TheSession().directPlay, &DeliverOnNetworkThread, &context);
      return kSessionConnected;
    }
  }
  // A failed start keeps nothing: the names made on the way go with the session.
  FreeText(context.sessionName);
  FreeText(context.playerName);
  ReleaseSession();
  return code;
}

uint32_t EndSession() {
  FreeText(TheSession().sessionContext.sessionName);
  FreeText(TheSession().sessionContext.playerName);
  ReleaseSession();
  return 1;
}

void ReleaseSession() {
  SessionContext& context = TheSession().sessionContext;
  // From here on only the receive thread hands messages over, and it is stopped next.
  if (TheSession().directPlay != nullptr)
    SetDeliveryHook(TheSession().directPlay, nullptr, nullptr);
  if (receiveThread != nullptr) {
    TheSession().stopEvent->Set();
    receiveThread->join();
    delete receiveThread;
    receiveThread = nullptr;
  }
  delete TheSession().stopEvent;
  TheSession().stopEvent = nullptr;
  if (TheSession().directPlay != nullptr) {
    if (context.localPlayerId != 0) {
      TheSession().directPlay->DestroyPlayer(context.localPlayerId);
      context.localPlayerId = 0;
    }
    TheSession().directPlay->Close();
    TheSession().directPlay->Release();
    TheSession().directPlay = nullptr;
  }
  if (TheSession().directPlayLobby != nullptr) {
    TheSession().directPlayLobby->Release();
    TheSession().directPlayLobby = nullptr;
  }
  delete context.receiveEvent;
  context.receiveEvent = nullptr;
}

uint32_t CreateLocalPlayer(const char* shortName, const char* longName, uint32_t flags) {
  if (TheSession().directPlay == nullptr) return 0;
  PlayerName name{shortName, longName};
  DPID id = 0;
  const HRESULT result = TheSession().directPlay->CreatePlayer(
      &id, &name, TheSession().sessionContext.receiveEvent, nullptr, 0, flags);
  if (result != DP_OK) {
    ErrorLog("Failed CreatePlayer DXCTRL", static_cast<uint32_t>(result));
    return 0;
  }
  TheSession().sessionContext.localPlayerId = id;
  return 1;
}

uint32_t SetLocalPlayerData(const void* data, uint32_t size) {
  if (TheSession().directPlay == nullptr) return 0;
  const HRESULT result = TheSession().directPlay->SetPlayerData(
      TheSession().sessionContext.localPlayerId, data, size, 0);
  if (result < 0) {
    ErrorLog("Failed SetPlayerData DXCTRL", static_cast<uint32_t>(result));
    return 0;
  }
  return 1;
}

void SetGameGroupData(const Match& match, const char* failureText) {
  const HRESULT result =
      TheSession().directPlay != nullptr
          ? TheSession().directPlay->SetGroupData(match.groupId, &match.GroupData,
                                                  sizeof(match.GroupData), DPSET_GUARANTEED)
          : DPERR_UNINITIALIZED;
  if (result < 0) ErrorLog(failureText, static_cast<uint32_t>(result));
}

uint32_t CopySessionName(std::span<char> destination) {
  CopyTextInto(destination, TheSession().dialogSessionName);
  return 1;
}

uint32_t CopyPlayerName(std::span<char> destination) {
  CopyTextInto(destination, TheSession().dialogPlayerName);
  return 1;
}

void ShowDirectPlayError(const char* text) {
  ShowMessageBox(TheSession().sessionContext.ownerWindow, text, "DirectPlay Error", 0);
}

HRESULT CreateGameGroup() {
  if (TheSession().directPlay == nullptr) return DPERR_INVALIDOBJECT;
  const GroupDataBlock data{0, kPhaseNoBattle};
  // Made into a local first: the receive thread reads groupId under the game lock.
  DPID id = 0;
  const HRESULT result = TheSession().directPlay->CreateGroup(&id, nullptr, &data, sizeof(data), 0);
  if (result >= 0) {
    GameLock()->groupId = id;
  }
  return result;
}

HRESULT FindGameGroup() {
  if (TheSession().directPlay == nullptr) return DPERR_INVALIDOBJECT;
  return TheSession().directPlay->EnumGroups(nullptr, &TakeFirstGroup, nullptr, 0);
}

HRESULT JoinGameGroup() {
  if (TheSession().directPlay == nullptr) return DPERR_INVALIDOBJECT;
  return TheSession().directPlay->AddPlayerToGroup(GameLock()->groupId,
                                                   TheSession().sessionContext.localPlayerId);
}

}  // namespace sorumedo
