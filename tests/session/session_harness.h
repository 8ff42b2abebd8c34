// Helpers for the session tests: a member (one session object with its player and what it has
// received) and waits with generous limits. Everything runs on loopback with the Local
// provider on a discovery port of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/session/directplay.h"
#include "platform/system/event.h"
#include "support/test_env.h"

namespace sorumedo::testing {

// One message with its own copy of the bytes. SysType() means something only when from is
// DPID_SYSMSG, since it reads the first four bytes of any message; shorter data gives 0.
struct Received {
  DPID from;
  DPID to;
  std::vector<uint8_t> data;
  uint32_t SysType() const {
    uint32_t type = 0;
    if (data.size() >= 4) std::memcpy(&type, data.data(), 4);
    return type;
  }
};

// A discovery port for this test alone (test programs may run side by side).
inline uint16_t FreshPort() { return ReserveDiscoveryPort(); }

// Port 5000 with the defaults gives "provider=local;port=5000;timeout=1500;refresh=200".
inline std::string LocalConnection(uint16_t port, uint32_t timeoutMs = 1500,
                                   uint32_t refreshMs = 200) {
  return "provider=local;port=" + std::to_string(port) + ";timeout=" + std::to_string(timeoutMs) +
         ";refresh=" + std::to_string(refreshMs);
}

// Polls until pred() holds or the limit passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& pred, double seconds = 5.0) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A last look, since the condition may have come true during the final sleep. It also means pred
  // runs at least once, even with a limit of 0.
  return pred();
}

// Virtual time for the session tests whose point is not the clock (the simulation world without
// faults, tests/sim/sim_world.h): the sessions run on a network in memory, turn by turn on the
// test's thread, and the time-outs pass as fast as the turns run. A member made on it waits through
// it.
class VirtualTime {
 public:
  virtual ~VirtualTime() = default;
  // Runs every program's turns, moving time on, until pred holds or `seconds` passed.
  virtual bool RunUntil(const std::function<bool()>& pred, double seconds) = 0;
  virtual IDirectPlay4A* MakeSession(const std::string& connection) = 0;
  // Before the session is released: it has no turns any more.
  virtual void Forget(IDirectPlay4A* dp) = 0;
  // What Open(DPOPEN_JOIN) does once discovery found the session (there is none here).
  virtual HRESULT Join(IDirectPlay4A* dp, const Guid& instance) = 0;
  // The instance of the session this program created.
  virtual Guid InstanceOf(IDirectPlay4A* dp) = 0;
};

// Waits for pred: in virtual time on net, else polling on the real clock.
inline bool WaitUntilOn(VirtualTime* net, const std::function<bool()>& pred,
                        double seconds = 5.0) {
  return net != nullptr ? net->RunUntil(pred, seconds) : WaitUntil(pred, seconds);
}

class Member {
 public:
  explicit Member(const std::string& connection) {
    EXPECT_EQ(CreateDirectPlay(&dp), DP_OK);
    EXPECT_EQ(dp->InitializeConnection(connection.c_str(), 0), DP_OK);
  }
  // A member on a network in virtual time.
  Member(VirtualTime& net, const std::string& connection) : net_(&net) {
    dp = net.MakeSession(connection);
  }
  ~Member() {
    if (dp != nullptr) {
      dp->Close();
      if (net_ != nullptr) net_->Forget(dp);
      dp->Release();
    }
  }
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;

  HRESULT Create(const char* sessionName, uint32_t maxPlayers = 8) {
    SessionDesc desc{};
    desc.size = 80;
    desc.flags = DPSESSION_MIGRATEHOST;
    desc.application = applicationGuid;
    desc.maxPlayers = maxPlayers;
    desc.sessionName = sessionName;
    return dp->Open(&desc, DPOPEN_CREATE);
  }
  HRESULT Join(const Guid& instance) {
    if (net_ != nullptr) return net_->Join(dp, instance);
    SessionDesc desc{};
    desc.size = 80;
    desc.instance = instance;
    return dp->Open(&desc, DPOPEN_JOIN);
  }
  HRESULT MakePlayer(const char* name) {
    PlayerName n{name, nullptr};
    return dp->CreatePlayer(&id, &n, &event, nullptr, 0, 0);
  }

  // Takes every waiting message into got, with the buffer protocol of the receive thread.
  void Pump() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<uint8_t> buffer;
    uint32_t size = 0;
    for (;;) {
      DPID from = 0, to = 0;
      const HRESULT r =
          dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.empty() ? nullptr : buffer.data(), &size);
      if (r == DPERR_BUFFERTOOSMALL) {
        buffer.assign(size, 0);
        continue;
      }
      if (r != DP_OK) break;
      got.push_back({from, to, std::vector<uint8_t>(buffer.begin(), buffer.begin() + size)});
    }
  }
  // Waits until some received message matches.
  bool WaitFor(const std::function<bool(const Received&)>& match, double seconds = 5.0) {
    return WaitUntilOn(
        net_,
        [&] {
          Pump();
          std::lock_guard<std::mutex> guard(lock_);
          for (const Received& r : got) {
            if (match(r)) return true;
          }
          return false;
        },
        seconds);
  }
  bool WaitForSys(uint32_t type, DPID id, double seconds = 5.0) {
    return WaitFor(
        [&](const Received& r) {
          if (r.from != DPID_SYSMSG || r.SysType() != type) return false;
          if (id == 0) return true;
          DPID who = 0;
          if (r.data.size() >= 12) std::memcpy(&who, r.data.data() + 8, 4);
          return who == id;
        },
        seconds);
  }
  std::vector<Received> Messages() {
    Pump();
    std::lock_guard<std::mutex> guard(lock_);
    return got;
  }
  void Forget() {
    std::lock_guard<std::mutex> guard(lock_);
    got.clear();
  }
  std::vector<DPID> Players() {
    std::vector<DPID> ids;
    dp->EnumPlayers(
        nullptr,
        [](DPID id, uint32_t, const PlayerName&, uint32_t, void* context) {
          static_cast<std::vector<DPID>*>(context)->push_back(id);
          return true;
        },
        &ids, 0);
    return ids;
  }

  // The session this member created, as a joiner finds it.
  Guid Instance() { return net_ != nullptr ? net_->InstanceOf(dp) : FindSession(dp); }

  IDirectPlay4A* dp = nullptr;
  Event event;
  DPID id = 0;
  std::vector<Received> got;

 private:
  static Guid FindSession(IDirectPlay4A* dp);
  VirtualTime* net_ = nullptr;
  std::mutex lock_;
};

// What a test waits for instead of sleeping before it asserts that something did NOT arrive:
// a guaranteed message from `from` to `to`, sent after the thing that must not come. Guaranteed
// messages and the session's own control packets travel in order on one channel per link, so
// once the marker is in `to`'s messages, whatever `from` sent `to` before it on that channel,
// and whatever `to` queued for itself before it, is there too. A plain (unsequenced) send is
// flushed into a datagram of its own before Send returns, and loopback keeps one socket's
// datagrams to another in order, so a marker sent after it comes after it too.
constexpr uint8_t kMarker = 0xEE;
inline bool MarkerArrives(Member& from, Member& to, uint8_t mark, double seconds = 10.0) {
  const uint8_t marker[] = {kMarker, mark};
  if (from.dp->Send(from.id, to.id, DPSEND_GUARANTEED, marker, sizeof(marker)) != DP_OK) {
    return false;
  }
  return to.WaitFor(
      [&](const Received& r) {
        return r.from == from.id && r.data == std::vector<uint8_t>(marker, marker + 2);
      },
      seconds);
}

struct FoundSession {
  Guid instance;
  std::string name;
  uint32_t current;
  uint32_t max;
};

inline std::vector<FoundSession> Enumerate(IDirectPlay4A* dp, uint32_t flags,
                                           uint32_t timeout = 300) {
  std::vector<FoundSession> found;
  SessionDesc filter{};
  filter.size = 80;
  filter.application = applicationGuid;
  dp->EnumSessions(
      &filter, timeout,
      [](const SessionDesc* desc, uint32_t*, uint32_t flags, void* context) {
        // The time limit is reported through the same callback. It is checked before desc is read,
        // and false ends the enumeration instead of waiting for another round.
        if ((flags & DPESC_TIMEDOUT) != 0) return false;
        static_cast<std::vector<FoundSession>*>(context)->push_back(
            {desc->instance, desc->sessionName, desc->currentPlayers, desc->maxPlayers});
        return true;
      },
      &found, flags);
  return found;
}

// Finds the one session of this test (synchronous enumeration), or fails the test.
inline Guid FindSession(IDirectPlay4A* dp) {
  std::vector<FoundSession> found;
  // One round may pass before the host answers, so rounds of 200 ms are repeated within
  // WaitUntil's limit.
  WaitUntil([&] {
    found = Enumerate(dp, 0, 200);
    return !found.empty();
  });
  EXPECT_EQ(found.size(), 1u);
  // EXPECT_EQ does not end the function, so an empty result still needs a value: the zero GUID.
  return found.empty() ? Guid{} : found[0].instance;
}

inline Guid Member::FindSession(IDirectPlay4A* dp) { return testing::FindSession(dp); }

}  // namespace sorumedo::testing
