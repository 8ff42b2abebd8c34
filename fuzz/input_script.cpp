// Fuzzes the reader of input scripts (SORUMEDO_SCRIPT). A script that reads has one step per
// command line with the line it came from; one that does not names the line and the reason.
// The values its waits name are read as a running script would read them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/automation.h"
#include "base/state.h"

using namespace sorumedo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<ScriptStep> steps;
  std::string error;
  if (!ParseScript(text, &steps, &error)) {
    if (error.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  int line = 0;
  for (const ScriptStep& step : steps) {
    if (step.line <= line) std::abort();  // in the order of the lines, one line each
    line = step.line;
    if (step.kind == ScriptStep::Kind::kWaitVar) {
      MatchLock guard = GameLock();
      int64_t value = 0;
      ReadScriptValue(*GameLock(), step.player, step.text, &value);
    }
  }
  return 0;
}
