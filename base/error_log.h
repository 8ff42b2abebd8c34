// The one failure hook of the game: every noticed failure is reported here with a message and
// a number. Reporting never fails, never blocks for long and never stops the caller.
#pragma once

#include <cstdint>

namespace sorumedo {

// Appends "<time stamp> <message> <number>" as one line to softerr.log in
// $XDG_STATE_HOME/sorumedo/ (standard error when that cannot be written). Safe from any thread.
void ErrorLog(const char* message, uint32_t number);

// Each report is also handed to the installed shell (GameShell::ErrorReported,
// base/game_shell.h), on the reporting thread, outside the log's lock.

}  // namespace sorumedo
