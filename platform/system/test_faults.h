// The test-only fault knobs of the input, sound and device-list layers, kept in one place. They
// are process-wide on purpose: a test arms them before the code under test makes the objects
// they fault (the device set-up makes its own input and sound objects), and the faulted code
// asks here. The display's knobs and the clock's test source are kept here too and declared
// beside what they replace (platform/display/surface.h: FailNextDisplayCall and the rest;
// platform/system/clock.h: SetClockSource).
#pragma once

#include <cstdint>

namespace sorumedo {

// Faults a test can inject into the next input creations (each true makes that step fail).
struct InputFaults {
  bool createObject = false;
  bool createKeyboard = false;
  bool createJoystick = false;
  bool joystickProperties = false;  // an opened joystick refuses its axis range
  bool enumerate = false;           // EnumJoysticks fails
  bool onlyVirtualJoysticks = false;  // EnumJoysticks passes over the machine's own joysticks
};

// Faults a test can inject into the sound layer: each true makes that step fail.
struct SoundFaults {
  bool create = false;
  bool initialize = false;
  bool cooperativeLevel = false;
  bool primaryBuffer = false;
  bool setFormat = false;
  int failBufferNumber = 0;     // the Nth secondary buffer creation fails (1-based; 0 none)
  int failDuplicateNumber = 0;  // the Nth duplicate fails (1-based; 0 none)
  int lostLocks = 0;            // the next Lock calls answer DSERR_BUFFERLOST
  bool enumerate = false;       // EnumSoundDevices fails
};

// Arming: each replaces the knobs of its layer (SetSoundFaults also starts the buffer and
// duplicate counts afresh).
void SetInputFaults(const InputFaults& faults);
void SetSoundFaults(const SoundFaults& faults);

// What the faulted code asks. Each answers whether the step it names fails now.
InputFaults CurrentInputFaults();
bool SoundFaultSet(bool SoundFaults::*flag);
bool SoundBufferFails();     // counts one secondary buffer made
bool SoundDuplicateFails();  // counts one duplicate made
bool SoundLockLost();        // takes one lost lock

// The device-list libraries (platform/system/device_library.h), by kind: every load of that
// kind fails while its knob is set.
bool DeviceLibraryLoadFails(int kind);
void SetDeviceLibraryLoadFails(int kind, bool fail);

// What the clock's test source says (timeGetTime asks): true and *now when a test set one.
bool ReadTestClock(uint32_t* now);

}  // namespace sorumedo
