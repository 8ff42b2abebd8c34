#include "net/connection.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/state.h"
#include "net/session.h"
#include "platform/session/address_prompt.h"
#include "platform/system/names.h"
#include "platform/system/utf8.h"

namespace sorumedo {

const char kConnectionDialogTitle[] = "回線接続";
const char kProviderPlaceholderText[] = "<サービスプロバイダの選択>";
const char kProviderUnavailableText[] = "このサービスプロバイダは使用できません。";
const char kCreateFailedText[] = "ホスト作成に失敗しました。";
const char kJoinFailedText[] = "接続に失敗しました。";

namespace {

// A provider entry's item data: its connection data, copied.
using ConnectionCopy = std::vector<uint8_t>;

ConnectionCopy* ProviderData(DialogHandle dialog, int32_t index) {
  return reinterpret_cast<ConnectionCopy*>(GetListItemData(dialog, kProviderBoxId, index));
}
Guid* SessionInstance(DialogHandle dialog, int32_t index) {
  return reinterpret_cast<Guid*>(GetListItemData(dialog, kSessionListId, index));
}

// Empties the session list, releasing each entry's GUID copy.
void ClearSessionList(DialogHandle dialog) {
  const int32_t count = ListItemCount(dialog, kSessionListId);
  for (int32_t i = 0; i < count; ++i) delete SessionInstance(dialog, i);
  ResetListItems(dialog, kSessionListId);
}

void ClearProviderBox(DialogHandle dialog) {
  const int32_t count = ListItemCount(dialog, kProviderBoxId);
  for (int32_t i = 0; i < count; ++i) delete ProviderData(dialog, i);
  ResetListItems(dialog, kProviderBoxId);
}

// Lets go of the dialog's session object, with the list of what it found.
void DropSessionObject(Session& session, DialogHandle dialog) {
  if (session.directPlay == nullptr) return;
  ClearSessionList(dialog);
  EnableDialogItem(dialog, kJoinButtonId, false);
  session.directPlay->Release();
  session.directPlay = nullptr;
}

HRESULT MakeSessionObject(const Session& session, IDirectPlay4A** made) {
  const DirectPlayFactory factory = session.seams.directPlayFactory != nullptr
                                        ? session.seams.directPlayFactory
                                        : &CreateDirectPlay;
  return factory(made);
}

bool AddProvider(const Guid&, const void* connection, uint32_t size, const PlayerName& name,
                 uint32_t, void* context) {
  auto dialog = static_cast<DialogHandle>(context);
  const int32_t index =
      AddListItem(dialog, kProviderBoxId, name.shortName != nullptr ? name.shortName : "");
  if (index < 0) return true;
  if (connection != nullptr && size > 0) {
    const auto* bytes = static_cast<const uint8_t*>(connection);
    SetListItemData(dialog, kProviderBoxId, index,
                    reinterpret_cast<uintptr_t>(new ConnectionCopy(bytes, bytes + size)));
  }
  return true;
}

bool AddSession(const SessionDesc* desc, uint32_t*, uint32_t flags, void* context) {
  if ((flags & DPESC_TIMEDOUT) != 0) return false;
  if (desc == nullptr) return true;
  auto dialog = static_cast<DialogHandle>(context);
  const int32_t index =
      AddListItem(dialog, kSessionListId, desc->sessionName != nullptr ? desc->sessionName : "");
  if (index < 0) return true;
  SetListItemData(dialog, kSessionListId, index,
                  reinterpret_cast<uintptr_t>(new Guid(desc->instance)));
  return true;
}

// Reads an edit into a name buffer (cut at a whole character); when the edit is empty, the
// system's name, or fallback when the system has none.
void ReadName(DialogHandle dialog, int32_t edit, bool (*systemName)(std::string*),
              const char* fallback, std::span<char> buffer) {
  std::string text = GetDialogItemText(dialog, edit);
  if (text.empty() && !systemName(&text)) text = fallback;
  CopyTextInto(buffer, text.c_str());
}

void TakeNames(char** contextName, const char* name) {
  FreeText(*contextName);
  *contextName = CopyText(name);
}

void ChooseProvider(Session& session, DialogHandle dialog) {
  KillDialogTimer(dialog, kRefreshTimerId);
  DropSessionObject(session, dialog);
  HRESULT result = DPERR_GENERIC;
  const int32_t selected = GetListSelection(dialog, kProviderBoxId);
  if (selected >= 0) {
    const ConnectionCopy* connection = ProviderData(dialog, selected);
    if (connection == nullptr) {  // the placeholder
      EnableDialogItem(dialog, kCreateButtonId, false);
      EnableDialogItem(dialog, kJoinButtonId, false);
      return;
    }
    IDirectPlay4A* made = nullptr;
    result = MakeSessionObject(session, &made);
    if (result >= 0 && made == nullptr) result = DPERR_GENERIC;
    if (result >= 0) {
      session.directPlay = made;
      result = session.directPlay->InitializeConnection(connection->data(), 0);
    }
    if (result >= 0) {
      EnableDialogItem(dialog, kCreateButtonId, true);
      result = RefreshSessions(dialog, session.directPlay);
    }
    if (result >= 0) {
      SetDialogTimer(dialog, kRefreshTimerId, kRefreshPeriodMs);
      return;
    }
  }
  if (result != DPERR_UNAVAILABLE) ShowDirectPlayError(session, kProviderUnavailableText);
}

void Create(Session& session, DialogHandle dialog) {
  SessionContext* context = &session.sessionContext;
  if (session.directPlay == nullptr) return;
  KillDialogTimer(dialog, kRefreshTimerId);
  ReadName(dialog, kSessionNameEditId, &ComputerName, "Session", session.dialogSessionName);
  TakeNames(&context->sessionName, session.dialogSessionName);
  ReadName(dialog, kPlayerNameEditId, &UserName, "unknown", session.dialogPlayerName);
  TakeNames(&context->playerName, session.dialogPlayerName);
  if (CreateSession(session.directPlay, session.dialogSessionName, context) < 0) {
    ShowDirectPlayError(session, kCreateFailedText);
    return;
  }
  EndDialog(dialog, 1);
}

void Join(Session& session, DialogHandle dialog) {
  SessionContext* context = &session.sessionContext;
  if (session.directPlay == nullptr) return;
  KillDialogTimer(dialog, kRefreshTimerId);
  const int32_t selected = GetListSelection(dialog, kSessionListId);
  const Guid* instance = selected >= 0 ? SessionInstance(dialog, selected) : nullptr;
  if (instance == nullptr) {
    ShowDirectPlayError(session, kJoinFailedText);
    return;
  }
  // The session's name as the list shows it, whatever the session-name edit holds.
  CopyTextInto(session.dialogSessionName,
               GetListItemText(dialog, kSessionListId, selected).c_str());
  TakeNames(&context->sessionName, session.dialogSessionName);
  ReadName(dialog, kPlayerNameEditId, &UserName, "unknown", session.dialogPlayerName);
  TakeNames(&context->playerName, session.dialogPlayerName);
  if (const HRESULT joined = JoinSession(session.directPlay, *instance, context); joined < 0) {
    // A host whose invite code this join did not carry says so; the rest is as before.
    if (joined == DPERR_INVALIDPASSWORD) {
      session::SayCodeRefused();
    } else {
      ShowDirectPlayError(session, kJoinFailedText);
    }
    return;
  }
  EndDialog(dialog, 1);
}

void Initialise(Session& session, DialogHandle dialog) {
  session.directPlay = nullptr;
  IDirectPlay4A* made = nullptr;
  if (MakeSessionObject(session, &made) < 0 || made == nullptr) {
    EndDialog(dialog, 2);
    return;
  }
  session.directPlay = made;
  AddListItem(dialog, kProviderBoxId, kProviderPlaceholderText);
  SetListSelection(dialog, kProviderBoxId, 0);
  SetEditLimit(dialog, kSessionNameEditId, static_cast<int32_t>(kDialogNameChars));
  SetDialogItemText(dialog, kSessionNameEditId, session.dialogSessionName);
  SetEditLimit(dialog, kPlayerNameEditId, static_cast<int32_t>(kDialogNameChars));
  SetDialogItemText(dialog, kPlayerNameEditId, session.dialogPlayerName);
  session.directPlay->EnumConnections(&applicationGuid, &AddProvider, dialog, 0);
  EnableDialogItem(dialog, kCreateButtonId, false);
  EnableDialogItem(dialog, kJoinButtonId, false);
}

}  // namespace

void MarkHost(SessionContext* context, bool created) {
  // isHost is read by the handlers under the game lock.
  MatchLock locked = GameLock();
  context->isHost = created ? 1 : 0;
}

namespace {

// Opens the session as desc and flags say. A failed open is closed again; a good one records
// whether this program is the host.
HRESULT OpenSession(IDirectPlay4A* session, const SessionDesc& desc, uint32_t flags,
                    uint32_t isHost, SessionContext* context) {
  const HRESULT result = session->Open(&desc, flags);
  if (result < 0) {
    session->Close();
    return result;
  }
  MarkHost(context, isHost == 1);
  return result;
}

}  // namespace

void SetDirectPlayFactory(Session& session, DirectPlayFactory factory) {
  session.seams.directPlayFactory = factory;
}

DialogTemplate ConnectionDialogTemplate() {
  DialogTemplate t;
  t.title = kConnectionDialogTitle;
  t.cx = 154;
  t.cy = 159;
  t.fontFace = "ＭＳ Ｐゴシック";
  t.fontPoints = 11;
  t.style = kDialogCenter;
  const uint32_t edit = kStyleAutoHScroll | kStyleBorder | kStyleTabStop;
  t.controls = {
      {kProviderBoxId,
       ControlKind::kComboBox,
       kStyleSorted | kStyleVScroll | kStyleTabStop,
       {5, 5, 145, 85},
       ""},
      {kSessionListId,
       ControlKind::kListBox,
       kStyleNotify | kStyleSorted | kStyleBorder | kStyleVScroll | kStyleTabStop,
       {5, 25, 145, 55},
       ""},
      {kSessionNameEditId, ControlKind::kEdit, edit, {5, 95, 145, 12}, ""},
      {kPlayerNameEditId, ControlKind::kEdit, edit, {5, 120, 145, 12}, ""},
      {kCreateButtonId, ControlKind::kPushButton, kStyleTabStop, {15, 140, 35, 15}, "Create"},
      {kJoinButtonId, ControlKind::kPushButton, kStyleTabStop, {60, 140, 35, 15}, "Join"},
      {-1, ControlKind::kStatic, 0, {5, 85, 45, 8}, "セッション名"},
      {-1, ControlKind::kStatic, 0, {5, 110, 50, 8}, "プレイヤー名"},
      {IDCANCEL, ControlKind::kPushButton, kStyleTabStop, {105, 140, 35, 15}, "Cancel"},
  };
  return t;
}

intptr_t ConnectionDialogProcedure(Session& session, DialogHandle dialog,
                                   const DialogMessage& message) {
  switch (message.event) {
    case DialogEvent::kInit:
      Initialise(session, dialog);
      return 0;
    case DialogEvent::kTimer:
      if (message.id == kRefreshTimerId) RefreshSessions(dialog, session.directPlay);
      return 0;
    case DialogEvent::kCommand:
      switch (message.id) {
        case kProviderBoxId:
          if (message.notification == Notification::kSelectionChanged)
            ChooseProvider(session, dialog);
          break;
        case kCreateButtonId:
          Create(session, dialog);
          break;
        case kJoinButtonId:
          Join(session, dialog);
          break;
        case IDCANCEL:  // the Cancel button, Esc and the window's close button
          KillDialogTimer(dialog, kRefreshTimerId);
          DropSessionObject(session, dialog);
          EndDialog(dialog, 0);
          break;
        default:
          break;
      }
      return 1;
    case DialogEvent::kDestroy:
      ClearProviderBox(dialog);
      ClearSessionList(dialog);
      return 0;
    default:
      return 0;
  }
}

HRESULT RefreshSessions(DialogHandle dialog, IDirectPlay4A* session) {
  if (session == nullptr) return DPERR_INVALIDOBJECT;
  const int32_t selected = GetListSelection(dialog, kSessionListId);
  const Guid* selectedInstance = selected >= 0 ? SessionInstance(dialog, selected) : nullptr;
  const Guid noted = selectedInstance != nullptr ? *selectedInstance : Guid{};
  ClearSessionList(dialog);
  SessionDesc query{};
  query.size = 80;
  query.application = applicationGuid;
  const HRESULT result = session->EnumSessions(&query, 0, &AddSession, dialog,
                                               DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_ASYNC);
  const int32_t count = ListItemCount(dialog, kSessionListId);
  int32_t select = 0;
  for (int32_t i = 0; i < count; ++i) {
    const Guid* instance = SessionInstance(dialog, i);
    if (instance != nullptr && *instance == noted) {
      select = i;
      break;
    }
  }
  if (count > 0) SetListSelection(dialog, kSessionListId, select);
  EnableDialogItem(dialog, kJoinButtonId, count > 0);
  return result;
}

uint32_t RunConnectionDialog(void*, Session& session, std::span<char> sessionNameBuffer,
                             std::span<char> playerNameBuffer) {
  const auto bufferText = [](std::span<char> buffer) {
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
  };
  CopyTextInto(session.dialogSessionName, bufferText(sessionNameBuffer).c_str());
  CopyTextInto(session.dialogPlayerName, bufferText(playerNameBuffer).c_str());
  // The procedure carries the session: the dialog system calls it with no context of ours.
  const intptr_t result = RunDialog(
      ConnectionDialogTemplate(), nullptr,
      [&session](DialogHandle dialog, const DialogMessage& message) {
        return ConnectionDialogProcedure(session, dialog, message);
      },
      0);
  if (result == 1) return 1;
  if (result == 0) return 2;
  return 0;
}

HRESULT CreateSession(IDirectPlay4A* session, const char* sessionName, SessionContext* context) {
  if (session == nullptr) return DPERR_INVALIDOBJECT;
  SessionDesc desc{};
  desc.size = 80;
  desc.flags = DPSESSION_MIGRATEHOST;
  desc.application = context->applicationGuid;
  desc.maxPlayers = context->maxPlayers;
  desc.sessionName = sessionName;
  return OpenSession(session, desc, DPOPEN_CREATE, 1, context);
}

HRESULT JoinSession(IDirectPlay4A* session, const Guid& instance, SessionContext* context) {
  if (session == nullptr) return DPERR_INVALIDOBJECT;
  SessionDesc desc{};
  desc.size = 80;
  desc.instance = instance;
  return OpenSession(session, desc, DPOPEN_JOIN, 0, context);
}

}  // namespace sorumedo
