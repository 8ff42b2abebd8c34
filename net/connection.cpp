#include "net/connection.h"

#include <algorithm>

#include "game/state.h"

namespace sorumedo {

char dialogSessionName[kDialogNameChars + 1] = {};
char dialogPlayerName[kDialogNameChars + 1] = {};

namespace {

bool CollectProvider(const Guid&, const void* connection, uint32_t size, const PlayerName& name,
                     uint32_t, void* context) {
  auto* providers = static_cast<std::vector<ProviderEntry>*>(context);
  ProviderEntry entry;
  entry.name = name.shortName != nullptr ? name.shortName : "";
  if (connection != nullptr && size > 0) {
    const auto* bytes = static_cast<const uint8_t*>(connection);
    entry.connection.assign(bytes, bytes + size);
  }
  if (!entry.name.empty()) providers->push_back(std::move(entry));
  return true;
}

bool CollectSession(const SessionDesc* desc, uint32_t*, uint32_t flags, void* context) {
  if ((flags & DPESC_TIMEDOUT) != 0) return false;
  if (desc == nullptr) return true;
  auto* list = static_cast<SessionList*>(context);
  list->Add(desc->sessionName != nullptr ? desc->sessionName : "", desc->instance);
  return true;
}

}  // namespace

void MarkHost(SessionContext* context, bool created) {
  GameLockGuard guard(GameLock());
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

HRESULT EnumerateProviders(IDirectPlay4A* session, const Guid& application,
                           std::vector<ProviderEntry>* providers) {
  providers->clear();
  if (session == nullptr) return DPERR_INVALIDOBJECT;
  return session->EnumConnections(&application, &CollectProvider, providers, 0);
}

void SessionList::Clear() {
  entries_.clear();
  selected_ = -1;
}

int SessionList::Add(const std::string& name, const Guid& instance) {
  if (name.empty()) return -1;
  const auto at = std::upper_bound(entries_.begin(), entries_.end(), name,
                                   [](const std::string& n, const Entry& e) { return n < e.name; });
  const int index = static_cast<int>(at - entries_.begin());
  entries_.insert(at, Entry{name, instance});
  if (selected_ >= index) ++selected_;
  return index;
}

void SessionList::Select(int index) {
  selected_ = index >= 0 && index < static_cast<int>(entries_.size()) ? index : -1;
}

Guid SessionList::SelectedInstance() const {
  if (selected_ < 0) return Guid{};
  return entries_[static_cast<size_t>(selected_)].instance;
}

HRESULT RefreshSessions(SessionList* list, IDirectPlay4A* session, const Guid& application) {
  if (session == nullptr) return DPERR_INVALIDOBJECT;
  const Guid noted = list->SelectedInstance();
  list->Clear();
  SessionDesc query{};
  query.size = 80;
  query.application = application;
  const HRESULT result = session->EnumSessions(&query, 0, &CollectSession, list,
                                               DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_ASYNC);
  int select = 0;
  for (size_t i = 0; i < list->entries().size(); ++i) {
    if (list->entries()[i].instance == noted) {
      select = static_cast<int>(i);
      break;
    }
  }
  list->Select(select);
  list->EnableJoin(!list->entries().empty());
  return result;
}

}  // namespace sorumedo
