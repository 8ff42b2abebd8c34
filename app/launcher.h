// The launcher that a start by the player (not by a lobby) shows first. Until it is built there
// is none, and start-up tells on standard error how to start a match with tools/lobby.
#pragma once

#include <cstdint>

namespace sorumedo {

// The launcher's results: 3 start; 0 or less quit.
constexpr int32_t kLauncherStart = 3;

using Launcher = int32_t (*)();
// Installs the launcher (nullptr: none).
void SetLauncher(Launcher launcher);
bool HasLauncher();
// Shows it and returns its result; 0 when there is none.
int32_t RunLauncher();

// What start-up prints when the program was started by hand and no launcher exists.
extern const char kNoLauncherText[];

}  // namespace sorumedo
