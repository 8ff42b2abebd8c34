// A hidden game window for tests that press keys: the keys take the real way, through the
// window's SDL pump entry (PostKeyEvent) to the input object of the devices made for it. The
// window messages they post are dropped with the window.
#pragma once

#include <cstdint>

#include "platform/input/keymap.h"
#include "platform/system/window.h"

namespace sorumedo::testing {

class KeyWindow {
 public:
  KeyWindow() {
    WindowCreateInfo info;
    info.title = "keys";
    info.procedure = [](WindowHandle w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
      return DefWindowProc(w, message, wParam, lParam);
    };
    window_ = CreateGameWindow(info);
  }
  ~KeyWindow() { DestroyWindow(window_); }
  KeyWindow(const KeyWindow&) = delete;
  KeyWindow& operator=(const KeyWindow&) = delete;

  WindowHandle handle() const { return window_; }
  // A press or release of the key with that DirectInput code, as SDL would report it.
  void Key(uint32_t dik, bool pressed) const {
    PostKeyEvent(window_, ScancodeForDik(dik), pressed, false);
  }
  // The window manager gives the focus or takes it away.
  void Focus(bool active) const { PostActivation(window_, active, false); }

 private:
  WindowHandle window_ = nullptr;
};

}  // namespace sorumedo::testing
