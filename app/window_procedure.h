// The main window's procedure: the keys that work in every scene (ESC leaves, F1 help, F5
// capture, F9 and F12 quit), activation, moves, the palette messages, and the teardown when the
// window is destroyed.
#pragma once

#include <cstdint>

#include "game/state.h"

namespace sorumedo {

intptr_t MainWindowProcedure(WindowHandle window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam);

// Ends the session (waiting for the receive thread, so not under the game lock) and frees the
// game memory: the first half of the teardown, before ShutdownDirectX releases the devices.
void EndSessionAndFreeGameMemory();

// The keys of WM_KEYDOWN, each under GameLock(); returns 0.
intptr_t HandleKeyDown(WindowHandle window, uintptr_t key);

}  // namespace sorumedo
