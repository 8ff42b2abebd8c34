// The two input records the scenes read (keyboard and joystick) and the operations that fill
// them from the input devices.
#pragma once

#include <cstdint>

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

extern InputState keyboardState;
extern InputState joystickState;

// Eight DirectInput key codes: left, right, up, down, trigA, trigB, trigC, trigD.
extern uint32_t DIKeyConfig[8];

uint32_t ReadKeyboard(InputState* state);
uint32_t ReadJoystick(InputState* state);
uint32_t ClearKeyboardState(InputState* state);
uint32_t ClearJoystickState(InputState* state);

}  // namespace sorumedo
