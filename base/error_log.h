// The one failure hook of the game: every noticed failure is reported here with a message and
// a number. Reporting never fails, never blocks for long and never stops the caller.
#pragma once

#include <cstdint>

namespace sorumedo {

// Appends "<time stamp> <message> <number>" as one line to softerr.log in
// $XDG_STATE_HOME/sorumedo/ (standard error when that cannot be written). Safe from any thread.
// The file is bounded: past 2 MiB it becomes softerr.log.1 (the one before is dropped) and a new
// one begins. The same report again within 10 s of its line is counted, not written; the next
// line of it after that says " (repeated N more times)", and so does a last line for every count
// still owed when a newer report takes its place or the program ends.
void ErrorLog(const char* message, uint32_t number);

// Writes every count still owed now (the program's end does it by itself).
void FlushErrorLog();

// For tests: a smaller file limit (0 puts back 2 MiB) and a clock in milliseconds (nullptr: the
// monotonic clock); forgets the reports written so far, after writing what they owe.
using ErrorLogClock = int64_t (*)();
void SetErrorLogLimitsForTesting(int64_t limitBytes, ErrorLogClock clock);

// Each report is also handed to the installed shell (GameShell::ErrorReported,
// base/game_shell.h), on the reporting thread, outside the log's lock.

}  // namespace sorumedo
