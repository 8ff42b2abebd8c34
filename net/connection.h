// Getting into a session without a lobby: the provider list, creating a session or joining
// one the provider found, and the list of sessions that the connection dialog keeps fresh.
// The dialog itself (RunConnectionDialog) shows these with the window system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/session_context.h"

namespace sorumedo {

constexpr size_t kDialogNameChars = 184;

// The names shown in the dialog's two edit fields, copied out by CopySessionName and
// CopyPlayerName.
extern char dialogSessionName[kDialogNameChars + 1];
extern char dialogPlayerName[kDialogNameChars + 1];

// Runs the modal connection dialog: 1 a session was created or joined, 2 the player
// cancelled, 0 the dialog failed.
uint32_t RunConnectionDialog(void* instance, SessionContext* context,
                             std::span<char> sessionNameBuffer, std::span<char> playerNameBuffer);

// Records how this program opened the session (isHost 1 for the creator, 0 for a joiner), under
// the game lock: the receive thread writes isHost too (DPSYS_HOST).
void MarkHost(SessionContext* context, bool created);

// Opens a new session named sessionName for context's application and player limit, with host
// migration. On success isHost = 1 (MarkHost); on failure the session is closed and the result returned.
HRESULT CreateSession(IDirectPlay4A* session, const char* sessionName, SessionContext* context);
// Joins the session with that instance GUID. On success isHost = 0; on failure the session is
// closed and the result returned.
HRESULT JoinSession(IDirectPlay4A* session, const Guid& instance, SessionContext* context);

// One service provider: its name and a private copy of its connection data.
struct ProviderEntry {
  std::string name;
  std::vector<uint8_t> connection;
};
// Lists the providers the session object offers for the application.
HRESULT EnumerateProviders(IDirectPlay4A* session, const Guid& application,
                           std::vector<ProviderEntry>* providers);

// The sessions a provider found, as the dialog shows them: names sorted, each with a copy of
// its instance GUID, one selected, and "Join" enabled while there is any.
class SessionList {
 public:
  struct Entry {
    std::string name;
    Guid instance;
  };

  const std::vector<Entry>& entries() const { return entries_; }
  int selected() const { return selected_; }  // -1 when none
  bool joinEnabled() const { return joinEnabled_; }

  void Clear();
  // Adds in name order (equal names keep their arrival order); returns the new index, or -1
  // when the entry is refused (an empty name).
  int Add(const std::string& name, const Guid& instance);
  void Select(int index);  // out of range selects none
  // The selected session's GUID, or the zero GUID with none selected.
  Guid SelectedInstance() const;
  void EnableJoin(bool enabled) { joinEnabled_ = enabled; }

 private:
  std::vector<Entry> entries_;
  int selected_ = -1;
  bool joinEnabled_ = false;
};

// Rebuilds the list from the provider's sessions of context's application, keeping the
// selected session selected when it is still there (else the first entry). Returns the result
// of EnumSessions, or DPERR_INVALIDOBJECT with no session object.
HRESULT RefreshSessions(SessionList* list, IDirectPlay4A* session, const Guid& application);

}  // namespace sorumedo
