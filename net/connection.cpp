#include "net/connection.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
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
const char kOlderVersionText[] = "古いバージョン";
const char kNewerVersionText[] = "新しいバージョン";

namespace {

// A provider entry's item data: its connection data, copied.
using ConnectionCopy = std::vector<uint8_t>;

ConnectionCopy* ProviderData(DialogHandle dialog, int32_t index) {
  return reinterpret_cast<ConnectionCopy*>(GetListItemData(dialog, kProviderBoxId, index));
}
// A session list entry's item data: the session's instance, its name as its host gave it, and
// whether it can be joined (a host of another version cannot).
struct ListedSession {
  Guid instance;
  std::string name;
  bool joinable = true;
};

ListedSession* SessionEntry(DialogHandle dialog, int32_t index) {
  return reinterpret_cast<ListedSession*>(GetListItemData(dialog, kSessionListId, index));
}

// Empties the session list, releasing each entry's data.
void ClearSessionList(DialogHandle dialog) {
  const int32_t count = ListItemCount(dialog, kSessionListId);
  for (int32_t i = 0; i < count; ++i) delete SessionEntry(dialog, i);
  ResetListItems(dialog, kSessionListId);
}

// The provider an entry's connection data names, in lower case ("local", "lan", "internet"); ""
// for the placeholder.
std::string ProviderName(const ConnectionCopy* connection) {
  if (connection == nullptr) return std::string();
  const std::string_view text(reinterpret_cast<const char*>(connection->data()),
                              strnlen(reinterpret_cast<const char*>(connection->data()),
                                      connection->size()));
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find(';', at), text.size());
    const std::string_view pair = text.substr(at, end - at);
    if (pair.starts_with("provider=")) {
      std::string name(pair.substr(9));
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return name;
    }
    at = end + 1;
  }
  return std::string();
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
  const HRESULT result = factory(made);
  if (result >= 0 && *made != nullptr) SetSessionOptions(*made, session.options);
  return result;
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

// What one refresh found: each session's entry and the row that shows it.
struct FoundSession {
  ListedSession session;
  std::string row;
};

bool CollectSession(const SessionDesc* desc, uint32_t*, uint32_t flags, void* context) {
  if ((flags & DPESC_TIMEDOUT) != 0) return false;
  if (desc == nullptr) return true;
  auto* found = static_cast<std::vector<FoundSession>*>(context);
  FoundSession f;
  f.session.instance = desc->instance;
  f.session.name = desc->sessionName != nullptr ? desc->sessionName : "";
  const SessionRow row = DescribeSession(*desc);
  f.row = row.text;
  f.session.joinable = !row.greyed;
  found->push_back(std::move(f));
  return true;
}

// The entry to select: the noted session while it is listed and can be joined, else the first
// that can be joined; -1 when none can.
int32_t EntryToSelect(DialogHandle dialog, const Guid& noted) {
  const int32_t count = ListItemCount(dialog, kSessionListId);
  int32_t first = -1;
  for (int32_t i = 0; i < count; ++i) {
    const ListedSession* entry = SessionEntry(dialog, i);
    if (entry == nullptr || !entry->joinable) continue;
    if (entry->instance == noted) return i;
    if (first < 0) first = i;
  }
  return first;
}

// "Join" is on while the selected session can be joined.
void ShowJoinable(DialogHandle dialog) {
  const int32_t selected = GetListSelection(dialog, kSessionListId);
  const ListedSession* entry = selected >= 0 ? SessionEntry(dialog, selected) : nullptr;
  const bool joinable = entry != nullptr && entry->joinable;
  if (IsDialogItemEnabled(dialog, kJoinButtonId) != joinable) {
    EnableDialogItem(dialog, kJoinButtonId, joinable);
  }
}

// Shows what the provider's search is doing in the status line.
void ShowSearchStatus(Session& session, DialogHandle dialog) {
  const std::string status =
      session.directPlay != nullptr ? session.directPlay->SearchStatus() : std::string();
  if (GetDialogItemText(dialog, kStatusTextId) != status) {
    SetDialogItemText(dialog, kStatusTextId, status);
  }
}

// Reads an edit into a name buffer (cut at a whole character); when the edit is empty, the
// system's name, or fallback when the system has none.
void ReadName(DialogHandle dialog, int32_t edit, bool (*systemName)(std::string*),
              const char* fallback, std::span<char> buffer) {
  std::string text = GetDialogItemText(dialog, edit);
  if (text.empty() && !systemName(&text)) text = fallback;
  // The edit limit counts characters, the buffer bytes: 184 characters of three bytes each are 552
  // bytes, of which CopyTextInto keeps 183, that is 61 whole characters, in the 185-byte buffer.
  CopyTextInto(buffer, text.c_str());
}

void TakeNames(char** contextName, const char* name) {
  // Frees the earlier copy first, since another try after a failed Create or Join comes here with
  // the names of the first.
  FreeText(*contextName);
  *contextName = CopyText(name);
}

// The provider selected in the box is started. Chosen by the player, the Internet provider asks
// for the address, its box showing the one given last; chosen again as the dialog opens
// (again), it searches the address given last at once, and a failure goes back to the
// placeholder without a word (the player chooses again).
void ChooseProvider(Session& session, DialogHandle dialog, bool again = false) {
  KillDialogTimer(dialog, kRefreshTimerId);
  KillDialogTimer(dialog, kStartTimerId);
  DropSessionObject(session, dialog);
  SetDialogItemText(dialog, kStatusTextId, "");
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
    const std::string provider = ProviderName(connection);
    if (result >= 0) {
      session.directPlay = made;
      // The Internet provider searches the address given last (chosen again as the dialog
      // opens), or its address box shows it (chosen by hand).
      std::string data(reinterpret_cast<const char*>(connection->data()),
                       strnlen(reinterpret_cast<const char*>(connection->data()),
                               connection->size()));
      // A host the provider list already names (SORUMEDO_HOST_ADDRESS) stands.
      const bool named = (";" + data).find(";host=") != std::string::npos;
      if (provider == "internet" && !named && again) {
        data += session.dialogAddress.empty() ? ";self=1" : ";host=" + session.dialogAddress;
      } else if (provider == "internet" && !named && !session.dialogAddress.empty()) {
        data += ";lasthost=" + session.dialogAddress;
      }
      result = session.directPlay->InitializeConnection(data.c_str(), 0);
    }
    if (result >= 0) {
      EnableDialogItem(dialog, kCreateButtonId, true);
      result = RefreshSessions(dialog, session.directPlay);
    }
    if (result >= 0) {
      ShowSearchStatus(session, dialog);
      SetDialogTimer(dialog, kRefreshTimerId, kRefreshPeriodMs);
      // The road taken, for the next time (start-up stores it once a connection is made).
      session.dialogProvider = provider;
      if (std::string address; session.directPlay->SearchAddress(&address)) {
        session.dialogAddress = address;
      }
      return;
    }
  }
  // Nothing chosen stays half-made: back on the placeholder, without a session object, so that
  // choosing the provider again starts it afresh (the Internet provider asks for the address
  // again).
  DropSessionObject(session, dialog);
  SetListSelection(dialog, kProviderBoxId, 0);
  EnableDialogItem(dialog, kCreateButtonId, false);
  EnableDialogItem(dialog, kJoinButtonId, false);
  SetDialogItemText(dialog, kStatusTextId, "");
  if (result != DPERR_UNAVAILABLE && !again) ShowDirectPlayError(session, kProviderUnavailableText);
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
  const ListedSession* listed = selected >= 0 ? SessionEntry(dialog, selected) : nullptr;
  if (listed == nullptr || !listed->joinable) {
    ShowDirectPlayError(session, kJoinFailedText);
    return;
  }
  const Guid instance = listed->instance;
  // The session's name as its host gave it, whatever the session-name edit holds.
  CopyTextInto(session.dialogSessionName, listed->name.c_str());
  TakeNames(&context->sessionName, session.dialogSessionName);
  ReadName(dialog, kPlayerNameEditId, &UserName, "unknown", session.dialogPlayerName);
  TakeNames(&context->playerName, session.dialogPlayerName);
  if (const HRESULT joined = JoinSession(session.directPlay, instance, context); joined < 0) {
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
  // Name, players, host, round trip (or name, players and why it cannot be joined).
  SetListColumns(dialog, kSessionListId, {{3, true}, {8, false}, {6, true}});
  session.directPlay->EnumConnections(&applicationGuid, &AddProvider, dialog, 0);
  EnableDialogItem(dialog, kCreateButtonId, false);
  EnableDialogItem(dialog, kJoinButtonId, false);
  // The provider used last is chosen again, once the dialog is on the screen.
  if (!session.dialogProvider.empty()) {
    for (int32_t i = 1; i < ListItemCount(dialog, kProviderBoxId); ++i) {
      if (ProviderName(ProviderData(dialog, i)) != session.dialogProvider) continue;
      SetListSelection(dialog, kProviderBoxId, i);
      SetDialogTimer(dialog, kStartTimerId, 1);
      break;
    }
  }
}

// Enter in the dialog: in the player-name field Join when a session is chosen, else Create; in
// the session-name field Create. Elsewhere nothing.
void PressEnter(Session& session, DialogHandle dialog) {
  const int32_t focus = GetDialogFocus(dialog);
  const bool canJoin = IsDialogItemEnabled(dialog, kJoinButtonId) &&
                       GetListSelection(dialog, kSessionListId) >= 0;
  const bool canCreate = IsDialogItemEnabled(dialog, kCreateButtonId);
  if (focus == kPlayerNameEditId && canJoin) {
    Join(session, dialog);
  } else if ((focus == kPlayerNameEditId || focus == kSessionNameEditId) && canCreate) {
    Create(session, dialog);
  }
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
  t.cy = 185;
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
      // Where the search looks and whether anybody answers there (three lines at most).
      {kStatusTextId, ControlKind::kStatic, 0, {5, 160, 145, 24}, ""},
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
      if (message.id == kStartTimerId) ChooseProvider(session, dialog, true);
      if (message.id == kRefreshTimerId) {
        RefreshSessions(dialog, session.directPlay);
        ShowSearchStatus(session, dialog);
      }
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
        case kSessionListId:
          if (message.notification == Notification::kSelectionChanged) ShowJoinable(dialog);
          break;
        case IDOK:  // Enter outside the buttons
          PressEnter(session, dialog);
          break;
        case IDCANCEL:  // the Cancel button, Esc and the window's close button
          KillDialogTimer(dialog, kRefreshTimerId);
          KillDialogTimer(dialog, kStartTimerId);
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
  const ListedSession* selectedEntry = selected >= 0 ? SessionEntry(dialog, selected) : nullptr;
  const Guid noted = selectedEntry != nullptr ? selectedEntry->instance : Guid{};
  std::vector<FoundSession> found;
  SessionDesc query{};
  query.size = 80;
  query.application = applicationGuid;
  const HRESULT result = session->EnumSessions(&query, 0, &CollectSession, &found,
                                               DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_ASYNC);
  // The rows change in place (a list rebuilt at each refresh flashes its selection): a session
  // still found keeps its row, whose text changes where it changed; gone ones go, new ones come.
  struct Kept {
    ListedSession* entry;
    FoundSession now;
  };
  std::vector<Kept> kept;
  for (int32_t i = ListItemCount(dialog, kSessionListId) - 1; i >= 0; --i) {
    ListedSession* entry = SessionEntry(dialog, i);
    auto same = std::find_if(found.begin(), found.end(), [&](const FoundSession& f) {
      return entry != nullptr && f.session.instance == entry->instance;
    });
    if (same != found.end()) {
      kept.push_back({entry, std::move(*same)});
      found.erase(same);
      continue;
    }
    delete entry;
    DeleteListItem(dialog, kSessionListId, i);
  }
  for (Kept& k : kept) {
    // Its place now: an entry changed before it may have moved it (the list is sorted).
    int32_t index = -1;
    for (int32_t i = 0; i < ListItemCount(dialog, kSessionListId); ++i) {
      if (SessionEntry(dialog, i) == k.entry) index = i;
    }
    if (index < 0) continue;
    *k.entry = std::move(k.now.session);
    if (GetListItemText(dialog, kSessionListId, index) != k.now.row) {
      SetListItemText(dialog, kSessionListId, index, k.now.row);
    }
  }
  for (FoundSession& f : found) {
    const int32_t index = AddListItem(dialog, kSessionListId, f.row);
    if (index < 0) continue;
    SetListItemData(dialog, kSessionListId, index,
                    reinterpret_cast<uintptr_t>(new ListedSession(std::move(f.session))));
  }
  const int32_t count = ListItemCount(dialog, kSessionListId);
  for (int32_t i = 0; i < count; ++i) {
    const ListedSession* entry = SessionEntry(dialog, i);
    const bool greyed = entry != nullptr && !entry->joinable;
    if (IsListItemGreyed(dialog, kSessionListId, i) != greyed) {
      SetListItemGreyed(dialog, kSessionListId, i, greyed);
    }
  }
  const int32_t select = EntryToSelect(dialog, noted);
  if (GetListSelection(dialog, kSessionListId) != select) {
    SetListSelection(dialog, kSessionListId, select);
  }
  ShowJoinable(dialog);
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
  // Host migration lets another player become host when the host leaves, so the isHost set on
  // opening is only a starting value.
  desc.flags = DPSESSION_MIGRATEHOST;
  desc.application = context->applicationGuid;
  desc.maxPlayers = context->maxPlayers;
  desc.sessionName = sessionName;
  return OpenSession(session, desc, DPOPEN_CREATE, 1, context);
}

namespace {

// A field of a row: whole UTF-8 characters (a byte of none becomes '?') and no tab, which
// would start another column.
std::string RowField(const char* text) {
  std::string field;
  const std::string_view in = text != nullptr ? text : "";
  for (size_t i = 0; i < in.size();) {
    const size_t n = Utf8SequenceLength(in, i);
    if (n == 0) {
      field += '?';
      ++i;
      continue;
    }
    if (in[i] == '\t') {
      field += ' ';
    } else {
      field.append(in.substr(i, n));
    }
    i += n;
  }
  return field;
}

std::string RoundTripText(int64_t us) {
  if (us <= 0) return "?";
  if (us < 1000) return "<1 ms";
  if (us < 10'000'000) return std::to_string(us / 1000) + " ms";
  return ">10 s";
}

}  // namespace

SessionRow DescribeSession(const SessionDesc& desc) {
  SessionRow row;
  const std::string players =
      std::to_string(desc.currentPlayers) + "/" + std::to_string(desc.maxPlayers);
  row.text = RowField(desc.sessionName) + "\t" + players + "\t";
  if (desc.protocol != 0 && desc.protocol != kNetworkProtocol) {
    row.greyed = true;
    row.text += desc.protocol < kNetworkProtocol ? kOlderVersionText : kNewerVersionText;
    return row;
  }
  const std::string host = RowField(desc.hostName);
  row.text += (host.empty() ? std::string("?") : host) + "\t" + RoundTripText(desc.roundTripUs);
  return row;
}

HRESULT JoinSession(IDirectPlay4A* session, const Guid& instance, SessionContext* context) {
  if (session == nullptr) return DPERR_INVALIDOBJECT;
  SessionDesc desc{};
  desc.size = 80;
  // The instance GUID alone picks the session; name, player limit and application keep their
  // defaults.
  desc.instance = instance;
  return OpenSession(session, desc, DPOPEN_JOIN, 0, context);
}

}  // namespace sorumedo
