// The one failure hook of the game: every noticed failure is reported here with a message and
// a number. Reporting never fails, never blocks for long and never stops the caller.
#pragma once

#include <cstdint>
#include <functional>

namespace sorumedo {

// Appends "<time stamp> <message> <number>" as one line to softerr.log in
// $XDG_STATE_HOME/sorumedo/ (standard error when that cannot be written). Safe from any thread.
void ErrorLog(const char* message, uint32_t number);

// Sees every report as it is made (for tests and the trace), a null message as ""; empty to
// remove. It runs on the reporting thread, outside the log's lock, and may report itself.
using ErrorLogObserver = std::function<void(const char* message, uint32_t number)>;
void SetErrorLogObserver(ErrorLogObserver observer);

}  // namespace sorumedo
