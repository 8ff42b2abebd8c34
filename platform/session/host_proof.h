// What a member's claim "I still hear the host" must carry so that nobody can make it up: a value
// only the host's recent heartbeats hold.
//
// The host draws a chain of values, each the hash of the next (x[i] = H(x[i+1])), and puts them
// into its heartbeats from the first (the anchor) on, one step per heartbeat. Every program
// passes on in its own heartbeats the newest value it knows of its host's chain. A receiver
// that knows x[k] checks a value said to be x[k+n] by hashing it n times: only the host can
// hand out a value that is newer than everybody's newest, since nobody can run the hash
// backwards. A claim that brings a value new to the receiver shows that the host was alive
// after the receiver last knew of it; a claim that brings nothing new shows no more than the
// receiver knows already. Everything takes the time from its caller, so that a simulation can
// drive it on a clock of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/session/wire.h"

namespace sorumedo::session {

// One step back along a chain: the first bytes of the SHA-256 of the value.
ProofValue ProofStep(const ProofValue& value);
// SHA-256 of at most 55 bytes (one block): all ProofStep needs.
std::array<uint8_t, 32> Sha256Short(const uint8_t* data, size_t size);

// The host's side: hands out the next value of its chain, and starts a new chain (the next chain
// number, a new anchor) when one is used up.
class ProofChain {
 public:
  static constexpr uint32_t kLength = 4096;

  // seeds: where the last value of each new chain comes from (random, unless a test says).
  explicit ProofChain(std::function<ProofValue()> seeds = nullptr);
  // Starts over with a chain of its own, as a program does when it becomes host.
  void Restart();
  HostProof Next();

 private:
  void Draw();

  std::function<ProofValue()> seeds_;
  std::vector<ProofValue> values_;  // values_[i] = ProofStep(values_[i + 1])
  uint32_t chain_ = 0;
  uint32_t next_ = 0;
};

// A receiver's side: the newest value it knows of its host's chain, and since when.
class ProofWatch {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // A claim checks at most this many steps ahead of the newest known value: a member passes
  // on every new value within a heartbeat or two, and a made-up far step costs this much work.
  static constexpr uint32_t kMaxSteps = 64;

  void Reset() { *this = ProofWatch(); }
  // The host's own heartbeat: taken as it comes, unless it is older than what is known (plain
  // heartbeats may overtake each other).
  void FromHost(const HostProof& proof, TimePoint now);
  // A member's claim. When it carries the newest value known here, or a newer one that checks
  // out (which becomes the newest, known from now), returns since when that value is known
  // here; otherwise (no value, another chain, an older value, a value that does not check out
  // or lies too far ahead) nothing.
  std::optional<TimePoint> Check(const HostProof& proof, TimePoint now);
  // What this program passes on, and since when it knows it (chain 0 when nothing).
  const HostProof& Newest() const { return newest_; }
  TimePoint KnownSince() const { return knownSince_; }

 private:
  HostProof newest_;
  TimePoint knownSince_{};
};

}  // namespace sorumedo::session
