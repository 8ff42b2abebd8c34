// The host's proof chain: the hash it stands on, and what a receiver takes as a value of the
// chain that only the host can have handed out.
#include "platform/session/host_proof.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace sorumedo::session {
namespace {

using TimePoint = ProofWatch::TimePoint;

std::string Hex(const std::array<uint8_t, 32>& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(HostProof, TheHashIsSha256) {
  const struct {
    const char* text;
    const char* digest;
  } kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 55 bytes: the longest message that fits one block with its length.
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Hex(Sha256Short(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text))),
              c.digest)
        << '"' << c.text << '"';
  }
}

// A host's chain drawn from a known seed, so that a run replays the same.
ProofChain SeededChain(uint8_t seed) {
  return ProofChain([seed] {
    ProofValue v{};
    v[0] = seed;
    return v;
  });
}

TEST(HostProof, AClaimCountsOnlyWithTheNewestValueOrANewerOneThatChecksOut) {
  ProofChain host = SeededChain(1);
  std::vector<HostProof> beats;
  for (int i = 0; i < 200; ++i) beats.push_back(host.Next());
  ASSERT_EQ(beats[0].chain, 1u);
  ASSERT_EQ(beats[10].step, 10u);
  const TimePoint heard = TimePoint() + std::chrono::seconds(100);
  const TimePoint now = heard + std::chrono::seconds(1);

  HostProof forged = beats[11];
  forged.value[3] ^= 1;
  HostProof otherChain = beats[11];
  otherChain.chain = 2;
  HostProof fromAnotherHost = SeededChain(2).Next();
  const struct {
    const char* label;
    HostProof claim;
    bool counts;
    bool newer;  // becomes the newest value known, known from now
  } kCases[] = {
      {"the newest value known", beats[10], true, false},
      {"the next value", beats[11], true, true},
      {"a value many steps on", beats[10 + ProofWatch::kMaxSteps], true, true},
      {"too far ahead to check", beats[11 + ProofWatch::kMaxSteps], false, false},
      {"an older value", beats[9], false, false},
      {"no value", HostProof(), false, false},
      {"a made-up value", forged, false, false},
      {"another chain", otherChain, false, false},
      {"another host's chain", fromAnotherHost, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ProofWatch watch;
    watch.FromHost(beats[10], heard);
    const std::optional<TimePoint> known = watch.Check(c.claim, now);
    EXPECT_EQ(known.has_value(), c.counts);
    if (!known) continue;
    EXPECT_EQ(*known, c.newer ? now : heard);
    EXPECT_EQ(watch.Newest().step, c.newer ? c.claim.step : 10u);
  }
  // Nothing to check a claim against before the host itself said something.
  ProofWatch fresh;
  EXPECT_FALSE(fresh.Check(beats[1], now).has_value());
}

TEST(HostProof, TheHostsOwnValuesNeverGoBackAndANewChainReplacesTheOld) {
  ProofChain host = SeededChain(3);
  std::vector<HostProof> beats;
  for (uint32_t i = 0; i <= ProofChain::kLength; ++i) beats.push_back(host.Next());
  const HostProof& second = beats.back();
  EXPECT_EQ(second.chain, 2u) << "a used-up chain is followed by a new one";
  EXPECT_EQ(second.step, 0u);
  const TimePoint t = TimePoint() + std::chrono::seconds(5);
  ProofWatch watch;
  watch.FromHost(beats[20], t);
  watch.FromHost(beats[19], t + std::chrono::seconds(1));  // overtaken on the way: ignored
  EXPECT_EQ(watch.Newest().step, 20u);
  EXPECT_EQ(watch.KnownSince(), t);
  // A member cannot bring the next chain: only the host's own heartbeat can.
  EXPECT_FALSE(watch.Check(second, t).has_value());
  watch.FromHost(second, t + std::chrono::seconds(2));
  EXPECT_EQ(watch.Newest().chain, 2u);
  EXPECT_TRUE(watch.Check(second, t + std::chrono::seconds(3)).has_value());
}

}  // namespace
}  // namespace sorumedo::session
