#include "app/battle_recording.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/error_log.h"

namespace sorumedo {
namespace {

uint64_t ClockNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace

// The time from its making to its end, added to the sum (when measured). A recording call
// neither waits nor sleeps, so its time is processor time; the monotonic clock is read without
// a system call, where the thread's processor-time clock takes one each time, which at every
// step of a paced program costs more than the call it measures. (A thread taken off its core
// inside a call would add its wait: the longest call is printed too.)
class BattleRecording::Measure {
 public:
  Measure(BattleRecording& owner, Part part)
      : owner_(owner), part_(part), start_(owner.measured_ ? ClockNs(CLOCK_MONOTONIC) : 0) {}
  ~Measure() {
    if (!owner_.measured_) return;
    const uint64_t took = ClockNs(CLOCK_MONOTONIC) - start_;
    owner_.sums_.ns[part_] += took;
    ++owner_.sums_.calls[part_];
    if (took > owner_.sums_.longestNs) owner_.sums_.longestNs = took;
  }
  Measure(const Measure&) = delete;
  Measure& operator=(const Measure&) = delete;

 private:
  BattleRecording& owner_;
  Part part_;
  uint64_t start_;
};

void BattleRecording::BattleBegins(const Match& match, const SessionContext& context) {
  BattleLeft();
  if (kept_ == 0) return;
  const char* measure = std::getenv("SORUMEDO_MEASURE_RECORDING");
  measured_ = measure != nullptr && std::strcmp(measure, "1") == 0;
  sums_ = Sums{};
  battleStartNs_ = measured_ ? ClockNs(CLOCK_PROCESS_CPUTIME_ID) : 0;
  Measure measuring(*this, kStartAndEnd);
  const std::string directory = directory_.empty() ? ReplayDirectory() : directory_;
  if (!MakeReplayDirectory(directory)) {
    ErrorLog("Failed Create Replay Folder", 0);
    return;
  }
  // Programs of one computer that share the folder may take a name between our look and our
  // make: the next free one is tried then.
  std::string path;
  for (int tries = 0; tries < 8; ++tries) {
    path = NewReplayPath(directory, std::time(nullptr), match.mapNo);
    if (recorder_.Begin(path, HeaderOfMatch(match, context), match, context)) break;
    if (errno != EEXIST) return;
  }
  if (!recorder_.Recording()) return;
  lastPath_ = path;
  // The oldest go once the new one is there; the new one is never among them.
  PruneReplays(directory, kept_, path);
}

void BattleRecording::Step(const Match& match, const SessionContext& context,
                           const StepInput& input) {
  Measure measuring(*this, kSteps);
  recorder_.Step(match, context, input);
}

void BattleRecording::Message(const Match& match, bool system, uint32_t from, uint32_t to,
                              const void* block, uint32_t size, const uint32_t* host) {
  if (!recorder_.Recording()) return;
  if (match.SceneCode != kSceneBattle && match.SceneCode != kSceneResults) {
    BattleLeft();
    return;
  }
  Measure measuring(*this, kMessages);
  if (host != nullptr) recorder_.SessionHost(*host);
  recorder_.Message(system ? ReplayEvent::Kind::kSystemMessage : ReplayEvent::Kind::kGameMessage,
                    from, to, block, size);
}

void BattleRecording::BattleLeft() {
  if (!recorder_.Recording()) return;
  {
    Measure measuring(*this, kStartAndEnd);
    recorder_.End();
  }
  if (!measured_) return;
  measured_ = false;
  const double battleMs =
      static_cast<double>(ClockNs(CLOCK_PROCESS_CPUTIME_ID) - battleStartNs_) / 1e6;
  const auto ms = [this](int part) { return static_cast<double>(sums_.ns[part]) / 1e6; };
  const double recordingMs = ms(kStartAndEnd) + ms(kSteps) + ms(kMessages);
  std::fprintf(stderr,
               "sorumedo: recording: %.3f ms (%u steps %.3f ms, %u messages %.3f ms, the start "
               "and the end %.3f ms; the longest call %.1f us), of %.1f ms of processor time the "
               "program used in the battle: %.3f %%\n",
               recordingMs, sums_.calls[kSteps], ms(kSteps), sums_.calls[kMessages],
               ms(kMessages), ms(kStartAndEnd), static_cast<double>(sums_.longestNs) / 1e3,
               battleMs, battleMs > 0 ? 100 * recordingMs / battleMs : 0.0);
}

}  // namespace sorumedo
