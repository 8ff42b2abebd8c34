// Where a game window goes when several copies share one desktop: a grid of two columns and as
// many rows as needed, laid out in the desktop's work area, the rows (or the columns) cascading
// over each other only when the work area is too small for them.
#pragma once

#include <cstdint>

#include "platform/system/window.h"

namespace sorumedo {

// Room a window takes beyond its 640 x 480 client area: the window manager's frame (a title bar
// and borders of any common theme) and a small gap.
constexpr int32_t kTileWidth = 640 + 24;
constexpr int32_t kTileHeight = 480 + 60;
// The least a cascaded row or column is moved, so that each title bar stays in view.
constexpr int32_t kCascadeStep = 32;

// The top-left corner of the frame of window `place` (1 to count) of count windows.
Point TiledWindowPosition(int32_t place, int32_t count, const WindowRect& workArea);

// "N/COUNT" (1 <= N <= COUNT <= 8), as the lobby hands it to each copy in SORUMEDO_WINDOW_TILE.
bool ParseWindowTile(const char* text, int32_t* place, int32_t* count);

}  // namespace sorumedo
