/*
 * Makes the DirectInput keyboard and joystick devices, acquires them and turns what they deliver
 * into the two input records. CreateDirectInput must succeed before either device can be made, and
 * until AcquireInputDevices(0) has run, reading a device that exists only clears the record passed
 * in. Keyboard data comes as buffered events, so a field holds its value until an event changes
 * it, while the joystick is read as a whole state on each call. SampleStepInput hands out copies
 * of both records, and KeepStepInput stores the caller's changed copies for the next sample.
 */
#include "dxctrl/input.h"

#include "base/error_log.h"
#include "platform/input/direct_input.h"

namespace sorumedo {
namespace {

// Both the device's buffer size and the length of ReadKeyboard's array, so one read can take a
// full buffer.
constexpr uint32_t kKeyBufferEvents = 256;

// Fixed keys that no configuration can move.
constexpr uint32_t kDikLeft = 203;
constexpr uint32_t kDikRight = 205;
constexpr uint32_t kDikUp = 200;
constexpr uint32_t kDikDown = 208;
constexpr uint32_t kDikSpace = 57;
constexpr uint32_t kDikReturn = 28;

}  // namespace

InputDevices::InputDevices() {
  for (int i = 0; i < 8; ++i) DIKeyConfig[i] = kDefaultKeyConfig[i];
}

void InputDevices::Reset() {
  // Has to come first: the assignment below overwrites the device pointers with null, and no
  // destructor would release them.
  ReleaseDirectInput();
  *this = InputDevices{};
}

void InputDevices::ApplyKeyEvent(InputState* state, uint32_t code, uint32_t pressed) const {
  // The first rule that matches takes the event; arrows win over configured keys, and of two
  // entries holding the same code the earlier one wins.
  if (code == kDikLeft || code == DIKeyConfig[0]) {
    state->left = pressed;
  } else if (code == kDikRight || code == DIKeyConfig[1]) {
    state->right = pressed;
  } else if (code == kDikUp || code == DIKeyConfig[2]) {
    state->up = pressed;
  } else if (code == kDikDown || code == DIKeyConfig[3]) {
    state->down = pressed;
  } else if (code == DIKeyConfig[4]) {
    state->trigA = pressed;
  } else if (code == DIKeyConfig[5]) {
    state->trigB = pressed;
  } else if (code == DIKeyConfig[6]) {
    state->trigC = pressed;
  } else if (code == DIKeyConfig[7]) {
    state->trigD = pressed;
  } else if (code == kDikSpace) {
    state->space = pressed;
  } else if (code == kDikReturn) {
    state->enter = pressed;
  } else {
    // Set on press and release alike, as pressed is not looked at here.
    state->lastKey = code;
  }
}

uint32_t InputDevices::CreateDirectInput(ModuleHandle) {
  if (DirectInput::Create(&directInput) < 0) {
    // With the pointer null, both device makers below return 0 at once.
    directInput = nullptr;
    ErrorLog("Failed CreateInstance DirectInput", 0);
    return 0;
  }
  return 1;
}

uint32_t InputDevices::CreateDIKeyBoardDevice(WindowHandle window) {
  if (directInput == nullptr) return 0;
  KeyboardDevice* device = nullptr;
  if (directInput->CreateKeyboard(&device) < 0) return 0;
  // The window's key presses come to this device from here on (none: only what is posted).
  device->SetCooperativeLevel(window);
  // DirectInput accepts a buffer size only while the device is not acquired, so this belongs here,
  // before AcquireInputDevices.
  device->SetBufferSize(kKeyBufferEvents);
  // The old device goes only once the new one is set up; an early return above leaves it in place.
  delete keyboardDevice;
  keyboardDevice = device;
  return 1;
}

uint32_t InputDevices::CreateDIJoyStickDevice(WindowHandle window) {
  if (directInput == nullptr) return 0;
  Guid chosen = JoystickGuid;
  if (JoystickMode == kJoystickFirst) {
    bool found = false;
    const HRESULT result = directInput->EnumJoysticks([&](const JoystickInfo& info) {
      chosen = info.instance;
      found = true;
      // Stopping here keeps the first joystick reported; going on would leave the last one in
      // chosen.
      return DIENUM_STOP;
    });
    if (result < 0 || !found) {
      JoystickMode = kJoystickNone;
      return 1;
    }
  }
  JoystickDevice* device = nullptr;
  if (directInput->CreateJoystick(chosen, &device) < 0) {
    // A chosen joystick that is not connected is no failure: the game runs on the keyboard.
    JoystickMode = kJoystickNone;
    return 1;
  }
  device->SetCooperativeLevel(window);
  // DirectInput counts dead zones in ten-thousandths, so 5000 is half the travel: a deflection
  // within about 500 of the 1000 reads as 0, which lets ReadJoystick test the sign alone.
  if (device->SetRange(kJoyAxisX, -1000, 1000) < 0 ||
      device->SetRange(kJoyAxisY, -1000, 1000) < 0 || device->SetDeadZone(kJoyAxisX, 5000) < 0 ||
      device->SetDeadZone(kJoyAxisY, 5000) < 0) {
    delete device;
    return 0;
  }
  delete joystickDevice;
  joystickDevice = device;
  return 1;
}

// The devices go before the object that made them. Nulled pointers make a second call do nothing.
uint32_t InputDevices::ReleaseDirectInput() {
  if (keyboardDevice != nullptr) {
    keyboardDevice->Unacquire();
    delete keyboardDevice;
    keyboardDevice = nullptr;
  }
  if (joystickDevice != nullptr) {
    joystickDevice->Unacquire();
    delete joystickDevice;
    joystickDevice = nullptr;
  }
  if (directInput != nullptr) {
    directInput->Release();
    directInput = nullptr;
  }
  keyboardAcquired = 0;
  joystickAcquired = 0;
  return 1;
}

uint32_t InputDevices::AcquireInputDevices(uint32_t unacquire) {
  if (keyboardDevice != nullptr) {
    if (unacquire != 0) {
      keyboardAcquired = 0;
      keyboardDevice->Unacquire();
    } else {
      keyboardAcquired = 1;
      keyboardDevice->Acquire();
    }
  }
  if (joystickDevice != nullptr) {
    if (unacquire != 0) {
      joystickAcquired = 0;
      joystickDevice->Unacquire();
    } else {
      joystickAcquired = 1;
      joystickDevice->Acquire();
    }
  }
  return 1;
}

// Returns 1 when events were applied or the record was cleared, 0 when there was no event or the
// read failed; in both of the latter cases the record keeps its values.
uint32_t InputDevices::ReadKeyboard(InputState* state) {
  if (keyboardDevice == nullptr || state == nullptr) return 0;
  if (keyboardAcquired == 0) {
    ClearKeyboardState(state);
    return 1;
  }
  DeviceObjectData events[kKeyBufferEvents];
  uint32_t count = kKeyBufferEvents;
  HRESULT result = keyboardDevice->GetDeviceData(events, &count);
  while (result == DIERR_INPUTLOST) {
    if (keyboardDevice->Acquire() < 0) return 0;
    // The call replaced count with the number of events read, so the capacity must be set again
    // before the retry.
    count = kKeyBufferEvents;
    result = keyboardDevice->GetDeviceData(events, &count);
  }
  if (result < 0) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Bit 0x80 marks a press: dwOfs 203 with dwData 0x80 sets left to 1, and with dwData 0 sets it
    // back to 0.
    ApplyKeyEvent(state, events[i].dwOfs, (events[i].dwData & 0x80u) != 0 ? 1u : 0u);
  }
  return count > 0 ? 1 : 0;
}

uint32_t InputDevices::ReadJoystick(InputState* state) {
  if (joystickDevice == nullptr || state == nullptr) return 0;
  if (joystickAcquired == 0) {
    ClearJoystickState(state);
    return 1;
  }
  joystickDevice->Poll();
  JoyState joy{};
  HRESULT result = joystickDevice->GetDeviceState(&joy);
  while (result == DIERR_INPUTLOST) {
    if (joystickDevice->Acquire() < 0) return 0;
    result = joystickDevice->GetDeviceState(&joy);
  }
  if (result < 0) return 0;
  // A held stick or button reads 1 again on each call. With lX at -700, left is 1 and right 0;
  // space, enter and lastKey are not touched.
  state->left = joy.lX < 0 ? 1 : 0;
  state->right = joy.lX > 0 ? 1 : 0;
  state->up = joy.lY < 0 ? 1 : 0;
  state->down = joy.lY > 0 ? 1 : 0;
  state->trigA = (joy.buttons[0] & 0x80) != 0 ? 1 : 0;
  state->trigB = (joy.buttons[1] & 0x80) != 0 ? 1 : 0;
  state->trigC = (joy.buttons[2] & 0x80) != 0 ? 1 : 0;
  state->trigD = (joy.buttons[3] & 0x80) != 0 ? 1 : 0;
  return 1;
}

StepInput InputDevices::SampleStepInput(uint32_t useJoyStick) {
  ReadKeyboard(&keyboardState);
  if (useJoyStick == 1) ReadJoystick(&joystickState);
  return StepInput{keyboardState, joystickState};
}

void InputDevices::KeepStepInput(const StepInput& input) {
  keyboardState = input.keyboardState;
  joystickState = input.joystickState;
}

void InputDevices::ClearInputRecords() {
  ClearKeyboardState(&keyboardState);
  ClearJoystickState(&joystickState);
}

}  // namespace sorumedo
