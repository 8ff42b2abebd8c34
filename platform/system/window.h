// The game window of the platform layer.
#pragma once

#include "game/state.h"

namespace sorumedo {

// Destroys a window: its procedure sees the destroy message (which runs the teardown) before
// this returns. A null handle does nothing.
void DestroyWindow(WindowHandle window);

}  // namespace sorumedo
