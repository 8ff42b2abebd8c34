// Device reads until the input devices exist: nothing is acquired, so the records keep what
// they hold (tests and tools fill them directly).
#include "dxctrl/input.h"

namespace sorumedo {

uint32_t ReadKeyboard(InputState*) { return 1; }
uint32_t ReadJoystick(InputState*) { return 1; }

}  // namespace sorumedo
