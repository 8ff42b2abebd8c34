// Where a game window goes when several copies share one desktop: rows of as many windows as
// fit side by side in the desktop's work area, as many rows as needed, each window measured with
// the frame the window manager really gives it; windows cover each other only where the work
// area has no room for them all. Each copy takes a place of its own: the one the lobby gives it,
// or the first one that no other copy on that display holds. And the game window taken out of
// full screen, for the help.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system/window.h"

namespace sorumedo {

// The widths of a window manager's frame around a window's client area.
struct FrameExtents {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The least a cascaded row or column is moved, so that each title bar stays in view.
constexpr int32_t kCascadeStep = 32;
// The most copies that take a place of their own on one display.
constexpr int32_t kMostWindowPlaces = 16;

// The top-left corner of the frame of window `place` (1 to count) of count windows, each a
// client area of clientWidth x clientHeight inside `frame`, laid out on workArea.
Point TiledWindowPosition(int32_t place, int32_t count, const WindowRect& workArea,
                          const FrameExtents& frame, int32_t clientWidth = 640,
                          int32_t clientHeight = 480);

// "N/COUNT" (1 <= N <= COUNT <= 8), as the lobby hands it to each copy in SORUMEDO_WINDOW_TILE.
bool ParseWindowTile(const char* text, int32_t* place, int32_t* count);

// A place held by this copy for as long as it runs: a lock on a file of its own in the runtime
// folder, which the system lets go however the copy ends (a killed copy frees its place).
class WindowSlot {
 public:
  WindowSlot() = default;
  ~WindowSlot();
  WindowSlot(const WindowSlot&) = delete;
  WindowSlot& operator=(const WindowSlot&) = delete;

  // Takes the first free place of 1..kMostWindowPlaces on the display named `display`, trying
  // `preferred` first (0: none), with its lock file in `folder` (made, only for this user,
  // when missing). Returns the place, 0 when none could be taken (the folder cannot be used,
  // or every place is held). A slot already held is let go first.
  int32_t Take(const std::string& folder, const std::string& display, int32_t preferred);
  void Release();
  int32_t place() const { return place_; }

 private:
  int fd_ = -1;
  int32_t place_ = 0;
};

// Where the places' lock files are: $XDG_RUNTIME_DIR/sorumedo, else /tmp/sorumedo-<user id>.
std::string WindowSlotFolder();
// The display the game's windows open on (DISPLAY, else WAYLAND_DISPLAY; "" when neither).
std::string WindowDisplayName();

// Where the game window is to go, chosen before it is made, and put right once it is shown.
struct WindowPlace {
  bool tiled = false;  // a place in the layout (else fixed, or the window system's choice)
  int32_t place = 0;   // 1..count
  int32_t count = 0;
  Point corner{CW_USEDEFAULT, CW_USEDEFAULT};  // where the window is made
};

// From the environment: SORUMEDO_WINDOW_POS="x,y" puts the window there; else the place of
// SORUMEDO_WINDOW_TILE="n/N" (as the lobby gives each of N copies) or, without it, the first
// place no other copy holds, taken in slot (set but empty: none, the window system chooses). Placed
// with the frame estimated as none; PlaceShown puts it right with the real one. Bad values are said
// on standard error and ignored.
WindowPlace ChooseWindowPlace(WindowSlot& slot, int32_t clientWidth, int32_t clientHeight);
// Once the window is shown in window mode: moves it to its place, measured with the frame the
// window manager gave it. False when it was not moved (not tiled, no work area).
bool PlaceShown(WindowHandle window, const WindowPlace& place, int32_t clientWidth,
                int32_t clientHeight);

// Whether the game window covers the screen (the full-screen mode's pop-up).
bool IsFullScreenWindow(WindowHandle window);
// Takes a full-screen game window out of full screen for the rest of the run, so that what is
// opened over it (the help) can be seen: a framed window of its 640 x 480 picture, centred on
// the work area, with the cursor shown. The picture goes on being drawn as in full screen.
// False when the window was not in full screen.
bool LeaveFullScreen(WindowHandle window);

}  // namespace sorumedo
