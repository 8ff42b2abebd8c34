// The two input records the scenes read (keyboard and joystick) and the operations that make
// the input devices and fill the records from them.
#pragma once

#include <cstdint>

#include "base/state.h"
#include "platform/types.h"

namespace sorumedo {

struct InputState {
  uint32_t left;
  uint32_t right;
  uint32_t up;
  uint32_t down;
  uint32_t trigA;  // facing lock in battle
  uint32_t trigB;  // shot
  uint32_t trigC;
  uint32_t trigD;
  uint32_t space;
  uint32_t enter;
  uint32_t lastKey;
};

using InputField = uint32_t InputState::*;

// What one scene call's steps read: both records as the devices left them when the call began
// (the joystick's stays as it was when UseJoyStick is not 1). A step takes it as an argument, so
// it can be followed, recorded and replayed without the devices.
struct StepInput {
  InputState keyboardState;
  InputState joystickState;

  // Pressed: either record holds exactly 1. Held: either holds anything but 0.
  bool Pressed(InputField field) const {
    return keyboardState.*field == 1 || joystickState.*field == 1;
  }
  bool Held(InputField field) const {
    return keyboardState.*field != 0 || joystickState.*field != 0;
  }
};

extern const uint32_t kDefaultKeyConfig[8];

// The keys the key setup can offer: DirectInput code, virtual-key code, name. The row after
// the last one has both codes 0.
struct KeyNameRow {
  uint32_t dik;
  uint32_t vk;
  const char* name;
};
extern const KeyNameRow KeyNameTable[];
constexpr int kKeyNameRows = 89;
// First row with that DirectInput or virtual-key code; nullptr when none.
const KeyNameRow* FindKeyByDik(uint32_t dik);
const KeyNameRow* FindKeyByVk(uint32_t vk);

// How the joystick is chosen: the first attached one, the one with JoystickGuid, or none.
constexpr uint32_t kJoystickFirst = 2;
constexpr uint32_t kJoystickByGuid = 16;
constexpr uint32_t kJoystickNone = 1;

uint32_t ClearKeyboardState(InputState* state);
uint32_t ClearJoystickState(InputState* state);

class DirectInput;
class KeyboardDevice;
class JoystickDevice;

// --- the input records and devices: main thread only, no lock of their own -----------------------
// The scenes fill and read the two records during their calls (so under GameLock()), the
// window procedure clears them on activation. The key set and the joystick choice are set
// before SetupDirectX and read by the device set-up, the key reading and the script; the
// acquired flags are AcquireInputDevices' own. The receive thread touches none of them.
class InputDevices {
 public:
  InputDevices();

  InputState keyboardState = {};
  InputState joystickState = {};
  // Eight DirectInput key codes: left, right, up, down, trigA, trigB, trigC, trigD.
  uint32_t DIKeyConfig[8];
  uint32_t JoystickMode = kJoystickFirst;
  Guid JoystickGuid = {};
  uint32_t keyboardAcquired = 0;
  uint32_t joystickAcquired = 0;

  // Back to the start values; devices still made are released first.
  void Reset();

  uint32_t CreateDirectInput(ModuleHandle instance);
  uint32_t CreateDIKeyBoardDevice(WindowHandle window);
  uint32_t CreateDIJoyStickDevice(WindowHandle window);
  uint32_t ReleaseDirectInput();
  uint32_t AcquireInputDevices(uint32_t unacquire);
  uint32_t ReadKeyboard(InputState* state);
  uint32_t ReadJoystick(InputState* state);

  // The scenes' one read of the devices at the start of their call: ReadKeyboard on the
  // keyboard record, ReadJoystick on the joystick record when useJoyStick is 1, and both
  // records handed back as the call's input.
  StepInput SampleStepInput(uint32_t useJoyStick);
  // Puts a call's input back as the records: the presses a scene took (cleared so that they
  // act once) stay taken for the next call.
  void KeepStepInput(const StepInput& input);
  // ClearKeyboardState and ClearJoystickState on the two records (on activation, and where a
  // scene starts afresh).
  void ClearInputRecords();

  // Whether the devices exist (for the teardown and for tests).
  bool HasKeyboardDevice() const { return keyboardDevice != nullptr; }
  bool HasJoystickDevice() const { return joystickDevice != nullptr; }

 private:
  void ApplyKeyEvent(InputState* state, uint32_t code, uint32_t pressed) const;

  DirectInput* directInput = nullptr;
  KeyboardDevice* keyboardDevice = nullptr;
  JoystickDevice* joystickDevice = nullptr;
};

}  // namespace sorumedo
