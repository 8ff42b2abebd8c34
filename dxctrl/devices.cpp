#include "dxctrl/devices.h"

namespace sorumedo {

void Devices::Reset() {
  display.Reset();
  sound.Reset();
  input.Reset();
  sheet = DeviceSheetChoices{};
}

Devices& TheDevices() {
  // Process-wide: the one instance (why: dxctrl/devices.h). Made on first use (the shell's
  // InstallGameHooks, before any other thread runs); it holds no device after the teardown, and
  // its destructor, at exit, releases nothing.
  static Devices devices;
  return devices;
}

}  // namespace sorumedo
