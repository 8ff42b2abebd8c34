// Scene 50, the results: the last battle picture stays, frozen, while the explosions finish, the
// life gauge runs down and the chat line fades; the destroyed player sees by whom. The player
// leaves with ESC, which the window procedure handles.
#pragma once

#include "match/scenes.h"  // ResultsScene
