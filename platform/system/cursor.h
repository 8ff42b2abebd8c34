// The mouse cursor over the game's window: hidden in full screen, shown again at the end.
#pragma once

namespace sorumedo {

// Shows (true) or hides the cursor; returns whether it is now shown.
bool ShowCursor(bool show);

}  // namespace sorumedo
