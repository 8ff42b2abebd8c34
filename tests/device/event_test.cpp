// The events one thread sets and another waits on, alone or several together.
#include "platform/system/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace sorumedo::testing {
namespace {

TEST(EventTest, AutoAndManualResetAndTheLowestIndexFirst) {
  struct Case {
    bool autoReset;
    bool setA;
    bool setB;
    int first;   // what WaitAny({a, b}, 0) gives
    int second;  // and then again
  };
  const Case cases[] = {
      {true, false, false, -1, -1}, {true, true, false, 0, -1}, {true, false, true, 1, -1},
      {true, true, true, 0, 1},     {false, true, false, 0, 0}, {false, false, true, 1, 1},
      {false, true, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.autoReset << c.setA << c.setB);
    Event a(c.autoReset);
    Event b(c.autoReset);
    if (c.setA) a.Set();
    if (c.setB) b.Set();
    Event* const both[] = {&a, &b};
    EXPECT_EQ(Event::WaitAny(both, 2, 0), c.first);
    EXPECT_EQ(Event::WaitAny(both, 2, 0), c.second);
  }
}

TEST(EventTest, ResetTakesBackASetAndANullEventIsNeverSet) {
  Event manual(false);
  manual.Set();
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));
  Event* const withNull[] = {nullptr, &manual};
  manual.Set();
  EXPECT_EQ(Event::WaitAny(withNull, 2, 0), 1);
}

// However the threads meet (a set before the wait, during it, from several threads at once),
// every set of an auto-reset event is taken by exactly one wait.
TEST(EventTest, EverySetFromAnotherThreadWakesOneWaitAndIsTakenOnce) {
  constexpr int kSets = 2000;
  Event work;
  Event stop(false);
  std::atomic<int> taken{0};
  std::vector<std::thread> waiters;
  for (int w = 0; w < 3; ++w) {
    waiters.emplace_back([&] {
      Event* const events[] = {&work, &stop};
      while (Event::WaitAny(events, 2) == 0) taken.fetch_add(1);
    });
  }
  Event done;
  std::thread setter([&] {
    for (int i = 0; i < kSets; ++i) {
      work.Set();
      // The next set only after this one was taken, so no two merge into one.
      while (taken.load() <= i) std::this_thread::yield();
    }
    done.Set();
  });
  EXPECT_TRUE(done.Wait());
  stop.Set();
  setter.join();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(taken.load(), kSets);
}

}  // namespace
}  // namespace sorumedo::testing
