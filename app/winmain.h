// Start-up and the message loop: prepares the shared state, reads the settings, joins or makes
// the network session, creates the 640 × 480 window and the devices, and gives every idle
// moment of the loop to the scene dispatcher until the window is destroyed.
#pragma once

#include <cstdint>

#include "base/state.h"

namespace sorumedo {

// The product name: window title and settings section.
extern const char kProductName[];
// The start-up error box's text and caption.
extern const char kStartUpErrorText[];
extern const char kStartUpErrorCaption[];
// The box shown when "lobby" was on the command line but no lobby started the program: it
// says so, and how to start instead.
extern const char kNotLobbiedText[];
extern const char kNotLobbiedCaption[];

// Exit code of a start by hand while there is no launcher (after the hint on standard error).
constexpr int32_t kExitNoLauncher = 1;
// Exit code of every other start-up that gives up: a session, player, group, window or devices
// that could not be made, a "lobby" start without a lobby.
constexpr int32_t kExitStartUpFailed = 2;

// Returns the exit code: the quit message's value after a normal run (0), 0 when the player
// quit in the launcher or cancelled the connection, kExitStartUpFailed after a start-up failure
// (reported first), kExitNoLauncher when started by hand where the launcher cannot be shown.
// Lobby mode is a command line of exactly "lobby".
int32_t WinMain(ModuleHandle instance, ModuleHandle previous, const char* commandLine,
                int32_t showCommand);

// What start-up shows in a message box; tests may watch it. (The boxes themselves print to
// standard error until the dialogs exist.)
void ShowStartUpError();

}  // namespace sorumedo
