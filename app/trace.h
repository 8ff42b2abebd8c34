// The trace of what happens (scene changes, chat lines, host changes, results, map loads, life
// and broken tiles) for tests to read: SORUMEDO_TRACE=<file>, one line per event,
// "<milliseconds> <word> <rest>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/state.h"
#include "net/session_context.h"

namespace sorumedo {

// Opens the trace file (truncating it). False when it cannot be made.
bool OpenTrace(const char* path);
void CloseTrace();
bool TraceEnabled();
// Writes "<ms since the trace opened> <word> <text>" as one line; nothing without a trace.
// Safe from any thread.
void TraceEvent(const char* word, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Compares the shared state with what the trace last recorded and writes a line for each
// change: "scene <code>", "host <0|1>", "result <state> <life> <killer name or ->" on entering
// the results, "map <mapNo>" when a battle's map was loaded, "life <n>" of the local player
// and "tile <column> <row> <old> <new>" during a battle. Call with GameLock() held.
void TraceCheck();

// Keeps a chat line (and traces it): the chat-line observer.
void RecordChatLine(const char* line);
// The chat lines kept so far; the first line from *cursor on that contains text: true, and
// *cursor moves past it.
size_t ChatLineCount();
bool FindChatLine(const std::string& text, size_t* cursor);

// Keeps a message box ("<caption>: <text>") and traces it: the message-box observer.
void RecordMessageBox(const char* text, const char* caption);
size_t MessageBoxCount();
bool FindMessageBox(const std::string& text, size_t* cursor);

// The match's message handlers with a trace check after each message.
void TracedSystemMessage(SessionContext* context, const void* block, uint32_t size, DPID from,
                         DPID to);
void TracedGameMessage(SessionContext* context, const void* block, uint32_t size, DPID from,
                       DPID to);

}  // namespace sorumedo
