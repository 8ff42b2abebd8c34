// Scene 50, the results: the last battle picture stays, frozen, while the explosions finish, the
// life gauge runs down and the chat line fades; the destroyed player sees by whom. The player
// leaves with ESC, which the window procedure handles.
#pragma once

#include "base/state.h"
#include "match/scenes.h"  // ResultsScene

namespace sorumedo {

// One step of the results: only the timers run (the life gauge, the chat line, the explosions);
// flying shots keep their place, nobody moves, no hit is tested. A playback runs it too.
void ResultsStep(Match& match);

}  // namespace sorumedo
