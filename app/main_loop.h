// The shell's side of the message loop: how long the loop may sleep in each scene, the wake
// after network messages that change what it waits for, and the orderly stop when a signal
// comes or the window or the display is lost under the program.
#pragma once

#include <cstdint>

#include "base/state.h"
#include "platform/system/loop_wait.h"

namespace sorumedo {
struct Session;
}

namespace sorumedo {

// How long the loop may sleep after a scene call: in the scenes that run steps against the
// step clock, until the next step is owed (rounded up; 0 when one is owed now); in the others
// until something happens (kWaitForever), since only a message, a key or a stop moves them on.
// A scene that has just begun gets one more call at once. The script's own next moment, or
// the end of the host's wait for the start answers (scriptMs, -1 for none), shortens the sleep.
int32_t LoopWaitMs(uint32_t sceneCode, bool sceneChanged, double stepClockValue, uint32_t now,
                   int32_t scriptMs);

// What the loop's sleep is based on: the scene it last slept in. The game's shell owns the one
// of the message loop (GameHooks); read and written under GameLock().
struct LoopWaitState {
  uint32_t sceneOfLastWait = UINT32_MAX;
};

// The loop's sleep now, as the installed provider answers it: LoopWaitMs for the current scene
// and the step clock of settings, shortened by the script and, in scene 7, by the end of the
// start's bound. Takes GameLock(); it also notes the scene in state, so that the next answer
// sees no change.
int32_t MainLoopWaitMs(LoopWaitState& state, const AppSettingsRecord& settings);

// What the shell does on a stop from outside: the error log gets a line; a signal or a lost
// window quits as F12 does (peers see the player leave, the program ends normally); a lost
// display cannot be drawn to any more, so the session is closed at once (peers see the
// player leave) and the process ends with exit code 1.
// session is the one closed when the display is lost.
void HandleStop(const Session& session, StopReason reason, int32_t detail);

// After the handlers ran (network or receive thread): a message that moved the game to
// another scene, or one that came while the loop sleeps without a step to wake it, wakes it.
// The game's shell (GameHooks, app/game_hooks.h) answers the loop and the session with these.
void WakeLoopAfterMessages(const LoopWaitState& state);

}  // namespace sorumedo
