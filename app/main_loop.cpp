#include "app/main_loop.h"

#include <unistd.h>

#include <cmath>
#include <mutex>

#include "app/automation.h"
#include "app/script.h"
#include "base/error_log.h"
#include "base/state.h"
#include "match/net_wait.h"
#include "net/session.h"
#include "net/session_context.h"
#include "platform/system/clock.h"
#include "platform/system/window.h"

namespace sorumedo {
namespace {

bool KeepsStepClock(uint32_t sceneCode) {
  return sceneCode == kSceneEntry || sceneCode == kSceneBattle || sceneCode == kSceneResults;
}

// The sooner of two wakes, either of which may be -1 (none).
int32_t Sooner(int32_t a, int32_t b) { return a < 0 || (b >= 0 && b < a) ? b : a; }

}  // namespace

// The network thread must not wait for the game: when the lock is taken, the loop is awake
// anyway or about to be, and a wake costs one more turn at most.
void WakeLoopAfterMessages(const LoopWaitState& state) {
  bool wake = true;
  {
    MatchLock match = TryGameLock();
    if (match.owns_lock()) {
      wake = match->SceneCode != state.sceneOfLastWait || !KeepsStepClock(match->SceneCode);
    }
  }
  if (wake) WakeMessageLoop();
}

int32_t MainLoopWaitMs(LoopWaitState& state, const AppSettingsRecord& settings) {
  uint32_t scene;
  bool changed;
  double clock;
  int32_t startBound;
  const uint32_t now = timeGetTime();
  {
    MatchLock locked = GameLock();
    Match& match = *locked;
    scene = match.SceneCode;
    changed = scene != state.sceneOfLastWait;
    state.sceneOfLastWait = scene;
    clock = settings.stepClock;
    // The host's wait for the start answers ends at its bound even if nothing arrives.
    startBound = scene == kSceneNetWait ? NetWaitMsLeft(match, now) : -1;
  }
  return LoopWaitMs(scene, changed, clock, now, Sooner(ScriptWaitMs(), startBound));
}

int32_t LoopWaitMs(uint32_t sceneCode, bool sceneChanged, double stepClockValue, uint32_t now,
                   int32_t scriptMs) {
  int32_t ms = kWaitForever;
  if (sceneChanged || sceneCode == kSceneQuit || sceneCode == kSceneDisplayMake) {
    ms = 0;
  } else if (KeepsStepClock(sceneCode)) {
    constexpr double kRange = 4294967296.0;
    double debt = static_cast<double>(now) - stepClockValue;
    if (debt < -kRange / 2) debt += kRange;
    if (debt > kRange / 2) debt -= kRange;
    const double left = stepLength - debt;
    ms = left <= 0 ? 0 : static_cast<int32_t>(std::ceil(left));
  }
  if (scriptMs >= 0 && (ms < 0 || scriptMs < ms)) ms = scriptMs;
  return ms;
}

void HandleStop(const Session& session, StopReason reason, int32_t detail) {
  switch (reason) {
    case StopReason::kSignal:
      ErrorLog("Stopped by signal", static_cast<uint32_t>(detail));
      break;
    case StopReason::kWindowLost:
      ErrorLog("Failed Window Lost", 0);
      break;
    case StopReason::kDisplayLost:
      // Called from inside the display library: no window, surface or device may be touched
      // any more. The session is closed (a goodbye on every link) and the process ends.
      ErrorLog("Failed Display Lost", static_cast<uint32_t>(detail));
      if (session.directPlay != nullptr) session.directPlay->Close();
      StopAutomation(1);
      _exit(1);
  }
  MatchLock locked = GameLock();
  Match& match = *locked;
  if (match.SceneCode != kSceneDestroying) match.SceneCode = kSceneQuit;
  WakeMessageLoop();
}

}  // namespace sorumedo
