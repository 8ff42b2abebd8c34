// The session: starting it (connection dialog or lobby launch), the receive thread that hands
// every incoming message to the handlers, the local player and its data, the game group, and
// ending it all again in a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/state.h"
#include "net/session_context.h"
#include "platform/system/utf8.h"  // CopyTextInto, which the name copies below cut with

namespace sorumedo {

class Event;

// Results of StartSession.
constexpr uint32_t kSessionConnected = 1;
constexpr uint32_t kSessionCancelled = 2;   // or the lobby interface could not be made
constexpr uint32_t kSessionNotLobbied = 3;  // "lobby" on the command line, but no lobby
constexpr uint32_t kSessionFailed = 0;
// 4 to 9: a later step of the lobby connection failed; E_OUTOFMEMORY: no event or thread.

// The receive thread and its stop event are the session's (Session::receiveThread, stopEvent).

// Starts session's receive thread, then connects through the connection dialog or, with lobby
// set, through the lobby that launched the program. The two buffers give the dialog its first
// names; after a lobby connection they receive the lobby's names (cut to fit, at a character
// boundary).
uint32_t StartSession(Session& session, void* ownerWindow, void* instance, uint32_t maxPlayers,
                      const Guid& application, std::span<char> sessionNameBuffer,
                      std::span<char> playerNameBuffer, uint32_t lobby);
// Releases the two names, then ReleaseSession; returns 1.
uint32_t EndSession(Session& session);
// Stops the receive thread, destroys the local player, closes and releases the session and
// the lobby interface, and closes the events. Safe to call when nothing is there.
// Never call it (or EndSession) while holding GameLock(): it waits for the receive thread,
// whose handlers take that lock, so the two would wait for each other for ever.
void ReleaseSession(Session& session);

uint32_t CreateLocalPlayer(Session& session, const char* shortName, const char* longName,
                           uint32_t flags);
uint32_t SetLocalPlayerData(const Session& session, const void* data, uint32_t size);
// The host's guaranteed write of GroupData to the game group. A failure is reported to ErrorLog
// with failureText and the call's result (DPERR_UNINITIALIZED when there is no session object).
void SetGameGroupData(const Session& session, const Match& match, const char* failureText);

// The names last used in the connection dialog, cut to fit the destination; return 1.
uint32_t CopySessionName(const Session& session, std::span<char> destination);
uint32_t CopyPlayerName(const Session& session, std::span<char> destination);

// "DirectPlay Error" message box owned by the session's owner window.
void ShowDirectPlayError(const Session& session, const char* text);

HRESULT CreateGameGroup(const Session& session);
HRESULT FindGameGroup(const Session& session);
HRESULT JoinGameGroup(const Session& session);

// What StartSession runs to connect without a lobby: RunConnectionDialog unless a test
// replaces it (nullptr restores it; Session::seams).
void SetConnectionDialog(Session& session, ConnectionDialog dialog);

// Takes every waiting message off session.directPlay and hands each, with the session, to the
// installed shell's handler (GameShell::SystemMessage or GameMessage, base/game_shell.h), until
// Receive reports an empty queue or an error (the body of one wake-up of the receive thread).
// One drain runs at a time (Session::drainLock), so messages reach the handlers in the order
// they came.
void DrainMessages(Session& session);

// After every drain that handed at least one message over, on the thread that drained, the
// shell hears of it (GameShell::MessagesHandled: the game wakes its message loop there when a
// message changed what the loop waits for).

// Tests make the start fail where memory or threads could run out (Session::seams).
void InjectStartFailure(Session& session, StartFailure failure);

// True while session's receive thread runs.
bool ReceiveThreadRunning(const Session& session);

}  // namespace sorumedo
