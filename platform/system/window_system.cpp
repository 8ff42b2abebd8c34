#include "platform/system/window_system.h"

namespace sorumedo {

WindowSystem& TheWindowSystem() {
  static WindowSystem* system = new WindowSystem;  // deliberately never freed (see the header)
  return *system;
}

Desktop& TheDesktop() { return TheWindowSystem().desktop; }

}  // namespace sorumedo
