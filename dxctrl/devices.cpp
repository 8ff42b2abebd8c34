#include "dxctrl/devices.h"

namespace sorumedo {

void Devices::Reset() {
  display.Reset();
  sound.Reset();
  input.Reset();
  sheet = DeviceSheetChoices{};
}

Devices& TheDevices() {
  // The one instance (why it is global: dxctrl/devices.h). Made on first use, never destroyed
  // before exit.
  static Devices devices;
  return devices;
}

}  // namespace sorumedo
