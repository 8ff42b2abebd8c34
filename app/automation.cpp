// The seed, and the trace and the script started together from the environment.
#include "app/automation.h"

#include <cstdio>
#include <cstdlib>

#include "app/game_hooks.h"
#include "net/session.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"

namespace sorumedo {

// --- seed ------------------------------------------------------------------------------------

bool ParseSeed(const char* text, uint32_t* seed) {
  int64_t value = 0;
  if (text == nullptr || !ParseInteger(text, 0, UINT32_MAX, &value)) return false;
  *seed = static_cast<uint32_t>(value);
  return true;
}

bool SeedFromEnvironment() {
  const char* text = std::getenv("SORUMEDO_SEED");
  if (text == nullptr || text[0] == '\0') return false;
  uint32_t seed = 0;
  if (!ParseSeed(text, &seed)) {
    std::fprintf(stderr, "sorumedo: SORUMEDO_SEED must be a number from 0 to 4294967295\n");
    return false;
  }
  GameLock()->battle.SeedRandom(seed);
  return true;
}

// --- all together ----------------------------------------------------------------------------

bool StartAutomation(std::string* error) {
  TheGameHooks().RouteMessages(GameHooks::MessageRoute::kHandled);
  const char* trace = std::getenv("SORUMEDO_TRACE");
  if (trace != nullptr && trace[0] != '\0') {
    if (!OpenTrace(trace)) {
      *error = std::string("cannot write the trace ") + trace;
      return false;
    }
    TheGameHooks().WatchChatLines(true);
    TheGameHooks().RouteMessages(GameHooks::MessageRoute::kTraced);
  } else {
    // Chat waits need the lines even without a trace.
    TheGameHooks().WatchChatLines(true);
  }
  bool& watchingBoxes = TheGameHooks().automation.watchingBoxes;
  watchingBoxes = trace != nullptr || std::getenv("SORUMEDO_SCRIPT") != nullptr;
  if (watchingBoxes) SetMessageBoxObserver(&RecordMessageBox);
  if (!LoadScriptFromEnvironment(error)) return false;
  if (!ScriptDone()) {
    // The checks around each handler call feed the script's scene waits, with or without a
    // trace.
    TheGameHooks().RouteMessages(GameHooks::MessageRoute::kTraced);
    SetDialogAutomation([](DialogHandle top) {
      // A failed script leaves every dialog, innermost first.
      if (ScriptFailed()) {
        PressDialogCancel(top);
        return;
      }
      ScriptDialogTick();
    });
  }
  return true;
}

void StopAutomation(int32_t exitCode) {
  TraceEvent("exit", "%d", exitCode);
  SetDialogAutomation(nullptr);
  bool& watchingBoxes = TheGameHooks().automation.watchingBoxes;
  if (watchingBoxes) SetMessageBoxObserver(nullptr);
  watchingBoxes = false;
  TheGameHooks().WatchChatLines(false);
  TheGameHooks().RouteMessages(GameHooks::MessageRoute::kDropped);
  CloseTrace();
}

}  // namespace sorumedo
