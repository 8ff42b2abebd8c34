// What the window layer keeps for the whole program: the desktop its windows are on (with the
// screen's palette), the windows and their one message queue, the message loop's choices, the
// presentation bound to the first window, and the screen's context of the window palettes.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/display/desktop.h"
#include "platform/system/gdi_palette.h"
#include "platform/system/presenter.h"
#include "platform/system/window.h"

namespace sorumedo {

struct WindowSystem {
  struct Window;  // one window's record (platform/system/window.cpp)

  // Main thread only, the screen palette's writes aside (platform/display/desktop.h).
  Desktop desktop;
  // Bound to the first window while there is one (main thread).
  Presenter presenter{desktop};
  // The window palettes' screen context (main thread; platform/system/gdi_palette.h).
  ScreenPaletteState palettes;

  // The queue may be posted to from any thread.
  std::mutex queueLock;
  std::deque<Message> queue;
  // PostMessage looks windows up from any thread; the records themselves are the main thread's.
  std::mutex registryLock;
  std::vector<Window*> windows;
  // The message loop's choices (main thread).
  int32_t initialScale = 1;
  int idleWait = -1;  // -1: not decided yet
  IdleWaiter waiter;
  LoopWaitProvider waitProvider;
};

// The program's window system. There is one, as there is one SDL video subsystem and one
// screen: window handles are looked up and posted to from any thread, and the Win32-style calls
// (windows, the message loop, the window palettes, TheDesktop()) come without a context of
// ours. Made on first use and never destroyed, so that a late post or a late picture during the
// program's exit still finds it.
WindowSystem& TheWindowSystem();

}  // namespace sorumedo
