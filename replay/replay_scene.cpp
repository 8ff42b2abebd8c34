/*
 * Turns clock time and key presses into steps of a ReplayPlayback and decides when a picture is
 * due. Start sets the clock; after that Frame converts the time since its last call into owed
 * steps, runs them through Forward and hands the view and overlay text to DrawReplayPicture.
 * WaitMs works from the same clock and owed steps to say how long the loop may sleep. Keys change
 * the pause, speed, position or view and set dirty_, so the result is drawn even while paused.
 */
#include "replay/replay_scene.h"

#include <cmath>
#include <cstdio>

#include "platform/system/loop_wait.h"
#include "render/display_frame.h"

namespace sorumedo {
namespace {

// kSpeeds, kSpeedCount and kSpeedNames go together: speedIndex_ indexes both arrays and OnKey
// keeps it below kSpeedCount.
constexpr double kSpeeds[] = {0.25, 0.5, 1, 2, 4, 8};
constexpr int kSpeedCount = 6;
constexpr const char* kSpeedNames[] = {"0.25x", "0.5x", "1x", "2x", "4x", "8x"};
constexpr double kLongestCallMs = 250;      // a longer stall is not caught up
constexpr double kPictureMs = 1000.0 / 60;  // at most one picture per step's time
constexpr int32_t kRoamStep = 32;
constexpr double kNoteMs = 2000;

// Steps count 60 to the second: 3750 steps are 62.5 s, so one minute comes off and the text is
// "01:02.5".
std::string Clock(uint32_t steps) {
  const double seconds = steps / 60.0;
  const int minutes = static_cast<int>(seconds / 60);
  char text[32];
  std::snprintf(text, sizeof(text), "%02d:%04.1f", minutes, seconds - minutes * 60);
  return text;
}

}  // namespace

ReplayScene::ReplayScene(std::unique_ptr<ReplayPlayback> playback, std::string problem)
    : playback_(std::move(playback)), problem_(std::move(problem)) {}

double ReplayScene::Speed() const { return kSpeeds[speedIndex_]; }

// Taking nowMs as the clock keeps the first Frame from counting time before the start. When the
// playback refuses the match, nothing in the scene has changed.
bool ReplayScene::Start(Match& match, uint32_t from, double nowMs) {
  if (!playback_->Start(match)) return false;
  playback_->SeekTo(match, from);
  clockMs_ = nowMs;
  owedSteps_ = 0;
  dirty_ = true;
  return true;
}

// The fraction of a step still owed belonged to the old position, so it is dropped.
void ReplayScene::SeekTo(Match& match, uint32_t step) {
  playback_->SeekTo(match, step);
  owedSteps_ = 0;
  dirty_ = true;
}

void ReplayScene::Follow(Match& match, int32_t slot) {
  // A seat is refused only when it has no player id and its state is free; the view then stays as
  // it was.
  if (match.NetPlayerTable[slot].playerId == 0 && match.PlayerTable[slot].state == kStateFree) {
    note_ = "その席には誰もいません";
    noteUntilMs_ = clockMs_ + kNoteMs;
  } else {
    view_.mode = ReplayView::Mode::kPlayer;
    view_.slot = slot;
  }
  dirty_ = true;
}

void ReplayScene::OnKey(Match& match, uint32_t vk) {
  using namespace replay_keys;
  const uint32_t at = playback_->Position();
  const bool roaming = view_.mode == ReplayView::Mode::kRoam;
  dirty_ = true;
  // In the free camera the arrows are used up here and do not reach the switch. Speed and skipping
  // stay on their other keys.
  if (roaming && (vk == kLeft || vk == kRight || vk == kUp || vk == kDown)) {
    view_.roamX += vk == kLeft ? -kRoamStep : vk == kRight ? kRoamStep : 0;
    view_.roamY += vk == kUp ? -kRoamStep : vk == kDown ? kRoamStep : 0;
    // The camera's centre stays where a view of the map can be.
    const int32_t lowX = 320, highX = kWorldSize - 320, lowY = 224, highY = kWorldSize - 256;
    // ReplayViewCorner clamps the corner anyway, but an unclamped centre would keep running past
    // the edge, and as many presses back would show nothing.
    view_.roamX = view_.roamX < lowX ? lowX : view_.roamX > highX ? highX : view_.roamX;
    view_.roamY = view_.roamY < lowY ? lowY : view_.roamY > highY ? highY : view_.roamY;
    return;
  }
  switch (vk) {
    case kSpace:
      if (playback_->AtEnd()) {
        SeekTo(match, 0);
        paused_ = false;
      } else {
        paused_ = !paused_;
      }
      owedSteps_ = 0;
      break;
    case kN:
    case kPeriod:
      // Pausing first keeps Frame from running on past the single step.
      paused_ = true;
      playback_->Forward(match);
      break;
    case kUp:
    case kPadPlus:
    case kEquals:
      if (speedIndex_ + 1 < kSpeedCount) ++speedIndex_;
      break;
    case kDown:
    case kPadMinus:
    case kMinus:
      if (speedIndex_ > 0) --speedIndex_;
      break;
    case kLeft:
    case kB:
      // The position is unsigned: at step 120, taking away 300 would wrap, so it goes to 0.
      SeekTo(match, at > kReplaySkipSteps ? at - kReplaySkipSteps : 0);
      break;
    case kRight:
    case kF:
      SeekTo(match, at + kReplaySkipSteps);
      break;
    case kHome:
      SeekTo(match, 0);
      break;
    case kPageUp:
    case kOpenBracket:
    case kPageDown:
    case kCloseBracket: {
      const bool next = vk == kPageDown || vk == kCloseBracket;
      const ReplayMark* found = nullptr;
      // The search relies on marks in step order: forward stops at the first one past `at`,
      // backward keeps overwriting until the last one before it. With marks at 100, 400 and 900
      // and the playback at 400, next finds 900 and previous 100.
      for (const ReplayMark& mark : playback_->Marks()) {
        if (next && mark.step > at) {
          found = &mark;
          break;
        }
        if (!next && mark.step < at) found = &mark;
      }
      if (found != nullptr) {
        SeekTo(match, found->step);
      } else {
        note_ = next ? "この先に当たりはありません" : "この前に当たりはありません";
        noteUntilMs_ = clockMs_ + kNoteMs;
      }
      break;
    }
    case '0':
    case 'R': {
      int32_t viewX = 0;
      int32_t viewY = 0;
      // Adding 320 and 224 undoes the subtraction in ReplayViewCorner, so the free camera starts
      // from the view just left.
      ReplayViewCorner(match, view_, &viewX, &viewY);
      view_.mode = ReplayView::Mode::kRoam;
      view_.roamX = viewX + 320;
      view_.roamY = viewY + 224;
      break;
    }
    case kEscape:
      finished_ = true;
      break;
    default:
      if (vk >= '1' && vk <= '8') Follow(match, static_cast<int32_t>(vk - '1'));
      break;
  }
}

void ReplayScene::Frame(Match& match, DisplayDevices& display, double nowMs) {
  double elapsed = nowMs - clockMs_;
  // The clock moves on while paused too, or the pause would count as elapsed time on resuming.
  clockMs_ = nowMs;
  if (elapsed < 0) elapsed = 0;
  if (elapsed > kLongestCallMs) elapsed = kLongestCallMs;
  bool moved = false;
  if (!paused_ && !playback_->AtEnd()) {
    // Half a step length of elapsed time at 4x owes two steps; at 0.25x one step takes four step
    // lengths. The fraction left over waits for the next call.
    owedSteps_ += elapsed * Speed() / stepLength;
    while (owedSteps_ >= 1 && playback_->Forward(match)) {
      owedSteps_ -= 1;
      moved = true;
    }
    if (playback_->AtEnd()) {
      paused_ = true;  // it stands at the end, Space plays it again
      owedSteps_ = 0;
    }
  }
  if (!note_.empty() && nowMs >= noteUntilMs_) {
    note_.clear();
    dirty_ = true;
  }
  // Half of kPictureMs is about 8.3 ms, so a call that comes a little early still draws. When a
  // key's change is held back here, dirty_ stays set for a later call.
  if (!(dirty_ || moved) || nowMs - lastPictureMs_ < kPictureMs * 0.5) return;
  ReplayOverlay overlay;
  overlay.position = playback_->Position();
  overlay.length = playback_->Length();
  overlay.marks = &playback_->Marks();
  overlay.status = StatusText(match);
  overlay.warning = note_.empty() ? WarningText() : note_;
  DrawReplayPicture(display, match, view_, overlay);
  lastPictureMs_ = nowMs;
  dirty_ = false;
}

int32_t ReplayScene::WaitMs(double nowMs) const {
  if (finished_) return 0;
  if (paused_ || playback_->AtEnd()) {
    if (dirty_) return 0;
    // The cast drops the fraction, and the added 1 makes the wake-up fall after the note's
    // deadline: 1500.7 ms left gives 1501.
    return note_.empty() ? kWaitForever : static_cast<int32_t>(noteUntilMs_ - nowMs) + 1;
  }
  // With 0.25 of a step owed at 2x, the remaining 0.75 takes 0.375 of a step length, less the time
  // since the last Frame.
  const double untilStep = (1 - owedSteps_) * stepLength / Speed() - (nowMs - clockMs_);
  if (untilStep <= 0) return 0;
  return static_cast<int32_t>(std::ceil(untilStep));
}

std::string ReplayScene::StatusText(const Match& match) const {
  std::string text = playback_->AtEnd() ? "終わり" : paused_ ? "一時停止" : "再生";
  text += " ";
  text += kSpeedNames[speedIndex_];
  text += " " + Clock(playback_->Position()) + " / " + Clock(playback_->Length()) + " ";
  if (view_.mode == ReplayView::Mode::kRoam) {
    text += "自由視点";
  } else {
    const char* name = match.NetPlayerTable[view_.slot].name;
    text += name != nullptr && name[0] != '\0' ? name : "?";
  }
  return text;
}

std::string ReplayScene::WarningText() const {
  // A disagreement goes before the reader's problem, which is shown only at the end, where the
  // recording breaks off.
  if (!playback_->Disagreement().empty()) {
    char text[200];
    std::snprintf(text, sizeof(text), "このリプレイは記録と食い違っています（%.1f 秒: %s）",
                  playback_->DisagreementStep() / 60.0, playback_->Disagreement().c_str());
    return text;
  }
  if (!problem_.empty() && playback_->AtEnd()) return "記録はここで途切れています: " + problem_;
  return {};
}

}  // namespace sorumedo
