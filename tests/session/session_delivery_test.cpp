// The network thread's hand-off: with a delivery hook the messages reach it on the network
// thread in order and the receive event stays quiet; a hook that declines, or none, leaves
// them to the receive event. A join looks for the host's answer without a fixed pause.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "session_harness.h"

namespace sorumedo::testing {
namespace {

struct Hook {
  IDirectPlay4A* dp = nullptr;
  std::atomic<bool> take{true};
  std::mutex lock;
  std::vector<uint8_t> firstBytes;  // of each game message taken
  std::vector<std::thread::id> threads;
  static bool Deliver(void* context) {
    auto* self = static_cast<Hook*>(context);
    if (!self->take.load()) return false;
    uint8_t buffer[256];
    for (;;) {
      DPID from = 0, to = 0;
      uint32_t size = sizeof(buffer);
      if (self->dp->Receive(&from, &to, DPRECEIVE_ALL, buffer, &size) != DP_OK) break;
      if (from == DPID_SYSMSG) continue;
      std::lock_guard<std::mutex> guard(self->lock);
      self->firstBytes.push_back(buffer[0]);
      self->threads.push_back(std::this_thread::get_id());
    }
    return true;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return firstBytes.size();
  }
};

class SessionDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.Create("delivery"), DP_OK);
    ASSERT_EQ(host.MakePlayer("host"), DP_OK);
    ASSERT_EQ(guest.Join(FindSession(guest.dp)), DP_OK);
    ASSERT_EQ(guest.MakePlayer("guest"), DP_OK);
    ASSERT_TRUE(WaitUntil([&] { return host.Players().size() == 2; }));
    host.Pump();  // the guest's creation
    while (host.event.Wait(0)) {
    }
  }
  void Send(uint8_t first, uint32_t flags = 0) {
    const uint8_t message[3] = {first, 2, 3};
    ASSERT_EQ(guest.dp->Send(guest.id, host.id, flags, message, sizeof(message)), DP_OK);
  }

  uint16_t port = FreshPort();
  Member host{LocalConnection(port)};
  Member guest{LocalConnection(port)};
};

TEST_F(SessionDelivery, TheHookTakesMessagesOnTheNetworkThreadInOrderAndDeclinedOnesSignal) {
  Hook hook;
  hook.dp = host.dp;
  ASSERT_TRUE(SetDeliveryHook(host.dp, &Hook::Deliver, &hook));
  // What came before the hook (late system messages of the join) is still the event's.
  host.Pump();
  while (host.event.Wait(0)) {
  }
  for (uint8_t i = 0; i < 20; ++i) Send(i, DPSEND_GUARANTEED);
  ASSERT_TRUE(WaitUntil([&] { return hook.Count() == 20; }));
  {
    std::lock_guard<std::mutex> guard(hook.lock);
    for (uint8_t i = 0; i < 20; ++i) EXPECT_EQ(hook.firstBytes[i], i);
    for (const std::thread::id& t : hook.threads) {
      EXPECT_NE(t, std::this_thread::get_id());
      EXPECT_EQ(t, hook.threads.front()) << "always the one network thread";
    }
  }
  EXPECT_FALSE(host.event.Wait(0)) << "taken messages do not wake the receive thread";

  // Declined: the message stays queued and the receive event says so.
  hook.take = false;
  Send(40);
  ASSERT_TRUE(host.event.Wait(5000));
  ASSERT_TRUE(host.WaitFor([](const Received& r) { return r.from != DPID_SYSMSG; }));
  EXPECT_EQ(hook.Count(), 20u);

  // Removed: the receive event again.
  ASSERT_TRUE(SetDeliveryHook(host.dp, nullptr, nullptr));
  hook.take = true;
  host.Forget();
  Send(41);
  ASSERT_TRUE(host.event.Wait(5000));
  ASSERT_TRUE(host.WaitFor([](const Received& r) { return !r.data.empty() && r.data[0] == 41; }));
  EXPECT_EQ(hook.Count(), 20u);
}

TEST(SessionDiscoveryWait, AWaitForTheAnswerReturnsWhenItComesAndFalseWhenNoneDoes) {
  const uint16_t port = FreshPort();
  Member host{LocalConnection(port, 1500, 60000)};
  ASSERT_EQ(host.Create("answer"), DP_OK);
  Member seeker{LocalConnection(port, 1500, 60000)};
  const uint64_t before = DiscoveryReplies(seeker.dp);
  // The first asynchronous enumeration only asks; the answer comes after it.
  Enumerate(seeker.dp, DPENUMSESSIONS_ASYNC);
  ASSERT_TRUE(WaitForDiscoveryReply(seeker.dp, before, 60000));
  EXPECT_GT(DiscoveryReplies(seeker.dp), before);
  EXPECT_EQ(Enumerate(seeker.dp, DPENUMSESSIONS_ASYNC).size(), 1u);
  // Nobody else answers: a wait for a further reply ends at its limit, false.
  EXPECT_FALSE(WaitForDiscoveryReply(seeker.dp, DiscoveryReplies(seeker.dp), 50));
}

}  // namespace
}  // namespace sorumedo::testing
