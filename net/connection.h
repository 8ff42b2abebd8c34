// Getting into a session without a lobby: the provider list, creating a session or joining
// one the provider found, and the list of sessions that the connection dialog keeps fresh.
// The dialog itself (RunConnectionDialog) shows these with the window system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "net/session_context.h"
#include "platform/ui/dialog.h"

namespace sorumedo {

// The names shown in the dialog's two edit fields are the session's (Session::dialogSessionName,
// dialogPlayerName): the dialog writes them, start-up reads them.

// Runs the modal connection dialog for session: 1 a session was created or joined (its object
// in session.directPlay), 2 the player cancelled, 0 the dialog failed.
uint32_t RunConnectionDialog(void* instance, Session& session, std::span<char> sessionNameBuffer,
                             std::span<char> playerNameBuffer);

// Records how this program opened the session (isHost 1 for the creator, 0 for a joiner), under
// the game lock: the receive thread writes isHost too (DPSYS_HOST).
void MarkHost(SessionContext* context, bool created);

// Opens a new session named sessionName for context's application and player limit, with host
// migration. On success isHost = 1 (MarkHost); on failure the session is closed and the result returned.
HRESULT CreateSession(IDirectPlay4A* session, const char* sessionName, SessionContext* context);
// Joins the session with that instance GUID. On success isHost = 0; on failure the session is
// closed and the result returned.
HRESULT JoinSession(IDirectPlay4A* session, const Guid& instance, SessionContext* context);

// The connection dialog "回線接続": its control ids, the refresh timer and its messages.
constexpr int32_t kProviderBoxId = 30251;
constexpr int32_t kSessionListId = 30252;
constexpr int32_t kCreateButtonId = 30253;
constexpr int32_t kJoinButtonId = 30254;
constexpr int32_t kSessionNameEditId = 30255;
constexpr int32_t kPlayerNameEditId = 30256;
constexpr int32_t kStatusTextId = 30257;  // the search's status line
constexpr int32_t kRefreshTimerId = 1;
constexpr int32_t kStartTimerId = 2;  // once: starts the provider used last
constexpr uint32_t kRefreshPeriodMs = 1000;
extern const char kConnectionDialogTitle[];    // "回線接続"
extern const char kProviderPlaceholderText[];  // "<サービスプロバイダの選択>"
extern const char kProviderUnavailableText[];  // "このサービスプロバイダは使用できません。"
extern const char kCreateFailedText[];  // "ホスト作成に失敗しました。"
extern const char kJoinFailedText[];    // "接続に失敗しました。"
// Why a session of another version cannot be joined, in its row.
extern const char kOlderVersionText[];  // "古いバージョン"
extern const char kNewerVersionText[];  // "新しいバージョン"

// A row of the session list: its fields separated by '\t' (the list's columns), and whether it
// is greyed (a host of another version: it cannot be joined). Joinable: the session's name, the
// players ("3/8"), the host player's name ("?" when its answer did not say) and the round trip
// of its answer ("<1 ms", "12 ms"; "?" not measured). Greyed: the name, the players and the
// reason (kOlderVersionText or kNewerVersionText). Bytes of no UTF-8 character show as '?'.
struct SessionRow {
  std::string text;
  bool greyed = false;
};
SessionRow DescribeSession(const SessionDesc& desc);

DialogTemplate ConnectionDialogTemplate();
// The dialog's procedure for session (RunConnectionDialog hands it on in the procedure it runs).
intptr_t ConnectionDialogProcedure(Session& session, DialogHandle dialog,
                                   const DialogMessage& message);

// Brings the dialog's session list up to the provider's sessions of the game (rows as
// DescribeSession makes them), changing only the rows that changed, keeping the selected session
// (by instance GUID) selected while it is there and can be joined, else the first that can be
// joined, and enables "Join" while a session that can be joined is selected. Returns the result of EnumSessions, or
// DPERR_INVALIDOBJECT with no session object.
HRESULT RefreshSessions(DialogHandle dialog, IDirectPlay4A* session);

// What the dialog makes session's objects with: CreateDirectPlay unless a test installs
// another (nullptr restores it; Session::seams).
void SetDirectPlayFactory(Session& session, DirectPlayFactory factory);

}  // namespace sorumedo
