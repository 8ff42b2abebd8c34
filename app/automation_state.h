// What the automation (the trace and the script, app/automation.h) keeps for a run: the trace's
// file and what it recorded last, the scenes, chat lines and message boxes it saw, and the
// script's runner. The game's shell owns the one of the program (GameHooks::automation).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/script.h"
#include "base/state.h"

namespace sorumedo {

// The trace's file: written from both threads under its own lock.
struct TraceFile {
  std::mutex lock;
  FILE* file = nullptr;
  std::chrono::steady_clock::time_point opened;
};

// What the trace recorded last; only touched with GameLock() held.
struct TraceSeen {
  bool valid = false;
  uint32_t scene = 0;
  uint32_t host = 0;
  int32_t life = 0;
  uint32_t grid[kMapCells] = {};
  bool gridValid = false;
};

// Lines as they were written or shown (chat lines, message boxes), for the script's waits.
struct SeenLines {
  std::mutex lock;
  std::vector<std::string> lines;
};

// Where the script stands (main thread).
struct ScriptRunner {
  static constexpr int64_t kDefaultWaitLimitMs = 120000;

  std::vector<ScriptStep> steps;
  size_t next = 0;
  bool active = false;
  bool stepStarted = false;
  uint32_t stepStart = 0;
  int64_t waitLimit = kDefaultWaitLimitMs;
  size_t chatCursor = 0;  // chat lines before this one were seen by an earlier wait
  size_t boxCursor = 0;   // the same for message boxes
  bool failed = false;
  // kPress / kWalk in progress
  uint32_t heldDik = 0;
  int32_t walkFrom = 0;
  int32_t walkLast = 0;
  uint32_t walkProgressAt = 0;
  // The scene of the previous pass: keys wait until the current scene has had one call.
  uint32_t lastScene = 0;
};

struct AutomationState {
  TraceFile trace;
  TraceSeen seen;
  // The scenes the checks saw since the current scene wait began. A wait looks at the state
  // only between two scene calls, and the receive thread may change the scene twice in between:
  // when the others leave while a program's battle start display runs, their exits are handled
  // the moment the display ends and finish the battle it has just begun, before the script's
  // next pass. The wait then still sees the battle it was waiting for. Only touched with
  // GameLock() held.
  std::vector<uint32_t> scenes;
  // Set with GameLock() held; read without it, so that a program with neither a trace nor a
  // scene wait does not take the lock for its checks.
  std::atomic<bool> watchingScenes{false};
  SeenLines chat;
  SeenLines boxes;
  ScriptRunner script;
  // The boxes are recorded for the trace and the script: set when the automation starts, read
  // when it stops (main thread).
  bool watchingBoxes = false;
};

}  // namespace sorumedo
