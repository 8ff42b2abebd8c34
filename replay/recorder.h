// Writes one battle's recording as it runs: the header and the first keyframe when the battle
// starts, then every step's input and every handled message, a keyframe every kKeyframeSteps
// steps, and the end block when the battle is left. Each step's block goes to the file at once
// (one write), so a program that is killed leaves every whole step it ran.
#pragma once

#include <cstdint>
#include <string>

#include "base/state.h"
#include "dxctrl/input.h"
#include "net/session_context.h"
#include "replay/replay_format.h"

namespace sorumedo {

class ReplayRecorder {
 public:
  ReplayRecorder() = default;
  ~ReplayRecorder() { End(); }
  ReplayRecorder(const ReplayRecorder&) = delete;
  ReplayRecorder& operator=(const ReplayRecorder&) = delete;

  // Makes the file (it must not exist) and writes the start, the header and the first keyframe
  // of the match as it is. False when the file cannot be made or written (reported to ErrorLog,
  // but for a file that exists: errno is then EEXIST).
  bool Begin(const std::string& path, const ReplayHeader& header, const Match& match,
             const SessionContext& context);
  bool Recording() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  uint32_t Steps() const { return steps_; }

  // Just before a step runs with input: a keyframe first when one is due, then the step.
  void Step(const Match& match, const SessionContext& context, const StepInput& input);
  // A message handed to the handlers (written with the next step).
  void Message(ReplayEvent::Kind kind, uint32_t from, uint32_t to, const void* data,
               uint32_t size);
  // Writes what is pending and the end block, and closes the file. Nothing when not recording.
  void End();
  // Closes without the end block: what a killed program leaves (for tests).
  void Abandon();

 private:
  bool Write(const std::vector<uint8_t>& bytes);
  void Flush();

  int fd_ = -1;
  std::string path_;
  uint32_t steps_ = 0;
  ReplayEventEncoder events_;
};

// A header for the match as it is now: its map, players, random seed, the wall clock.
ReplayHeader HeaderOfMatch(const Match& match, const SessionContext& context);

}  // namespace sorumedo
