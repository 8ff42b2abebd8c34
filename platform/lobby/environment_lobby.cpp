// The lobby object: connection settings come from the environment the lobby client gave the
// program (or from SetConnectionSettings), registrations are files (registry.h).
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/lobby/directplay_lobby.h"
#include "platform/lobby/launch_settings.h"
#include "platform/lobby/provider_connection.h"
#include "platform/lobby/registry.h"
#include "platform/session/invite_code.h"

namespace sorumedo {
namespace {

// The longest a joining game waits for a discovery answer before it looks at the sessions
// again (an answer ends the wait at once).
constexpr uint32_t kJoinQueryMs = 250;

// Carries the search into MatchSession and its outcome back. wanted is borrowed from the settings,
// which must outlive the search, and instance means something only once found is true.
struct FoundSession {
  const std::string* wanted;
  bool any = false;  // given an invite code: it names one host, whatever its session's name
  bool found = false;
  Guid instance{};
};

// Enumeration callback: false stops the listing, true asks for the next session. context must
// point to a FoundSession, since the cast cannot check it.
bool MatchSession(const SessionDesc* desc, uint32_t*, uint32_t flags, void* context) {
  auto* search = static_cast<FoundSession*>(context);
  if ((flags & DPESC_TIMEDOUT) != 0 || desc == nullptr) return false;
  // A session without a name is passed over even when any is set; otherwise the names must match
  // byte for byte, case included.
  if (desc->sessionName != nullptr && (search->any || *search->wanted == desc->sessionName)) {
    search->found = true;
    search->instance = desc->instance;
    // The first match ends the search, so of two sessions with the same name the one listed first
    // is taken.
    return false;
  }
  return true;
}

// Picks the settings in force and turns them into an open session. Settings and options are kept
// as copies, so callers may free theirs, and both must be in place before ConnectEx reads them.
class EnvironmentLobby final : public IDirectPlayLobby3A {
 public:
  uint32_t Release() override {
    delete this;
    return 0;
  }

  HRESULT GetConnectionSettings(uint32_t application, void* data, uint32_t* size) override {
    if (application != 0 || size == nullptr) return DPERR_INVALIDPARAMS;
    LaunchSettings settings;
    const HRESULT result = CurrentSettings(&settings);
    if (result != DP_OK) return result;
    const uint32_t needed = SettingsBlockSize(settings);
    // Lets a caller ask twice: first with null data to learn the size, then with a buffer of that
    // size.
    if (data == nullptr || *size < needed) {
      *size = needed;
      return DPERR_BUFFERTOOSMALL;
    }
    // Null data and a short buffer were dealt with above, so a refusal here means that data is not
    // aligned for the block's header.
    if (!WriteSettingsBlock(settings, data, *size)) return DPERR_INVALIDPARAMS;
    *size = needed;
    return DP_OK;
  }

  HRESULT SetConnectionSettings(uint32_t, uint32_t application,
                                const ConnectionSettings* block) override {
    if (application != 0) return DPERR_INVALIDPARAMS;
    LaunchSettings settings;
    if (!ReadSettingsBlock(block, &settings)) return DPERR_INVALIDPARAMS;
    // Replaced only after the whole block has passed its checks, so a refused block leaves the
    // earlier settings in force.
    settings_ = std::move(settings);
    haveSettings_ = true;
    return DP_OK;
  }

  HRESULT ConnectEx(uint32_t, IDirectPlay4A** out) override {
    if (out == nullptr) return DPERR_INVALIDPARAMS;
    *out = nullptr;
    LaunchSettings settings;
    HRESULT result = CurrentSettings(&settings);
    if (result != DP_OK) return result;

    IDirectPlay4A* session = nullptr;
    result = CreateDirectPlay(&session);
    // A success result without an object becomes DPERR_GENERIC, so success is not reported with a
    // null session.
    if (result < 0 || session == nullptr) return result < 0 ? result : DPERR_GENERIC;
    SetSessionOptions(session, options_);
    const std::string connection = ProviderConnectionData(
        settings.provider, settings.address, settings.createSession, options_.gamePort);
    result = session->InitializeConnection(connection.c_str(), 0);
    if (result >= 0) {
      result = settings.createSession ? Create(session, settings) : Join(session, settings);
    }
    // The session belongs to this method until it is handed over, so a failed connection, create
    // or join must close and release it here; *out stays null.
    if (result < 0) {
      session->Close();
      session->Release();
      return result;
    }
    *out = session;
    return DP_OK;
  }

  HRESULT RegisterApplication(uint32_t, const ApplicationDesc* desc) override {
    if (desc == nullptr) return DPERR_INVALIDPARAMS;
    // A std::string must not be built from a null pointer, so texts left out become empty ones.
    auto text = [](const char* t) { return t != nullptr ? std::string(t) : std::string(); };
    Registration r;
    r.name = text(desc->applicationName);
    r.application = desc->application;
    r.fileName = text(desc->fileName);
    r.commandLine = text(desc->commandLine);
    r.path = text(desc->path);
    r.currentDirectory = text(desc->currentDirectory);
    r.description = text(desc->description);
    return SaveRegistration(r);
  }

  HRESULT UnregisterApplication(uint32_t, const Guid& application) override {
    return RemoveRegistration(application);
  }

  uint64_t SessionFoundAtUs() const override { return sessionFoundAtUs_.load(); }

  void KeepSessionOptions(const SessionOptions& options) { options_ = options; }

 private:
  // Settings given through SetConnectionSettings win over the environment, which is otherwise read
  // afresh on each call. The null error argument drops the reason, so callers learn only whether
  // settings were absent or invalid.
  HRESULT CurrentSettings(LaunchSettings* out) const {
    if (haveSettings_) {
      *out = settings_;
      return DP_OK;
    }
    switch (ReadLaunchSettings(ProcessEnvironment(), out, nullptr)) {
      case LaunchSettingsStatus::kOk:
        return DP_OK;
      case LaunchSettingsStatus::kAbsent:
        return DPERR_NOTLOBBIED;
      case LaunchSettingsStatus::kInvalid:
        break;
    }
    return DPERR_INVALIDPARAMS;
  }

  // desc borrows the name's characters from settings, which ConnectEx keeps alive until Open
  // returns.
  static HRESULT Create(IDirectPlay4A* session, const LaunchSettings& settings) {
    SessionDesc desc{};
    desc.size = 80;
    desc.flags = DPSESSION_MIGRATEHOST;
    desc.application = settings.application;
    desc.maxPlayers = settings.maxPlayers;
    desc.sessionName = settings.sessionName.c_str();
    return session->Open(&desc, DPOPEN_CREATE);
  }

  // Looks for the session by name until the wait is over, then joins it. A join that fails
  // (the host is still starting, say) is tried again while time is left.
  HRESULT Join(IDirectPlay4A* session, const LaunchSettings& settings) {
    using Clock = std::chrono::steady_clock;
    // Compared only after an attempt, so a joinWaitMs of 0 still gives one full try. With 1000 ms,
    // a check at 990 ms still allows a wait of up to 250 ms and one more try.
    const auto deadline = Clock::now() + std::chrono::milliseconds(settings.joinWaitMs);
    // The result when nothing is found; a failed enumeration or join replaces it, so the caller
    // gets the latest error.
    HRESULT last = DPERR_NOSESSIONS;
    for (;;) {
      // Counted before the query goes out, so an answer that arrives before the wait below begins
      // still counts as new.
      const uint64_t replies = DiscoveryReplies(session);
      SessionDesc query{};
      query.size = 80;
      query.application = settings.application;
      // Made afresh each round, so a session found earlier is tried again only if it is listed
      // again.
      FoundSession search{&settings.sessionName};
      search.any = settings.provider == LobbyProvider::kInternet &&
                   session::IsMeantAsInviteCode(settings.address);
      const HRESULT enumerated =
          session->EnumSessions(&query, kJoinQueryMs, &MatchSession, &search,
                                DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_ASYNC);
      if (enumerated < 0) last = enumerated;
      if (search.found) {
        // Stamped before the join is tried and again at each later find, so it tells when the
        // session was seen, not when the join succeeded.
        sessionFoundAtUs_.store(static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count()));
        SessionDesc join{};
        join.size = 80;
        join.instance = search.instance;
        last = session->Open(&join, DPOPEN_JOIN);
        if (last >= 0) return last;
      }
      if (Clock::now() >= deadline) return last;
      // The first enumeration only sends the query: wait for the answer, not for a time.
      WaitForDiscoveryReply(session, replies, kJoinQueryMs);
    }
  }

  bool haveSettings_ = false;
  LaunchSettings settings_;
  // What the session object ConnectEx makes is given (SetLobbySessionOptions).
  SessionOptions options_;
  std::atomic<uint64_t> sessionFoundAtUs_{0};
};

}  // namespace

bool SetLobbySessionOptions(IDirectPlayLobby3A* lobby, const SessionOptions& options) {
  // The cast gives null for another implementation and for a null lobby alike, so both return
  // false.
  auto* ours = dynamic_cast<EnvironmentLobby*>(lobby);
  if (ours == nullptr) return false;
  ours->KeepSessionOptions(options);
  return true;
}

HRESULT CreateDirectPlayLobby(IDirectPlayLobby3A** out, LobbyFactory factory) {
  if (out == nullptr) return DPERR_INVALIDPARAMS;
  *out = nullptr;
  // *out was cleared first, so a factory that fails without writing it leaves null; its result is
  // passed on unchanged.
  if (factory != nullptr) return factory(out);
  IDirectPlayLobby3A* lobby = new (std::nothrow) EnvironmentLobby();
  if (lobby == nullptr) return DPERR_OUTOFMEMORY;
  *out = lobby;
  return DP_OK;
}


}  // namespace sorumedo
