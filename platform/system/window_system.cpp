#include "platform/system/window_system.h"

namespace sorumedo {

WindowSystem& TheWindowSystem() {
  // Process-wide: one SDL video subsystem, reached by Win32-style calls without a context and
  // posted to from any thread; deliberately never freed (see the header).
  static WindowSystem* system = new WindowSystem;
  return *system;
}

Desktop& TheDesktop() { return TheWindowSystem().desktop; }

}  // namespace sorumedo
