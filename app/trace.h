// The trace of what happens (scene changes, chat lines, host changes, results, map loads, life
// and broken tiles) for tests to read: SORUMEDO_TRACE=<file>, one line per event,
// "<milliseconds> <word> <rest>", the milliseconds since the trace began with three decimals
// (microseconds). The first line is "<ms> clock <wall clock in ms since 1970> <how far it can be
// off, ms>", so that the traces of several programs line up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/state.h"
#include "net/session_context.h"

namespace sorumedo {

// Opens the trace file (truncating it). False when it cannot be made.
bool OpenTrace(const char* path);
void CloseTrace();
bool TraceEnabled();
// Writes "<ms since the trace opened, to the microsecond> <word> <text>" as one line; nothing
// without a trace.
// Safe from any thread.
void TraceEvent(const char* word, const char* format, ...) __attribute__((format(printf, 2, 3)));
// How a link to another program runs (the session's LinkObserver, on its network thread): the
// event "link <peer> <route>" while a trace is open.
void TraceLink(DPID peer, const char* route);
// Compares the shared state with what the trace last recorded and writes a line for each
// change: "scene <code>", "host <0|1>", "result <state> <life> <killer name or ->" on entering
// the results, "map <mapNo>" when a battle's map was loaded, "life <n>" of the local player
// and "tile <column> <row> <old> <new>" during a battle. Also notes the scene while scenes are
// watched, with or without a trace. Call with GameLock() held.
void TraceCheck();

// For the script's scene waits, which look only between two scene calls: from
// StartWatchingScenes on (the script's start, and each scene wait reached), every TraceCheck
// notes the scene, so that one that came and went in between (on the receive thread, or while
// an earlier step was still running) is not missed. ScenesSeen: the scene there was at the start and
// every one noted since, in order, without repeats. Main thread; they take GameLock() themselves.
void StartWatchingScenes();
void StopWatchingScenes();
std::vector<uint32_t> ScenesSeen();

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

// The match's message handlers with a trace check before and after each message.
void TracedSystemMessage(Session& session, const void* block, uint32_t size, DPID from, DPID to);
void TracedGameMessage(Session& session, const void* block, uint32_t size, DPID from, DPID to);

}  // namespace sorumedo
