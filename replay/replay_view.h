// The playback's picture: the battle (or its results) as the recording program drew it, or as
// seen from another player or a free camera, with a thin bar at the bottom that shows where the
// playback stands and marks its hits and deaths, the speed and view in a corner, and a line when
// the replay and its recording disagree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/state.h"
#include "dxctrl/surfaces.h"
#include "replay/playback.h"

namespace sorumedo {

struct ReplayView {
  enum class Mode { kPlayer, kRoam };
  Mode mode = Mode::kPlayer;
  int32_t slot = 0;  // the player followed: 0 is the recording program's own
  int32_t roamX = 0;  // the free camera's centre in world pixels
  int32_t roamY = 0;
};

// What the corner and the lines over the picture say.
struct ReplayOverlay {
  uint32_t position = 0;
  uint32_t length = 0;
  const std::vector<ReplayMark>* marks = nullptr;
  std::string status;        // speed, time, view
  std::string warning;       // a disagreement, a recording cut short; empty for none
};

// The top-left world corner of the picture for a view of the match.
void ReplayViewCorner(const Match& match, const ReplayView& view, int32_t* viewX, int32_t* viewY);

// Draws the whole picture into the back surface and presents it.
void DrawReplayPicture(DisplayDevices& display, Match& match, const ReplayView& view,
                       const ReplayOverlay& overlay);

// The rows of the bar: y of its top and its height, and the x of a position on it.
constexpr int32_t kReplayBarTop = 474;
constexpr int32_t kReplayBarHeight = 6;
int32_t ReplayBarX(uint32_t position, uint32_t length);

}  // namespace sorumedo
