#include "app/battle_recording.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/error_log.h"

namespace sorumedo {
namespace {

uint64_t CpuNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace

// The processor time of the calling thread from its making to its end, added to the sum (when
// measured). The two readings are the cost of the measurement, which lands in the sum: the
// figure is an upper bound.
class BattleRecording::Measure {
 public:
  explicit Measure(BattleRecording& owner)
      : owner_(owner), start_(owner.measured_ ? CpuNs(CLOCK_THREAD_CPUTIME_ID) : 0) {}
  ~Measure() {
    if (owner_.measured_) owner_.recordingNs_ += CpuNs(CLOCK_THREAD_CPUTIME_ID) - start_;
  }
  Measure(const Measure&) = delete;
  Measure& operator=(const Measure&) = delete;

 private:
  BattleRecording& owner_;
  uint64_t start_;
};

void BattleRecording::BattleBegins(const Match& match, const SessionContext& context) {
  BattleLeft();
  if (kept_ == 0) return;
  const char* measure = std::getenv("SORUMEDO_MEASURE_RECORDING");
  measured_ = measure != nullptr && std::strcmp(measure, "1") == 0;
  recordingNs_ = 0;
  battleStartNs_ = measured_ ? CpuNs(CLOCK_PROCESS_CPUTIME_ID) : 0;
  Measure measuring(*this);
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
  Measure measuring(*this);
  recorder_.Step(match, context, input);
}

void BattleRecording::Message(const Match& match, bool system, uint32_t from, uint32_t to,
                              const void* block, uint32_t size) {
  if (!recorder_.Recording()) return;
  if (match.SceneCode != kSceneBattle && match.SceneCode != kSceneResults) {
    BattleLeft();
    return;
  }
  Measure measuring(*this);
  recorder_.Message(system ? ReplayEvent::Kind::kSystemMessage : ReplayEvent::Kind::kGameMessage,
                    from, to, block, size);
}

void BattleRecording::BattleLeft() {
  if (!recorder_.Recording()) return;
  const uint32_t steps = recorder_.Steps();
  {
    Measure measuring(*this);
    recorder_.End();
  }
  if (!measured_) return;
  measured_ = false;
  const double battleMs = static_cast<double>(CpuNs(CLOCK_PROCESS_CPUTIME_ID) - battleStartNs_) / 1e6;
  const double recordingMs = static_cast<double>(recordingNs_) / 1e6;
  std::fprintf(stderr,
               "sorumedo: recording: %.3f ms of processor time in %u steps, of %.1f ms the "
               "program used in the battle: %.3f %%\n",
               recordingMs, steps, battleMs, battleMs > 0 ? 100 * recordingMs / battleMs : 0.0);
}

}  // namespace sorumedo
