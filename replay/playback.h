// Plays a recording back in the match: from a keyframe, the recorded messages go to the same
// handlers and the recorded input to the same battle steps, in the order they ran, so that the
// match goes through the same states as on the recording program. Nothing is sent (a silent
// session object stands in for the session), and each keyframe reached in a straight run is
// compared with the replayed state: where they part, the playback says so and goes on from the
// keyframe. Seeking starts from the nearest keyframe before the asked step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/game_shell.h"
#include "base/state.h"
#include "net/session_context.h"
#include "replay/replay_format.h"

namespace sorumedo {

// A moment worth jumping to: a player hit, or destroyed (or gone out of the battle).
struct ReplayMark {
  uint32_t step = 0;  // the position right after the step that did it
  bool death = false;
  int32_t slot = 0;
};

class PlaybackShell;
class SilentSession;

class ReplayPlayback {
 public:
  // Installs the playback's shell (the battle's sounds and messages) over the one installed now,
  // for as long as it lives; the handlers are handed a session of the playback's own, whose
  // session object takes every send. Main thread.
  explicit ReplayPlayback(Replay replay);
  ~ReplayPlayback();
  ReplayPlayback(const ReplayPlayback&) = delete;
  ReplayPlayback& operator=(const ReplayPlayback&) = delete;

  // Runs the whole recording once, without sound, for its marks and to compare every keyframe,
  // then stands at the start. False when the match cannot take the state (memory).
  bool Start(Match& match);

  const Replay& recording() const { return replay_; }
  // Steps run so far: 0 at the start, Length() at the end.
  uint32_t Position() const { return step_; }
  uint32_t Length() const { return replay_.steps; }
  bool AtEnd() const { return event_ >= replay_.events.size(); }

  // The messages before the next step and the step itself; false at the end (nothing was left).
  bool Forward(Match& match);
  // To the asked position (clamped to the recording): from the last keyframe before it (the
  // start for 0), or on from here when that is nearer, without sound. The state is then the one
  // a straight run from the start reaches there.
  void SeekTo(Match& match, uint32_t step);

  const std::vector<ReplayMark>& Marks() const { return marks_; }
  // The first place where the replayed battle and the recording parted ("" when nowhere), and
  // the position it was found at.
  const std::string& Disagreement() const { return disagreement_; }
  uint32_t DisagreementStep() const { return disagreementStep_; }

  // The recording program's session record as the playback has it (its host flag, its player).
  SessionContext& context() { return session_.sessionContext; }
  // Sounds of the battle and the handlers while running forward (off while seeking).
  void SetSound(bool on);
  // How long the message loop may sleep while the playback runs (the playback scene's answer);
  // empty: what the shell it covers says.
  void SetLoopWait(std::function<int32_t()> wait);
  // Called with the match after every message and every step of a run forward, and once where a
  // seek lands (the trace's checks): never inside the start's scan or a seek's run, whose states
  // are not shown.
  void SetObserver(std::function<void(Match&)> observer) { observer_ = std::move(observer); }

 private:
  bool ApplyKeyframe(Match& match, size_t index);
  void CheckKeyframe(Match& match);
  void RunEvent(Match& match, const ReplayEvent& event);
  void Quietly(const std::function<void()>& run);

  Replay replay_;
  std::unique_ptr<SilentSession> silent_;
  Session session_;
  std::shared_ptr<PlaybackShell> shell_;
  std::shared_ptr<GameShell> previousShell_;
  size_t event_ = 0;      // the next event to run
  size_t nextKey_ = 0;    // the next keyframe a straight run reaches
  uint32_t step_ = 0;
  bool sound_ = true;
  bool quiet_ = false;     // inside Quietly: the observer is not called
  bool checking_ = true;  // compare keyframes (off for a seek's run from the keyframe it started at)
  std::vector<ReplayMark> marks_;
  std::string disagreement_;
  uint32_t disagreementStep_ = 0;
  std::function<void(Match&)> observer_;
};

}  // namespace sorumedo
