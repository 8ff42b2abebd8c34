// The main window's procedure: the keys that work in every scene (ESC leaves, F1 help, F5
// capture, F9 and F12 quit), activation, moves, the palette messages, and the teardown when the
// window is destroyed.
#pragma once

#include <cstdint>

#include "app/help.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "net/session_context.h"
#include "platform/system/window.h"

namespace sorumedo {

// The procedure of the window, on the app's settings record and help viewers: the window
// (WinMain) binds it to them; activation and moves keep the record current, the keys and the
// teardown read it, F1 starts a viewer.
intptr_t MainWindowProcedure(AppSettingsRecord& settings, HelpViewers& help, WindowHandle window,
                             uint32_t message, uintptr_t wParam, intptr_t lParam);

// Ends session (waiting for its receive thread, so not under the game lock) and frees the game
// memory: the first half of the teardown, before ShutdownDirectX releases the devices.
void EndSessionAndFreeGameMemory(Session& session);

// The keys of WM_KEYDOWN, each under GameLock() (but F1, whose message box may wait for the
// player); returns 0.
intptr_t HandleKeyDown(Devices& devices, AppSettingsRecord& settings, HelpViewers& help,
                       const Session& session, WindowHandle window, uintptr_t key);

// Posted to the window when a help viewer that F1 started could not show the page.
constexpr uint32_t kMsgHelpViewerFailed = WM_APP + 1;
// The caption of the box that says where the help is.
extern const char kHelpCaption[];

}  // namespace sorumedo
