// Registering the game with the lobby, so that a lobby client can launch it with the command
// line "lobby", and removing that registration again.
#pragma once

#include <cstdint>
#include <string>

#include "platform/lobby/directplay_lobby.h"
#include "platform/session/directplay.h"

namespace sorumedo {

// Both make their lobby object with factory when one is given (a test's), else the real one.
// 0 registered; 1 the lobby interface could not be made; 2 the program's path has no
// directory separator; 3 the lobby refused the registration.
uint32_t RegisterLobby(const char* applicationName, const char* description,
                       const Guid& application, LobbyFactory factory = nullptr);
// 0 removed; 1 the lobby interface could not be made; 2 the lobby refused (for one, when the
// game was not registered).
uint32_t UnregisterLobby(const Guid& application, LobbyFactory factory = nullptr);

// Splits a program path at its last '/' into directory and file name; false when there is
// none. "/game" gives the empty directory (the root).
bool SplitProgramPath(const std::string& path, std::string* directory, std::string* fileName);

}  // namespace sorumedo
