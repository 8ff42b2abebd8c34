// The session in simulation (see sim_world.h): a few hundred seeded schedules of every fault
// with the invariants checked at every step, the exact replay of a seed, and two schedules
// written by hand for faults the random ones hit too seldom to be sure of them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/session/wire.h"
#include "sim_world.h"

namespace sorumedo::sim {
namespace {

bool TraceWanted() {
  const char* text = std::getenv("SORUMEDO_SIM_TRACE");
  return text != nullptr && *text == '1';
}

TEST(Sim, RandomSchedulesKeepTheInvariants) {
  const SeedRange seeds = SeedsFromEnvironment();
  const auto start = std::chrono::steady_clock::now();
  RunStats total;
  uint64_t runs = 0, failed = 0, withLoss = 0, joinFails = 0;
  for (uint64_t seed = seeds.first; seed < seeds.first + seeds.count; ++seed) {
    const Schedule schedule = Schedule::FromSeed(seed);
    World world(schedule, seed, TraceWanted());
    const std::vector<std::string> violations = world.Run();
    const RunStats& s = world.Stats();
    ++runs;
    total.kills += s.kills;
    total.stalls += s.stalls;
    total.cuts += s.cuts;
    total.leaves += s.leaves;
    total.liars += s.liars;
    total.forgers += s.forgers;
    total.joinsOk += s.joinsOk;
    total.joinsFailed += s.joinsFailed;
    total.lost += s.lost;
    total.duplicated += s.duplicated;
    total.reordered += s.reordered;
    total.forged += s.forged;
    total.lies += s.lies;
    total.linksGivenUp += s.linksGivenUp;
    total.turns += s.turns;
    total.relayedPairs += s.relayedPairs;
    total.relayedLinks += s.relayedLinks;
    total.sent += s.sent;
    if (s.anyLoss) ++withLoss;
    if (s.joinsFailed > 0) ++joinFails;
    if (violations.empty()) continue;
    ++failed;
    std::string text = "seed " + std::to_string(seed) + " broke an invariant:\n";
    for (const std::string& v : violations) text += "  " + v + "\n";
    text += schedule.Describe();
    text += "replay: SORUMEDO_SIM_SEEDS=" + std::to_string(seed) +
            " SORUMEDO_SIM_TRACE=1 tests/test_sim --gtest_filter=Sim.RandomSchedulesKeepTheInvariants\n";
    ADD_FAILURE() << text;
    const char* most = std::getenv("SORUMEDO_SIM_MAX_FAILURES");
    if (failed >= (most != nullptr ? std::strtoull(most, nullptr, 10) : 10)) break;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "%llu runs (seeds %llu..%llu) in %.1f s, %llu broke an invariant\n"
      "  faults: %d kills, %d stalls, %d cuts, %d leaves, %d liars (%llu lies), %d forgers "
      "(%llu forged packets); %llu runs with loss, %llu lost, %llu duplicated, %llu reordered "
      "of %llu sent; %llu links given up\n"
      "  joins: %d completed, %d failed (in %llu runs); %llu network turns\n"
      "  relays: %d pairs that cannot dial each other, %d links relayed at the end\n",
      static_cast<unsigned long long>(runs), static_cast<unsigned long long>(seeds.first),
      static_cast<unsigned long long>(seeds.first + runs - 1), seconds,
      static_cast<unsigned long long>(failed), total.kills, total.stalls, total.cuts,
      total.leaves, total.liars, static_cast<unsigned long long>(total.lies), total.forgers,
      static_cast<unsigned long long>(total.forged), static_cast<unsigned long long>(withLoss),
      static_cast<unsigned long long>(total.lost),
      static_cast<unsigned long long>(total.duplicated),
      static_cast<unsigned long long>(total.reordered),
      static_cast<unsigned long long>(total.sent),
      static_cast<unsigned long long>(total.linksGivenUp), total.joinsOk, total.joinsFailed,
      static_cast<unsigned long long>(joinFails), static_cast<unsigned long long>(total.turns),
      total.relayedPairs, total.relayedLinks);
}

TEST(Sim, ASeedReplaysExactly) {
  for (uint64_t seed : {3ull, 11ull, 42ull}) {
    World first(Schedule::FromSeed(seed), seed, false);
    World second(Schedule::FromSeed(seed), seed, false);
    const std::vector<std::string> a = first.Run();
    const std::vector<std::string> b = second.Run();
    EXPECT_EQ(first.Digest(), second.Digest()) << "seed " << seed;
    EXPECT_EQ(a, b) << "seed " << seed;
    EXPECT_EQ(first.Stats().sent, second.Stats().sent) << "seed " << seed;
  }
}

// Clean links, nobody killed: only what the scenario adds.
Schedule Quiet(int programs, Micros faultsEnd, Micros end) {
  Schedule s;
  s.programs = programs;
  s.faultsEnd = faultsEnd;
  s.end = end;
  s.joinAt.assign(programs, 0);
  s.killAt.assign(programs, kNever);
  s.leaveAt.assign(programs, kNever);
  s.liar.assign(programs, false);
  s.forger.assign(programs, false);
  s.quality.assign(programs, std::vector<Quality>(programs, Quality{0, 5 * kMs, 0, 0}));
  return s;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// A joiner sends nothing until its welcome arrives. The welcome lost and resent 2.25 s later
// (as a lossy link did once in 188 joins) must not get the live joiner removed.
TEST(Sim, AJoinerWhoseWelcomeComesLateIsNotRemoved) {
  Schedule s = Quiet(2, 5 * kSec, 20 * kSec);
  s.joinAt[1] = 1 * kSec;
  bool held = false;
  s.holdReliable = [&held](int from, int, const std::vector<uint8_t>& bytes) -> Micros {
    if (from != 0 || held || bytes.empty() ||
        bytes[0] != static_cast<uint8_t>(session::Kind::kWelcome)) {
      return 0;
    }
    held = true;
    return 2250 * kMs;
  };
  World world(s, 1, TraceWanted());
  const std::vector<std::string> violations = world.Run();
  EXPECT_TRUE(held);
  EXPECT_FALSE(world.AnyLiveRemoval()) << Lines(violations);
  EXPECT_TRUE(violations.empty()) << Lines(violations);
  EXPECT_EQ(world.Stats().joinsOk, 1);
}

// Three programs; the host is killed; the newest keeps saying it heard the host 0 ms ago. The
// oldest survivor must take over within two silence limits of the host's last packet (one
// of silence, at most one more that the lie can hold it back), and all end with it as host.
TEST(Sim, LyingHeartbeatsHoldATakeOverBackByAtMostOneSilenceLimit) {
  Schedule s = Quiet(3, 8 * kSec, 40 * kSec);
  s.joinAt[1] = 1 * kSec;
  s.joinAt[2] = 2 * kSec;
  s.liar[2] = true;
  const Micros killed = 6 * kSec;
  s.killAt[0] = killed;
  World world(s, 1, TraceWanted());
  const std::vector<std::string> violations = world.Run();
  EXPECT_GT(world.Stats().lies, 0u);
  const Micros limit = static_cast<Micros>(s.timeoutMs) * kMs;
  ASSERT_NE(world.BecameHostAt(1), kNever) << "the oldest survivor never took over\n"
                                           << Lines(violations);
  EXPECT_LE(world.BecameHostAt(1) - killed, 2 * limit + 500 * kMs);
  EXPECT_TRUE(violations.empty()) << Lines(violations);
}

}  // namespace
}  // namespace sorumedo::sim
