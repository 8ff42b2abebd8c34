// The game's devices as one object: the display objects, the sound, the input devices with their
// records and key set, and the device sheet's choices. Each part's comment says which thread may
// use it: all of it is the main thread's, without a lock, but for the sound's play operations,
// which the receive thread's handlers use too.
#pragma once

#include <cstdint>

#include "base/state.h"
#include "dxctrl/device_setup.h"
#include "dxctrl/input.h"
#include "dxctrl/sound.h"
#include "dxctrl/surfaces.h"

namespace sorumedo {

class Devices {
 public:
  DisplayDevices display;
  SoundDevices sound;
  InputDevices input;
  DeviceSheetChoices sheet;

  // Every part back to its start values (a fresh program's devices). Objects still made are
  // released where only the devices hold them (the input devices, the sound object); the
  // surfaces and buffers a caller released itself are only forgotten. Observers stay.
  void Reset();

  // Makes the devices in their fixed order: the input devices, the sound and its effect
  // buffers, the display (DisplayDevices::SetupDisplay) and the game font.
  // 1 ready; 0 failed (reported; what was made stays for ShutdownDirectX).
  uint32_t SetupDirectX(AppSettingsRecord* settings);
  // Frees the game memory and releases every device object that exists, once; 1. The session
  // is the shell's to end first (app/).
  uint32_t ShutdownDirectX();
};

// The program's one devices object. It must be reachable process-wide: the window procedure
// (activation, capture, the teardown on WM_DESTROY), the scenes the dispatcher runs and the
// battle effects the shell installs are called by the platform's loop and by hooks that carry no
// context, and there is exactly one display, one sound device and one keyboard per process.
// Main thread only, but for TheDevices().sound's play operations (see SoundDevices).
Devices& TheDevices();

}  // namespace sorumedo
