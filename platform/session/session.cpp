// The public methods of the session object: what the game calls on the main thread and the
// receive thread. Everything runs under the object's one lock; callbacks are called without it,
// so they may call back in.
#include "platform/session/session.h"

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/session/address_prompt.h"
#include "platform/session/discovery.h"
#include "platform/session/invite_code.h"
#include "platform/system/event.h"

namespace sorumedo::session {
namespace {

// Fills the guid four bytes at a time, so the size of its byte array must be a multiple of four:
// with any other size the last copy would run past the end.
Guid RandomGuid() {
  std::random_device random;
  Guid guid;
  for (size_t i = 0; i < sizeof(guid.bytes); i += 4) {
    const uint32_t word = random();
    std::memcpy(guid.bytes + i, &word, 4);
  }
  return guid;
}

// Takes at most kMaxNameBytes from the game's text, so it need not end within that limit; the
// limit counts bytes, not characters. A null name becomes an empty one.
std::string NameText(const char* text) {
  if (text == nullptr) return std::string();
  return std::string(text, strnlen(text, kMaxNameBytes));
}

}  // namespace

// A failed eventfd is not reported here, since a constructor has no result to return;
// InitializeConnection refuses to go on while wakeFd_ is negative.
Session::Session() : links_(MakeEnetLinks()) { wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

// Takes the link layer and the clock from the caller. With discoverySockets_ false, Open creates
// no responder socket and StartHostLocked asks no router for a mapping.
Session::Session(std::unique_ptr<LinkLayer> links, const TimeSource* clock)
    : links_(std::move(links)), clock_(clock), discoverySockets_(false) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// The order matters. The graceful teardown needs the network thread running, to get the goodbyes
// out while it waits. Only then is stop_ set, under the lock, and the thread woken from its sleep
// to see it. The join happens without the lock, because the thread takes it for its own work, and
// the descriptors are closed once nobody waits on them any more.
Session::~Session() {
  {
    std::unique_lock<std::mutex> lock(mu_);
    TeardownLocked(true, &lock);
    stop_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  CloseSocket(&searchFd_);
  CloseSocket(&responderFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

// There is no reference count: the first call destroys the object, after a graceful close of an
// open session, so the pointer must not be used again.
uint32_t Session::Release() {
  delete this;
  return 0;
}

// Null while no node carries our id, as after TeardownLocked, which empties nodes_ and sets
// selfId_ to 0. The pointer is good only while the lock is held and the node stays in the map.
Session::Node* Session::SelfLocked() {
  auto found = nodes_.find(selfId_);
  return found == nodes_.end() ? nullptr : &found->second;
}

// A lost session has a result of its own, which lets DestroyPlayer still tidy up after the loss
// while the other calls pass the failure on. Idle, joining and closing all count as no connection.
HRESULT Session::CheckOpenLocked() const {
  if (state_ == State::kOpen) return DP_OK;
  if (state_ == State::kLost) return DPERR_CONNECTIONLOST;
  return DPERR_NOCONNECTION;
}

// Providers and discovery.

HRESULT Session::EnumConnections(const Guid*, EnumConnectionsCallback callback, void* context,
                                 uint32_t) {
  if (callback == nullptr) return DPERR_INVALIDPARAMS;
  const char* internetHost = std::getenv("SORUMEDO_HOST_ADDRESS");
  uint16_t gamePort = 0;
  {
    // The lock covers only this copy; it must be free again before the callback runs below.
    std::lock_guard<std::mutex> guard(mu_);
    gamePort = options_.gamePort;
  }
  struct Entry {
    const Guid* guid;
    std::string data;
    const char* name;
  };
  const Entry entries[] = {
      {&kLocalProviderGuid, MakeConnectionData("local", nullptr, gamePort),
       "Local (this computer)"},
      {&kLanProviderGuid, MakeConnectionData("lan", nullptr, gamePort), "LAN (UDP)"},
      {&kInternetProviderGuid, MakeConnectionData("internet", internetHost, gamePort),
       "Internet (host address)"},
  };
  for (const Entry& e : entries) {
    PlayerName name{e.name, nullptr};
    // The size passed on includes the terminating zero. The data and names live in entries, so the
    // callback must copy what it wants to keep. When it returns false the listing ends, still with
    // DP_OK.
    if (!callback(*e.guid, e.data.c_str(), static_cast<uint32_t>(e.data.size() + 1), name, 0,
                  context)) {
      break;
    }
  }
  return DP_OK;
}

// Works once per object. initialized_ is set only after every step that can fail, so after a
// refused connection string or a search socket that would not open the game may call again.
HRESULT Session::InitializeConnection(const void* connection, uint32_t) {
  ConnectionSettings settings;
  if (!ParseConnectionData(static_cast<const char*>(connection), &settings)) {
    return DPERR_INVALIDPARAMS;
  }
  std::lock_guard<std::mutex> guard(mu_);
  if (initialized_) return DPERR_ALREADYINITIALIZED;
  if (wakeFd_ < 0) return DPERR_UNAVAILABLE;
  uint32_t internetHost = 0;
  // An internet connection has three cases: "self" without a host means this computer, a host is
  // an invite code or an address to resolve, and neither leaves internetHost_ at 0, which makes
  // AskAddressOnce ask the player later.
  if (settings.provider == Provider::kInternet && settings.host.empty() && settings.self) {
    internetHost = htonl(INADDR_LOOPBACK);
  } else if (settings.provider == Provider::kInternet && !settings.host.empty()) {
    if (IsMeantAsInviteCode(settings.host)) {
      InviteCode code;
      if (DecodeInviteCode(settings.host, &code) != InviteCodeError::kNone) {
        return DPERR_INVALIDPARAMS;
      }
      // The code brings more than the address: its secret and port are kept for the join and the
      // search.
      internetHost = code.ip;
      joinSecret_ = code.secret;
      invitePort_ = code.port;
    } else {
      internetHost = ResolveIPv4(settings.host.c_str());
    }
    if (internetHost == 0) return DPERR_INVALIDPARAMS;
  }
  searchFd_ = OpenSearchSocket(settings.provider);
  if (searchFd_ < 0) return DPERR_UNAVAILABLE;
  settings_ = settings;
  internetHost_ = internetHost;
  initialized_ = true;
  // Started last, when the settings and sockets it works with are in place. It runs until the
  // destructor sets stop_; Close leaves it running.
  thread_ = std::thread([this] { NetworkLoop(); });
  return DP_OK;
}

// Settles which internet host to search, before the first listing of sessions. Other providers
// have nothing to settle and get DP_OK. The lock is taken in short pieces, so each piece must
// leave the members consistent for the network thread.
HRESULT Session::AskAddressOnce() {
  std::string address;  // what the box shows first: the address used last
  {
    std::lock_guard<std::mutex> guard(mu_);
    if (!initialized_ || settings_.provider != Provider::kInternet || addressAsked_) return DP_OK;
    // Set before the box opens, so a second listing that comes while the box is up, or after it
    // was cancelled, does not raise another one.
    addressAsked_ = true;
    if (internetHost_ != 0) {
      // internetHost_ is set without a host text only when the connection named this computer, so
      // the empty host tells the two cases apart.
      searchingSelf_ = settings_.host.empty();  // "self=1"
      searchedHost_ = searchingSelf_ ? "127.0.0.1" : settings_.host;
      typedAddress_ = settings_.host;
      return DP_OK;
    }
    address = settings_.lastHost;
  }
  // The box runs without the lock: the network thread goes on meanwhile.
  if (!AskHostAddress(&address)) return DPERR_UNAVAILABLE;
  {
    std::lock_guard<std::mutex> guard(mu_);
    // Kept exactly as entered, before an empty answer is replaced by the loopback address and
    // before it is known whether the text resolves.
    typedAddress_ = address;
  }
  const bool self = address.empty();
  if (self) address = "127.0.0.1";  // this computer
  if (IsMeantAsInviteCode(address)) {
    InviteCode code;
    const InviteCodeError error = DecodeInviteCode(address, &code);
    if (error != InviteCodeError::kNone) {
      SayCodeUnreadable(InviteCodeErrorText(error));
      return DPERR_UNAVAILABLE;
    }
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &code.ip, text, sizeof(text));
    std::lock_guard<std::mutex> guard(mu_);
    internetHost_ = code.ip;
    joinSecret_ = code.secret;
    invitePort_ = code.port;
    // The status line shows this text, so it gets the plain address from the code and not the
    // code, which also carries the join secret. SearchAddress still returns what was typed.
    searchedHost_ = text;
    return DP_OK;
  }
  const uint32_t resolved = ResolveIPv4(address.c_str());
  if (resolved == 0) {
    SayAddressUnknown(address);
    return DPERR_UNAVAILABLE;
  }
  std::lock_guard<std::mutex> guard(mu_);
  internetHost_ = resolved;
  searchedHost_ = address;
  searchingSelf_ = self;
  return DP_OK;
}

// Text for the status line, empty until an internet host is known. It names the host being
// searched until EnumSessions has set silenceTold_ with no answer in; from then on it says either
// that this computer has no session yet or that the host does not answer. An answer brings the
// first text back.
std::string Session::SearchStatus() {
  std::lock_guard<std::mutex> guard(mu_);
  if (!initialized_ || settings_.provider != Provider::kInternet || searchedHost_.empty()) {
    return std::string();
  }
  const std::string where =
      searchingSelf_ ? "このコンピュータ（" + searchedHost_ + "）" : "ホスト " + searchedHost_;
  const std::string port = "（ポート " + std::to_string(settings_.discoveryPort) + "）";
  if (answered_ || !silenceTold_) return "検索先: " + where + port;
  // A host about to create its own session finds nothing on this computer: that is no fault.
  if (searchingSelf_) return where + "にはまだセッションがありません。Create で作成できます。";
  return where + port + "から応答がありません。アドレスと、ファイアウォールが UDP を通すかを確かめてください。";
}

// The result and the text say different things: true with an empty address means the player chose
// this computer, while false means no address has been settled yet.
bool Session::SearchAddress(std::string* address) {
  std::lock_guard<std::mutex> guard(mu_);
  if (!initialized_ || settings_.provider != Provider::kInternet || searchedHost_.empty()) {
    return false;
  }
  *address = typedAddress_;
  return true;
}

// Lists sessions in one of two ways: asynchronously from the cache, returning at once, or by
// sending a query and waiting out the timeout. Both copy the matches under the lock and call back
// without it. A full listing ends with one call that has a null description and DPESC_TIMEDOUT.
HRESULT Session::EnumSessions(const SessionDesc* desc, uint32_t timeout,
                              EnumSessionsCallback callback, void* context, uint32_t flags) {
  if (callback == nullptr) return DPERR_INVALIDPARAMS;
  if (const HRESULT asked = AskAddressOnce(); asked < 0) return asked;
  struct Found {
    DiscoveryReply reply;
    std::chrono::microseconds roundTrip;
  };
  std::vector<Found> found;
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (!initialized_) return DPERR_UNINITIALIZED;
    // Remembered beyond this call: Open falls back to it when the game's description names no
    // application.
    enumApplication_ = desc != nullptr ? desc->application : Guid{};
    // Tests list full sessions too, to see a Join refused because the session is full.
    const char* full = std::getenv("SORUMEDO_LIST_FULL_SESSIONS");
    const bool listFull = full != nullptr && std::strcmp(full, "1") == 0;
    const Clock::time_point start = Clock::now();
    const auto refresh = std::chrono::milliseconds(settings_.refreshMs);
    // The window for the asynchronous case, two refreshes back: with a refresh of 1000 ms and a
    // start at 10000, entries seen since 8000 count. The waiting case below narrows it to its own
    // start, so that only answers to this query are listed.
    Clock::time_point seenSince = start - 2 * refresh;
    if ((flags & DPENUMSESSIONS_ASYNC) != 0) {
      // Answer from the cache; the network thread keeps it fresh in the background.
      if (!refreshing_) {
        refreshing_ = true;
        // The first query goes out at once; the network thread sends the next one a refresh period
        // later, and so on until Close clears refreshing_.
        SendQueryLocked();
        nextRefresh_ = start + refresh;
        searchStart_ = start;
        Wake();  // the network thread sleeps until its next timer: this one is new
      }
      // A host named by address that has not answered for three refreshes: the status line
      // says so (SearchStatus), never a box raised from the list's refresh.
      if (settings_.provider == Provider::kInternet && !answered_ && !silenceTold_ &&
          start - searchStart_ >= 3 * refresh) {
        silenceTold_ = true;
      }
    } else {
      SendQueryLocked();
      const auto wait = timeout != 0 ? std::chrono::milliseconds(timeout) : refresh;
      // Only stop_ ends the wait early. The first answer does not, since several hosts may reply
      // and each should be listed. The wait releases the lock, which lets the network thread fill
      // cache_ meanwhile.
      changed_.wait_until(lock, start + wait, [this] { return stop_; });
      seenSince = start;
    }
    // A session that has not answered for two refreshes is gone.
    const Clock::time_point now = Clock::now();
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (now - it->second.lastSeen > 2 * refresh) {
        it = cache_.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& [key, entry] : cache_) {
      if (entry.lastSeen < seenSince) continue;
      const DiscoveryReply& r = entry.reply;
      // A zero application id from the game matches every session.
      if (!enumApplication_.IsZero() && r.application != enumApplication_) continue;
      if ((flags & DPENUMSESSIONS_AVAILABLE) != 0 && r.currentPlayers >= r.maxPlayers &&
          !listFull) {
        continue;
      }
      // Copied, because cache_ may change as soon as the lock is released.
      found.push_back({r, entry.roundTrip});
    }
  }
  for (const Found& f : found) {
    SessionDesc d{};
    d.size = sizeof(SessionDesc);
    d.flags = f.reply.flags;
    d.instance = f.reply.instance;
    d.application = f.reply.application;
    d.maxPlayers = f.reply.maxPlayers;
    d.currentPlayers = f.reply.currentPlayers;
    // This and the host name point into found, so they are valid only during the callback.
    d.sessionName = f.reply.name.c_str();
    d.protocol = f.reply.protocol;
    d.hostName = f.reply.hostName.c_str();
    d.roundTripUs = std::max<int64_t>(1, f.roundTrip.count());  // 0 would say "not measured"
    // A fresh copy for each call: whatever the callback writes there changes nothing here.
    // Returning false stops the listing and also skips the closing call.
    uint32_t t = timeout;
    if (!callback(&d, &t, 0, context)) return DP_OK;
  }
  uint32_t t = timeout;
  callback(nullptr, &t, DPESC_TIMEDOUT, context);
  return DP_OK;
}

// Opening and closing.

bool Session::StartHostLocked() {
  // Joiners come through here as well as the creator, since every member must be reachable by the
  // others. The mapping is a help and not a condition: once the port is open, the function
  // succeeds whatever the router says.
  if (!links_->OpenOn(settings_.provider == Provider::kLocal, settings_.gamePort)) return false;
  // A discovery query may come to the links' own port (a joiner with the invite code).
  links_->SetStrayHandler([this](const uint8_t* data, size_t size, LinkAddress from) {
    return StrayDatagramLocked(data, size, from);
  });
  // Over the internet others must reach our port through the router in front of us: every
  // program asks it for a mapping (members too, since members link to each other).
  nat::MapperOptions options;
  if (settings_.provider == Provider::kInternet && discoverySockets_ &&
      nat::MapperOptionsFromEnvironment(&options)) {
    mapper_ = std::make_shared<nat::PortMapper>(options);
    // Asked for only after OpenOn, when the links know the port they really have.
    mapper_->Start(links_->Port());
  }
  Wake();
  return true;
}

// Only starts the connection to the host; whether it worked shows later through state_, which
// JoinProgressLocked reads. Marking the link as outgoing exempts it from the greeting limit in
// NetworkWaitMsLocked, which is meant for links that others open to us.
bool Session::BeginJoinLocked(uint32_t ip, uint16_t port) {
  const LinkId peer = links_->Connect(ip, port);
  if (peer == 0) return false;
  ConfigurePeer(peer);
  PeerState state;
  state.outgoing = true;
  state.joinLink = true;
  state.since = Now();
  peers_[peer] = state;
  state_ = State::kJoining;
  Wake();
  return true;
}

// One look at a join under way; no value means keep waiting. The join has two stages, admission by
// the host and then a link to every member. The caller keeps admitted between calls, so a session
// that fails after admission is reported as a lost connection and not as a timeout.
std::optional<HRESULT> Session::JoinProgressLocked(bool timedOut, bool* admitted,
                                                   std::unique_lock<std::mutex>* lock) {
  if (!*admitted) {
    if (state_ == State::kJoining && !stop_ && !timedOut) return std::nullopt;
    if (state_ != State::kOpen) {
      // Read before the teardown, which sets state_ back to kIdle. A refusal has its own result;
      // running out of time or a stop gives DPERR_TIMEOUT.
      const HRESULT result = state_ == State::kJoinFailed ? joinResult_ : DPERR_TIMEOUT;
      TeardownLocked(false, lock);
      return result;
    }
    *admitted = true;
  }
  // Admitted: a member of the session only with a link to every other member, so that all
  // programs agree on who is in it. Without them the joiner leaves again (the goodbye tells
  // the host, which removes it for everybody) and the join fails.
  if (stop_) {
    joinComplete_ = true;
    return DP_OK;
  }
  if (state_ != State::kOpen) return DPERR_CONNECTIONLOST;
  bool linked = true;
  for (const auto& [id, node] : nodes_) {
    if (!node.linked) linked = false;
  }
  if (linked) {
    joinComplete_ = true;
    return DP_OK;
  }
  // Looked at only after the links, so a last link that comes up right at the deadline still makes
  // the join succeed.
  if (!timedOut) return std::nullopt;
  TeardownLocked(true, lock);
  return DPERR_NOCONNECTION;
}

// Creates or joins a session; an object holds one at a time, so anything but kIdle is refused,
// including a close still in progress. Creating finishes at once, while joining blocks until
// JoinProgressLocked gives a result. The failures after the links are open tear down again, so
// that another Open can follow.
HRESULT Session::Open(const SessionDesc* desc, uint32_t flags) {
  if (desc == nullptr) return DPERR_INVALIDPARAMS;
  std::unique_lock<std::mutex> lock(mu_);
  if (!initialized_) return DPERR_UNINITIALIZED;
  if (state_ != State::kIdle) return DPERR_ALREADYINITIALIZED;
  if ((flags & DPOPEN_CREATE) != 0) {
    if (!StartHostLocked()) return DPERR_UNAVAILABLE;
    if (discoverySockets_) {
      // Without the responder nobody could find the session, so failing to open it undoes the
      // links and fails the creation.
      responderFd_ = OpenResponderSocket(settings_.provider, settings_.discoveryPort);
      if (responderFd_ < 0) {
        TeardownLocked(false, &lock);
        return DPERR_UNAVAILABLE;
      }
    }
    instance_ = RandomGuid();
    application_ = desc->application;
    // Zero asks for as many players as allowed, and a larger number is cut to that limit.
    maxPlayers_ =
        desc->maxPlayers == 0 ? kMaxSessionPlayers : std::min(desc->maxPlayers, kMaxSessionPlayers);
    sessionFlags_ = desc->flags;
    sessionName_ = NameText(desc->sessionName);
    // Over the internet only those given the invite code may join.
    if (settings_.provider == Provider::kInternet) inviteSecret_ = NewInviteSecret();
    // The creator is always member 1 and host from the start, so ids for joiners begin at 2. It
    // counts as linked to itself, with no peer.
    selfId_ = 1;
    SetHostLocked(1);
    nextId_ = 2;
    Node self;
    self.id = selfId_;
    self.port = links_->Port();
    self.linked = true;
    nodes_[selfId_] = std::move(self);
    state_ = State::kOpen;
    joinComplete_ = true;
    Wake();
    return DP_OK;
  }
  if ((flags & DPOPEN_JOIN) == 0) return DPERR_INVALIDPARAMS;

  const std::string key = desc->instance.ToString();
  if (cache_.find(key) == cache_.end()) {
    // Not seen yet: ask once and wait for one refresh.
    SendQueryLocked();
    // The wait ends as soon as the wanted session answers; other sessions' answers do not end it.
    changed_.wait_for(lock, std::chrono::milliseconds(settings_.refreshMs),
                      [&] { return stop_ || cache_.count(key) != 0; });
  }
  auto entry = cache_.find(key);
  if (entry == cache_.end()) return DPERR_NOSESSIONS;
  const CachedSession target = entry->second;
  instance_ = desc->instance;
  // The application id comes from the first source that has one: the game's description, then the
  // last listing, then the host's own reply.
  application_ = !desc->application.IsZero()  ? desc->application
                 : !enumApplication_.IsZero() ? enumApplication_
                                              : target.reply.application;
  if (!StartHostLocked()) return DPERR_UNAVAILABLE;
  if (!BeginJoinLocked(target.ip, target.reply.port)) {
    TeardownLocked(false, &lock);
    return DPERR_NOCONNECTION;
  }
  // One deadline for both stages: time spent waiting for the host's admission is taken from the
  // time left for linking to the members.
  const Clock::time_point deadline = Clock::now() + JoinTimeout();
  bool admitted = false;
  for (;;) {
    const std::optional<HRESULT> result =
        JoinProgressLocked(Clock::now() >= deadline, &admitted, &lock);
    if (result.has_value()) return *result;
    // A wake for some other reason does no harm, since the loop judges the state afresh. After the
    // deadline JoinProgressLocked always returns a result, so the loop ends.
    changed_.wait_until(lock, deadline);
  }
}

// Brings the object back to kIdle from any state, with or without open links. The settings, the
// session cache and the network thread stay, so Open may be called again. The lock must be the one
// held on mu_: a graceful close of an open session releases it while it waits, so callers must
// look up nodes and groups afresh afterwards.
void Session::TeardownLocked(bool graceful, std::unique_lock<std::mutex>* lock) {
  if (links_->IsOpen()) {
    const bool wasOpen = state_ == State::kOpen;
    // Set before the wait below: a call from another thread meanwhile finds the session closed,
    // and an Open is refused until the teardown is done.
    state_ = State::kClosing;
    if (graceful && wasOpen) {
      // Tell everybody at once: reliably after everything sent so far, and as plain copies that
      // overtake a reliable packet held up by a loss. Each copy names how many reliable packets
      // came before it, so the receiver removes us once those have arrived.
      bool any = false;
      LinkMessage relayedBye;
      relayedBye.kind = Kind::kGoodbye;
      // Those relayed first: the host's link carries their goodbyes, and the host removes us
      // once its own has come.
      for (auto& [id, node] : nodes_) {
        if (!node.relayed) continue;
        // Encoded once per node before the first send, so the three plain copies and the reliable
        // one all carry the same count.
        relayedBye.count = node.sentReliable;
        const std::vector<uint8_t> bytes = EncodeLink(relayedBye);
        for (int copy = 0; copy < 3; ++copy) SendPacketLocked(&node, bytes, false);
        SendPacketLocked(&node, bytes, true);
      }
      for (auto& [id, node] : nodes_) {
        if (node.peer != 0 && node.linked) {
          LinkMessage bye;
          bye.kind = Kind::kGoodbye;
          bye.count = node.sentReliable;
          const std::vector<uint8_t> bytes = EncodeLink(bye);
          for (int copy = 0; copy < 3; ++copy) SendPacketLocked(&node, bytes, false);
          SendPacketLocked(&node, bytes, true);
          links_->Disconnect(node.peer, LinkLayer::Close::kLater);
          any = true;
        }
      }
      for (auto it = peers_.begin(); it != peers_.end();) {
        // Links that never became a member get no goodbye. They must go from peers_ here, or the
        // wait below, which ends when peers_ is empty, would last its full time for them.
        if (it->second.node == 0) {
          links_->Disconnect(it->first, LinkLayer::Close::kNow);
          it = peers_.erase(it);
        } else {
          ++it;
        }
      }
      links_->Flush();
      // Waiting makes sense only if somebody was told and the network thread is there to service
      // the links. The wait lasts the shorter of the two limits: a peer timeout of 5000 ms gives
      // 2000, one of 1500 gives 1500.
      if (any && thread_.joinable()) {
        Wake();
        // Long enough for a retry or two of the goodbye on a slow, lossy link.
        changed_.wait_for(*lock, std::min(PeerTimeout(), std::chrono::milliseconds(2000)),
                          [this] { return stop_ || !links_->IsOpen() || peers_.empty(); });
      }
    }
    // Skipped after a graceful close of an open session, whose links were told to close later so
    // that the goodbyes still get through.
    if (!graceful || !wasOpen) {
      // Every link is told at once that we are gone. A joiner refused by the host would
      // otherwise leave the host resending its refusal to our port, and a join tried again
      // at once from the same port (the game's known one) would take that for its own link
      // going away.
      for (const auto& [link, state] : peers_) links_->Disconnect(link, LinkLayer::Close::kNow);
    }
    links_->Destroy();
  }
  if (mapper_ != nullptr) {
    // Taken away from the router within a second or so.
    mapper_->Stop();
    mapper_.reset();
  }
  inviteSecret_ = 0;
  CloseSocket(&responderFd_);
  // Everything that belongs to the one session goes, so that the next Open cannot see its members,
  // groups or unread messages.
  peers_.clear();
  nodes_.clear();
  groups_.clear();
  relayPairs_.clear();
  pairClaims_.clear();
  earlyGroupData_.clear();
  inbox_.clear();
  // From here on DeliverOrSignal has no event to set for a player that no longer exists.
  SetReceiveEventLocked(nullptr);
  selfId_ = 0;
  SetHostLocked(0);
  seenIp_ = 0;
  seenPort_ = 0;
  toldMappedIp_ = 0;
  toldMappedPort_ = 0;
  deliveredHost_ = 0;
  nextId_ = 1;
  joinComplete_ = false;
  state_ = State::kIdle;
  Wake();
}

// Also ends the background search; the next asynchronous listing starts it again with a query of
// its own. Closing when nothing is open is harmless and returns DP_OK.
HRESULT Session::Close() {
  std::unique_lock<std::mutex> lock(mu_);
  TeardownLocked(true, &lock);
  refreshing_ = false;
  return DP_OK;
}

// Players and groups.

HRESULT Session::CreatePlayer(DPID* player, const PlayerName* name, Event* receiveEvent,
                              const void* data, uint32_t size, uint32_t) {
  if (player == nullptr || size > kMaxPlayerDataBytes || (size > 0 && data == nullptr)) {
    return DPERR_INVALIDPARAMS;
  }
  std::lock_guard<std::mutex> guard(mu_);
  if (const HRESULT open = CheckOpenLocked(); open != DP_OK) return open;
  Node* self = SelfLocked();
  // Each program has at most one player, and the player's id is the program's own member id, so no
  // id has to be requested from the host.
  if (self == nullptr || self->hasPlayer) return DPERR_CANTCREATEPLAYER;
  self->hasPlayer = true;
  self->shortName = NameText(name != nullptr ? name->shortName : nullptr);
  self->longName = NameText(name != nullptr ? name->longName : nullptr);
  // Stamped like every later write in SetDataLocked, and the stamp travels with the data in the
  // message.
  self->data.lamport = ++lamport_;
  self->data.writer = selfId_;
  const auto* bytes = static_cast<const uint8_t*>(data);
  self->data.data.assign(bytes, bytes + size);
  SetReceiveEventLocked(receiveEvent);
  LinkMessage created;
  created.kind = Kind::kPlayerCreated;
  created.shortName = self->shortName;
  created.longName = self->longName;
  created.data = self->data;
  BroadcastLocked(EncodeLink(created));
  *player = selfId_;
  return DP_OK;
}

HRESULT Session::DestroyPlayer(DPID player) {
  std::lock_guard<std::mutex> guard(mu_);
  // A lost connection is let through, so the game can clean up its player in the same way after a
  // loss.
  if (const HRESULT open = CheckOpenLocked(); open != DP_OK && open != DPERR_CONNECTIONLOST) {
    return open;
  }
  Node* self = SelfLocked();
  if (self == nullptr || player != selfId_ || !self->hasPlayer) {
    // Tells the two refusals apart: a player that exists but belongs to another program is denied,
    // any other id is invalid.
    auto other = nodes_.find(player);
    return other != nodes_.end() && other->second.hasPlayer ? DPERR_ACCESSDENIED
                                                            : DPERR_INVALIDPLAYER;
  }
  self->hasPlayer = false;
  self->data = Register();
  // No message per group is sent for this; the others hear only that the player is gone.
  for (auto& [id, group] : groups_) group.members.erase(selfId_);
  LinkMessage destroyed;
  destroyed.kind = Kind::kPlayerDestroyed;
  BroadcastLocked(EncodeLink(destroyed));
  inbox_.clear();
  SetReceiveEventLocked(nullptr);
  return DP_OK;
}

// Carries the group's names and data but not its members: those are announced one at a time by
// AddPlayerToGroup.
LinkMessage Session::GroupCreatedMessage(DPID id, const Group& group) {
  LinkMessage created;
  created.kind = Kind::kGroupCreated;
  created.id = id;
  created.shortName = group.shortName;
  created.longName = group.longName;
  created.data = group.data;
  return created;
}

HRESULT Session::CreateGroup(DPID* group, const PlayerName* name, const void* data, uint32_t size,
                             uint32_t) {
  if (group == nullptr || size > kMaxPlayerDataBytes || (size > 0 && data == nullptr)) {
    return DPERR_INVALIDPARAMS;
  }
  std::lock_guard<std::mutex> guard(mu_);
  if (const HRESULT open = CheckOpenLocked(); open != DP_OK) return open;
  // The counter must fit the id's low eight bits, so 255 is the last value it may take.
  // TeardownLocked leaves it running, so a later session does not start over at 1.
  if (groupCounter_ >= 255) return DPERR_CANTCREATEGROUP;
  // Unique without asking anybody: the creator's id and a counter of its own.
  const DPID id = kGroupIdBit | ((selfId_ & 0x7FFFFF) << 8) | ++groupCounter_;
  Group g;
  g.id = id;
  g.shortName = NameText(name != nullptr ? name->shortName : nullptr);
  g.longName = NameText(name != nullptr ? name->longName : nullptr);
  g.data.lamport = ++lamport_;
  g.data.writer = selfId_;
  const auto* bytes = static_cast<const uint8_t*>(data);
  g.data.data.assign(bytes, bytes + size);
  // Must be built before the group is moved into the map, which leaves g empty.
  const LinkMessage created = GroupCreatedMessage(id, g);
  g.host = hostId_;
  groups_[id] = std::move(g);
  BroadcastLocked(EncodeLink(created));
  *group = id;
  return DP_OK;
}

HRESULT Session::AddPlayerToGroup(DPID group, DPID player) {
  std::lock_guard<std::mutex> guard(mu_);
  if (const HRESULT open = CheckOpenLocked(); open != DP_OK) return open;
  auto g = groups_.find(group);
  if (g == groups_.end()) return DPERR_INVALIDGROUP;
  auto node = nodes_.find(player);
  if (node == nodes_.end() || !node->second.hasPlayer) return DPERR_INVALIDPLAYER;
  // Checked after the lookups, so an unknown player is reported as invalid and only a real one of
  // another program as denied.
  if (player != selfId_) return DPERR_ACCESSDENIED;  // each program adds its own player
  g->second.members.insert(player);
  LinkMessage member;
  member.kind = Kind::kGroupMember;
  // The message names only the group: the player meant is that of the program sending it.
  member.id = group;
  member.add = true;
  BroadcastLocked(EncodeLink(member));
  return DP_OK;
}

HRESULT Session::EnumPlayers(const Guid* instance, EnumPlayersCallback callback, void* context,
                             uint32_t) {
  return EnumNames(instance, DPPLAYERTYPE_PLAYER, callback, context);
}

HRESULT Session::EnumGroups(const Guid* instance, EnumPlayersCallback callback, void* context,
                            uint32_t) {
  return EnumNames(instance, DPPLAYERTYPE_GROUP, callback, context);
}

// Shared by the player and group listings. It copies ids and names under the lock and calls back
// after releasing it, so the callback may call the session again, and changes made meanwhile do
// not show in this listing.
HRESULT Session::EnumNames(const Guid* instance, uint32_t playerType, EnumPlayersCallback callback,
                           void* context) {
  if (callback == nullptr) return DPERR_INVALIDPARAMS;
  struct Entry {
    DPID id;
    std::string shortName, longName;
  };
  std::vector<Entry> entries;
  {
    std::lock_guard<std::mutex> guard(mu_);
    if (const HRESULT open = CheckOpenLocked(); open != DP_OK) return open;
    // Only the open session can be listed; a null or zero instance stands for it.
    if (instance != nullptr && !instance->IsZero() && *instance != instance_) {
      return DPERR_UNAVAILABLE;
    }
    if (playerType == DPPLAYERTYPE_GROUP) {
      for (const auto& [id, group] : groups_) {
        entries.push_back({id, group.shortName, group.longName});
      }
    } else {
      for (const auto& [id, node] : nodes_) {
        // A member without a player, such as one that has just joined, is not shown.
        if (node.hasPlayer) entries.push_back({id, node.shortName, node.longName});
      }
    }
  }
  for (const Entry& e : entries) {
    PlayerName name{e.shortName.c_str(), e.longName.c_str()};
    if (!callback(e.id, playerType, name, 0, context)) break;
  }
  return DP_OK;
}

namespace {
PlayerLinkType PlayerLinkTypeOf(LinkRoute route) {
  // Without a default case the compiler can warn when a new route is added here and forgotten.
  switch (route) {
    case LinkRoute::kDirect:
      return PlayerLinkType::kDirect;
    case LinkRoute::kMapped:
      return PlayerLinkType::kMapped;
    case LinkRoute::kPunched:
      return PlayerLinkType::kPunched;
    case LinkRoute::kRelayed:
      return PlayerLinkType::kRelayed;
    case LinkRoute::kUnknown:
      break;
  }
  return PlayerLinkType::kUnknown;
}

// The game usually calls twice, first for the size and then for the bytes. With a value of 12
// bytes and room for 8, it sets the size to 12, copies nothing and returns DPERR_BUFFERTOOSMALL. A
// null buffer gives that result even for an empty value.
HRESULT CopyOut(const std::vector<uint8_t>& value, void* data, uint32_t* size) {
  if (size == nullptr) return DPERR_INVALIDPARAMS;
  const auto length = static_cast<uint32_t>(value.size());
  if (data == nullptr || *size < length) {
    *size = length;
    return DPERR_BUFFERTOOSMALL;
  }
  if (length > 0) std::memcpy(data, value.data(), length);
  *size = length;
  return DP_OK;
}
}  // namespace

// Answers from our own copy, without asking the player's program.
HRESULT Session::GetPlayerData(DPID player, void* data, uint32_t* size, uint32_t) {
  std::lock_guard<std::mutex> guard(mu_);
  if (const HRESULT open = CheckOpenLocked(); open != DP_OK) return open;
  auto node = nodes_.find(player);
  if (node == nodes_.end() || !node->second.hasPlayer) return DPERR_INVALIDPLAYER;
  return CopyOut(node->second.data.data, data, size);
}

// Tells how a player is reached and how long a round trip takes. For our own player the result is
// true with the default values, as there is no link to measure.
bool Session::GetPlayerLink(DPID player, PlayerLink* out) {
  if (out == nullptr) return false;
  std::lock_guard<std::mutex> guard(mu_);
  if (CheckOpenLocked() != DP_OK) return false;
  auto found = nodes_.find(player);
  if (found == nodes_.end() || !found->second.hasPlayer) return false;
  const Node& node = found->second;
  PlayerLink link;
  if (player != selfId_) {
    // A relayed program has no link of its own to us; any other way counts once its link is up.
    const bool up = node.linked && node.peer != 0;
    link.type = up || node.route == LinkRoute::kRelayed ? PlayerLinkTypeOf(node.route)
                                                        : PlayerLinkType::kUnknown;
    // Only a link that is up is measured; otherwise the field keeps its default unless the relay
    // supplies a value.
    if (up) link.roundTripMs = links_->RoundTripMs(node.peer);
    // Through the relay: the round trip of the relayed pair's own stamps (both hops).
    if (node.relayed) link.roundTripMs = node.relayRoundTripMs;
  }
  *out = link;
  return true;
}

HRESULT Session::GetGroupData(DPID group, void* data, uint32_t* size, uint32_t) {
  std::lock_guard<std::mutex> guard(mu_);
  if (const HRESULT open = CheckOpenLocked(); open != DP_OK) return open;
  auto g = groups_.find(group);
  if (g == groups_.end()) return DPERR_INVALIDGROUP;
  return CopyOut(g->second.data.data, data, size);
}

HRESULT Session::SetPlayerData(DPID player, const void* data, uint32_t size, uint32_t) {
  if (size > kMaxPlayerDataBytes || (size > 0 && data == nullptr)) return DPERR_INVALIDPARAMS;
  std::lock_guard<std::mutex> guard(mu_);
  if (const HRESULT open = CheckOpenLocked(); open != DP_OK) return open;
  auto node = nodes_.find(player);
  if (node == nodes_.end() || !node->second.hasPlayer) return DPERR_INVALIDPLAYER;
  // A player's data has a single writer, its own program, so the others may only read it.
  if (player != selfId_) return DPERR_ACCESSDENIED;
  SetDataLocked(&node->second.data, DPPLAYERTYPE_PLAYER, player, data, size);
  return DP_OK;
}

HRESULT Session::SetGroupData(DPID group, const void* data, uint32_t size, uint32_t) {
  if (size > kMaxPlayerDataBytes || (size > 0 && data == nullptr)) return DPERR_INVALIDPARAMS;
  std::lock_guard<std::mutex> guard(mu_);
  if (const HRESULT open = CheckOpenLocked(); open != DP_OK) return open;
  auto g = groups_.find(group);
  if (g == groups_.end()) return DPERR_INVALIDGROUP;
  if (!IsHostLocked()) {
    // Group data is the host's to write; the others refuse a member's write. A member's own
    // write stays here, with the stamp of the host's last write, so the host's next one wins.
    const auto* bytes = static_cast<const uint8_t*>(data);
    g->second.data.data.assign(bytes, bytes + size);
    return DP_OK;
  }
  SetDataLocked(&g->second.data, DPPLAYERTYPE_GROUP, group, data, size);
  return DP_OK;
}

// The one way local writes are shared: the whole value is replaced and sent with its new stamp,
// never just the changed part. The caller has already checked the size and the right to write.
void Session::SetDataLocked(Register* reg, uint32_t targetType, DPID id, const void* data,
                            uint32_t size) {
  reg->lamport = ++lamport_;
  reg->writer = selfId_;
  const auto* bytes = static_cast<const uint8_t*>(data);
  reg->data.assign(bytes, bytes + size);
  LinkMessage set;
  set.kind = Kind::kDataSet;
  set.targetType = targetType;
  set.id = id;
  set.data = *reg;
  BroadcastLocked(EncodeLink(set));
}

// Messages.

HRESULT Session::SendLocked(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size) {
  // All checks come before anything is queued, so a failed send reaches nobody, not even in part.
  if (const HRESULT open = CheckOpenLocked(); open != DP_OK) return open;
  Node* self = SelfLocked();
  // Only the local player may be named as the sender.
  if (self == nullptr || !self->hasPlayer || from != selfId_) return DPERR_INVALIDPLAYER;
  if (data == nullptr || size == 0) return DPERR_INVALIDPARAMS;
  if (size > kMaxGameMessageBytes) return DPERR_BUFFERTOOLARGE;
  std::vector<Node*> targets;
  bool toSelf = false;
  if (to == DPID_ALLPLAYERS) {
    for (auto& [id, node] : nodes_) {
      // The sender gets no copy of a message to all; the same holds for a group it belongs to.
      if (id != selfId_ && node.hasPlayer) targets.push_back(&node);
    }
  } else if (to == selfId_) {
    toSelf = true;
  } else if (auto g = groups_.find(to); g != groups_.end()) {
    // Members whose program or player is gone are skipped. A group with nobody else in it leaves
    // no targets, and the send still succeeds.
    for (DPID member : g->second.members) {
      auto node = nodes_.find(member);
      if (member != selfId_ && node != nodes_.end() && node->second.hasPlayer) {
        targets.push_back(&node->second);
      }
    }
  } else {
    auto node = nodes_.find(to);
    if (node == nodes_.end() || !node->second.hasPlayer) return DPERR_INVALIDPLAYER;
    targets.push_back(&node->second);
  }
  if (toSelf) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A message to oneself goes straight into the inbox and needs no link.
    PostLocked(selfId_, std::vector<uint8_t>(bytes, bytes + size));
  }
  const bool own = (flags & DPSEND_OWNCHANNEL) != 0;
  // A send on its own channel is always reliable, even without DPSEND_GUARANTEED.
  const bool reliable = own || (flags & DPSEND_GUARANTEED) != 0;
  const int channel = own ? kChannelOwn : reliable ? kChannelReliable : kChannelPlain;
  if (targets.empty() || !links_->IsOpen()) return DP_OK;
  // One byte in front tells the receiver this is game data: a message of 10 bytes goes out as 11.
  // The packet is built once and used for every target.
  std::vector<uint8_t> packet(size + 1);
  packet[0] = static_cast<uint8_t>(Kind::kGame);
  std::memcpy(packet.data() + 1, data, size);
  for (Node* node : targets) SendToNodeLocked(node, channel, packet, reliable);
  links_->Flush();
  // A reliable packet brings a resend timer that the sleeping network thread did not count when it
  // chose its wait, so it must wake and choose again. A plain packet is never resent.
  if (reliable) WakeForTimersLocked();
  return DP_OK;
}

HRESULT Session::Send(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size) {
  std::lock_guard<std::mutex> guard(mu_);
  return SendLocked(from, to, flags, data, size);
}

HRESULT Session::SendEx(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size,
                        uint32_t, uint32_t, void*, uint32_t* messageId) {
  std::lock_guard<std::mutex> guard(mu_);
  const HRESULT result = SendLocked(from, to, flags, data, size);
  // A failed send gets no id and no completion message, and one without DPSEND_ASYNC returns its
  // plain result. For an asynchronous send, DPERR_PENDING below means success.
  if (result < 0 || (flags & DPSEND_ASYNC) == 0) return result;
  // The packet is already with ENet: the send is queued and completes on its own.
  const uint32_t id = ++messageCounter_;
  if (messageId != nullptr) *messageId = id;
  if ((flags & DPSEND_NOSENDCOMPLETEMSG) == 0) {
    SysSendComplete block{};
    block.type = DPSYS_SENDCOMPLETE;
    block.result = DP_OK;
    block.messageId = id;
    block.sendTime = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(&block);
    // Queued like any received message, from the system id, so the game reads it through Receive.
    PostLocked(DPID_SYSMSG, std::vector<uint8_t>(p, p + sizeof(block)));
  }
  return DPERR_PENDING;
}

HRESULT Session::Receive(DPID* from, DPID* to, uint32_t, void* data, uint32_t* size) {
  if (size == nullptr) return DPERR_INVALIDPARAMS;
  std::lock_guard<std::mutex> guard(mu_);
  if (inbox_.empty()) return DPERR_NOMESSAGES;
  Incoming& message = inbox_.front();
  const auto length = static_cast<uint32_t>(message.data.size());
  // The message stays at the front of the queue, so the game can call again with a buffer of the
  // size reported here.
  if (data == nullptr || *size < length) {
    *size = length;
    return DPERR_BUFFERTOOSMALL;
  }
  std::memcpy(data, message.data.data(), length);
  *size = length;
  if (from != nullptr) *from = message.from;
  if (to != nullptr) *to = message.to;
  // Messages are read later than they arrive, and the host may have changed in between. Keeping
  // the host stored with this message lets HostForHandlers answer as of the message being handled.
  deliveredHost_ = message.host;
  // Must come last: message refers to the entry removed here.
  inbox_.pop_front();
  return DP_OK;
}

// Before the first message of a session has been read there is no such host, and the current one
// is given.
DPID Session::HostForHandlers() {
  std::lock_guard<std::mutex> guard(mu_);
  return deliveredHost_ != 0 ? deliveredHost_ : hostId_;
}

void Session::SetDeafTo(DPID from, bool deaf) {
  std::lock_guard<std::mutex> guard(mu_);
  if (deaf) {
    deafTo_.insert(from);
  } else {
    deafTo_.erase(from);
  }
}

// Address and port count only together: if either is zero, both are stored as zero.
void Session::SetMappedAddress(uint32_t ip, uint16_t port) {
  std::lock_guard<std::mutex> guard(mu_);
  mappedIp_ = port != 0 ? ip : 0;
  mappedPort_ = ip != 0 ? port : 0;
}

// Replaces all the options at once; EnumConnections reads the game port from them at each call.
void Session::SetOptions(const SessionOptions& options) {
  std::lock_guard<std::mutex> guard(mu_);
  options_ = options;
}

void Session::GetStats(SessionStats* out) {
  std::lock_guard<std::mutex> guard(mu_);
  out->bytesSent = links_->SentBytes();
  out->packetsSent = links_->SentPackets();
  out->malformedDropped = malformed_.load();
  out->enetPort = links_->Port();
}

}  // namespace sorumedo::session

namespace sorumedo {

// The new object has no connection yet: InitializeConnection must come before listing or opening
// sessions. The caller ends it with Release.
HRESULT CreateDirectPlay(IDirectPlay4A** out) {
  if (out == nullptr) return DPERR_INVALIDPARAMS;
  auto* made = new (std::nothrow) session::Session();
  if (made == nullptr) return DPERR_OUTOFMEMORY;
  *out = made;
  return DP_OK;
}

// The cast gives null both for a null pointer and for another implementation of the interface, so
// one check covers the two; the functions below rely on the same.
bool GetSessionStats(IDirectPlay4A* session, SessionStats* out) {
  auto* s = dynamic_cast<session::Session*>(session);
  if (s == nullptr || out == nullptr) return false;
  s->GetStats(out);
  return true;
}

bool SetSessionDeafTo(IDirectPlay4A* session, DPID from, bool deaf) {
  auto* s = dynamic_cast<session::Session*>(session);
  if (s == nullptr) return false;
  s->SetDeafTo(from, deaf);
  return true;
}

bool SetSessionOptions(IDirectPlay4A* session, const SessionOptions& options) {
  auto* s = dynamic_cast<session::Session*>(session);
  if (s == nullptr) return false;
  s->SetOptions(options);
  return true;
}

bool SetSessionMappedAddress(IDirectPlay4A* session, uint32_t ip, uint16_t port) {
  auto* s = dynamic_cast<session::Session*>(session);
  if (s == nullptr) return false;
  s->SetMappedAddress(ip, port);
  return true;
}

bool GetSessionHost(IDirectPlay4A* session, DPID* host) {
  if (session == nullptr || host == nullptr) return false;
  auto* s = dynamic_cast<session::Session*>(session);
  // Another implementation answers through its own method. That call needs a real object, which is
  // why null is ruled out first.
  if (s == nullptr) return session->HostForTheHandlers(host);
  *host = s->HostForHandlers();
  return true;
}

}  // namespace sorumedo
