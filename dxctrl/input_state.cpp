#include "dxctrl/input.h"

namespace sorumedo {

InputState keyboardState = {};
InputState joystickState = {};
uint32_t DIKeyConfig[8] = {75, 77, 72, 80, 44, 45, 46, 47};

uint32_t ClearKeyboardState(InputState* state) {
  if (state != nullptr) *state = InputState{};
  return 1;
}

uint32_t ClearJoystickState(InputState* state) {
  if (state != nullptr) {
    state->left = state->right = state->up = state->down = 0;
    state->trigA = state->trigB = state->trigC = state->trigD = 0;
  }
  return 1;
}

}  // namespace sorumedo
