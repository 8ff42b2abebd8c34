// Writes one battle's recording as it runs: the header and the first keyframe when the battle
// starts, then every step's input and every handled message, a keyframe every kKeyframeSteps
// steps, and the end block when the battle is left. Each step's blocks go into the file at once,
// so a program that is killed leaves every whole step it ran: the file is mapped into memory
// with room set aside ahead (zeros, allocated on the disk beforehand, kReplayRoomBytes at a
// time), and a step's bytes are stored there with the first block's kind byte last. A write()
// a step instead cost tens of microseconds of a paced program's time (its kernel path cold at
// every step), several per cent of a battle's processor time. The end cuts the room off; a
// killed program's file keeps it, and the reader takes a zero where a block's kind would be as
// the end of what was written.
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
  // Who the session names host for the messages from here on: written when it differs from
  // what was written last in this recording (a playback's session answers the handlers with it).
  void SessionHost(uint32_t host);
  // Writes what is pending and the end block, and closes the file. Nothing when not recording.
  void End();
  // Closes without the end block (and with the room): what a killed program leaves (for tests).
  void Abandon();

 private:
  bool Write(const std::vector<uint8_t>& bytes);
  // The file and its mapping hold at least size bytes; false when the disk has no room.
  bool Reserve(size_t size);
  void Flush();

  int fd_ = -1;
  uint8_t* map_ = nullptr;
  size_t mapped_ = 0;  // the file's size while recording, all of it mapped
  size_t used_ = 0;    // bytes of it written
  std::string path_;
  uint32_t steps_ = 0;
  bool hostWritten_ = false;
  uint32_t host_ = 0;
  ReplayEventEncoder events_;
};

// How much room the recorder sets aside at a time: about a minute of a two-player battle.
constexpr size_t kReplayRoomBytes = 64 * 1024;

// A header for the match as it is now: its map, players, random seed, the wall clock.
ReplayHeader HeaderOfMatch(const Match& match, const SessionContext& context);

}  // namespace sorumedo
