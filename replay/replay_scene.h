// The playback as the program's one scene: it runs the recording's steps at the chosen speed on
// the clock, draws one picture per call, and takes the keys: pause, one step, speed 0.25x to 8x,
// 5 seconds back and forward, the previous and next hit or death, the start, the player followed
// (1-8) or a free camera (0), Esc to leave.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/state.h"
#include "dxctrl/surfaces.h"
#include "replay/playback.h"
#include "replay/replay_view.h"

namespace sorumedo {

// The keys of the playback (virtual-key codes).
namespace replay_keys {
constexpr uint32_t kSpace = 32;      // pause / play
constexpr uint32_t kPageUp = 33;     // the previous hit or death
constexpr uint32_t kPageDown = 34;   // the next hit or death
constexpr uint32_t kHome = 36;       // the start
constexpr uint32_t kLeft = 37;       // 5 s back (the free camera: move left)
constexpr uint32_t kUp = 38;         // faster (the free camera: move up)
constexpr uint32_t kRight = 39;      // 5 s forward (the free camera: move right)
constexpr uint32_t kDown = 40;       // slower (the free camera: move down)
constexpr uint32_t kEscape = 27;     // leave
constexpr uint32_t kB = 'B';         // 5 s back
constexpr uint32_t kF = 'F';         // 5 s forward
constexpr uint32_t kN = 'N';         // one step (and pause)
constexpr uint32_t kPeriod = 190;    // one step (and pause)
constexpr uint32_t kPadPlus = 107;   // faster
constexpr uint32_t kPadMinus = 109;  // slower
constexpr uint32_t kEquals = 187;    // faster
constexpr uint32_t kMinus = 189;     // slower
constexpr uint32_t kOpenBracket = 219;   // the previous hit or death
constexpr uint32_t kCloseBracket = 221;  // the next hit or death
}  // namespace replay_keys

constexpr uint32_t kReplaySkipSteps = 300;  // 5 seconds

class ReplayScene {
 public:
  // problem: what the reader said of the file when it read only part of it ("" when whole).
  ReplayScene(std::unique_ptr<ReplayPlayback> playback, std::string problem);

  // Puts the match at the start (or `from` steps in) and scans the recording; false when the
  // match cannot take it.
  bool Start(Match& match, uint32_t from, double nowMs);

  // One key press (window procedure, under the lock).
  void OnKey(Match& match, uint32_t vk);
  // One call of the loop: the steps owed at the speed since the last call, and one picture.
  void Frame(Match& match, DisplayDevices& display, double nowMs);
  // How long the loop may sleep before the next call is due, in ms.
  int32_t WaitMs(double nowMs) const;

  bool Finished() const { return finished_; }
  bool Paused() const { return paused_; }
  double Speed() const;
  const ReplayView& View() const { return view_; }
  ReplayPlayback& playback() { return *playback_; }

  // What the corner says now (for the tests): "再生 1x 00:05.0 / 01:02.5 alice".
  std::string StatusText(const Match& match) const;
  std::string WarningText() const;
  // A short-lived line about a key that did nothing ("" when none).
  const std::string& Note() const { return note_; }

 private:
  void SeekTo(Match& match, uint32_t step);
  void Follow(Match& match, int32_t slot);

  std::unique_ptr<ReplayPlayback> playback_;
  std::string problem_;
  ReplayView view_;
  bool paused_ = false;
  bool finished_ = false;
  bool dirty_ = true;  // a picture is owed
  int speedIndex_ = 2;  // into 0.25, 0.5, 1, 2, 4, 8
  double clockMs_ = 0;  // the last call's time
  double owedSteps_ = 0;
  double lastPictureMs_ = -1e9;
  std::string note_;    // a short-lived line (a key that did nothing)
  double noteUntilMs_ = 0;
};

}  // namespace sorumedo
