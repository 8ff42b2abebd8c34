// The recording of every battle this program takes part in or watches: a new file in the
// replays folder when the battle start display hands over to the battle, each step's input and
// each handled message while the battle and its results run, and the end when the program leaves
// them. Always on; ReplaysKept recordings are kept. Every call is made under GameLock() (the
// steps and scenes on the main thread, the messages on the receive or network thread), which
// is what orders them.
#pragma once

#include <cstdint>
#include <string>

#include "base/state.h"
#include "dxctrl/input.h"
#include "net/session_context.h"
#include "replay/recorder.h"
#include "replay/replay_files.h"

namespace sorumedo {

class BattleRecording {
 public:
  // How many recordings the folder keeps (the setting ReplaysKept); 0 records nothing.
  void SetKept(uint32_t kept) { kept_ = kept; }
  uint32_t Kept() const { return kept_; }
  // Where the recordings go (the replays folder unless a test says otherwise).
  void SetDirectory(std::string directory) { directory_ = std::move(directory); }

  // The battle begins (scene 41 after the start display): a new recording of the match as it is.
  void BattleBegins(const Match& match, const SessionContext& context);
  // Just before a battle or results step runs with input.
  void Step(const Match& match, const SessionContext& context, const StepInput& input);
  // A game (or system) message handed to the handlers, just before they take it. One that comes
  // when this program has left the battle and its results by itself (Esc, F12: nothing a
  // playback sees) ends the recording instead: from then on the messages act on a match the
  // recording no longer follows.
  // The session's host for the handlers goes with it when the session can tell (host not null).
  void Message(const Match& match, bool system, uint32_t from, uint32_t to, const void* block,
               uint32_t size, const uint32_t* host = nullptr);
  // The battle and its results were left (the waiting room, another battle's start, the end of
  // the program): the file gets its end.
  void BattleLeft();

  bool Recording() const { return recorder_.Recording(); }
  // Ends a recording that runs and puts the setting and folder back to their start values.
  void Reset() {
    BattleLeft();
    kept_ = kDefaultReplaysKept;
    directory_.clear();
    lastPath_.clear();
  }
  // The file of the battle recorded last (or being recorded); "" before the first.
  const std::string& LastPath() const { return lastPath_; }

 private:
  // With SORUMEDO_MEASURE_RECORDING=1 (scripts/measure-match-cpu.sh) the time of every call
  // that records is summed, and when the recording ends one line on standard error sets it
  // beside the processor time the whole program used from the battle's start.
  class Measure;
  enum Part { kStartAndEnd, kSteps, kMessages };
  struct Sums {
    uint64_t ns[3] = {};  // time in the recording calls of this battle, by part
    uint32_t calls[3] = {};
    uint64_t longestNs = 0;  // the longest call
  };

  ReplayRecorder recorder_;
  bool measured_ = false;
  Sums sums_;
  uint64_t battleStartNs_ = 0;  // the program's processor time when the battle began
  uint32_t kept_ = kDefaultReplaysKept;
  std::string directory_;
  std::string lastPath_;
};

}  // namespace sorumedo
