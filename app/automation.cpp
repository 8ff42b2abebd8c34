// The trace, the input script and the seed. The trace is written from both threads (chat lines
// and handler results come from the receive thread) under its own lock, one line per write,
// flushed at once so that a test can read it while the program runs. The script runs on the
// main thread only, between two scene calls.
#include "app/automation.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "dxctrl/input.h"
#include "game/maps.h"
#include "match/handlers.h"
#include "net/session.h"
#include "net/session_context.h"
#include "platform/input/keymap.h"
#include "platform/system/clock.h"
#include "platform/system/window.h"
#include "platform/ui/dialog.h"

namespace sorumedo {
namespace {

// --- trace -----------------------------------------------------------------------------------

struct Trace {
  std::mutex lock;
  FILE* file = nullptr;
  uint32_t opened = 0;
};

Trace& T() {
  static Trace t;
  return t;
}

// What the trace recorded last; only touched with GameLock() held.
struct Seen {
  bool valid = false;
  uint32_t scene = 0;
  uint32_t host = 0;
  int32_t life = 0;
  uint32_t grid[kMapCells] = {};
  bool gridValid = false;
};

Seen& S() {
  static Seen s;
  return s;
}

// Chat lines as they were written, for the script's chat waits.
struct ChatLog {
  std::mutex lock;
  std::vector<std::string> lines;
};

ChatLog& Chat() {
  static ChatLog c;
  return c;
}

void OnChatLine(const char* line) {
  {
    std::lock_guard<std::mutex> guard(Chat().lock);
    Chat().lines.emplace_back(line != nullptr ? line : "");
  }
  TraceEvent("chat", "%s", line != nullptr ? line : "");
}

bool InBattle(uint32_t scene) { return scene == kSceneBattle || scene == kSceneResults; }

void CopyGrid() {
  Seen& s = S();
  s.gridValid = MapGrid != nullptr;
  if (s.gridValid) std::memcpy(s.grid, MapGrid, sizeof(s.grid));
}

void TracedSystemMessage(SessionContext* context, const void* block, uint32_t size, DPID from,
                         DPID to) {
  GameLockGuard guard(GameLock());
  HandleSystemMessage(context, block, size, from, to);
  TraceCheck();
}

void TracedGameMessage(SessionContext* context, const void* block, uint32_t size, DPID from,
                       DPID to) {
  GameLockGuard guard(GameLock());
  HandleGameMessage(context, block, size, from, to);
  TraceCheck();
}

// --- script ----------------------------------------------------------------------------------

constexpr int64_t kDefaultWaitLimitMs = 120000;
constexpr int64_t kDefaultPressMs = 100;
constexpr int64_t kWalkStallMs = 3000;
// ScriptStep::dik from here on: a virtual-key code for a dialog's key list (digits).
constexpr uint32_t kDialogVirtualKey = 0x20000u;

struct Runner {
  std::vector<ScriptStep> steps;
  size_t next = 0;
  bool active = false;
  bool stepStarted = false;
  uint32_t stepStart = 0;
  int64_t waitLimit = kDefaultWaitLimitMs;
  size_t chatCursor = 0;  // chat lines before this one were seen by an earlier wait
  bool failed = false;
  // kPress / kWalk in progress
  uint32_t heldDik = 0;
  int32_t walkFrom = 0;
  int32_t walkLast = 0;
  uint32_t walkProgressAt = 0;
};

Runner& R() {
  static Runner r;
  return r;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value < low || value > high) {
    return false;
  }
  *out = value;
  return true;
}

// The rest of a line after its first n words, without the spaces in front.
std::string RestAfter(const std::string& line, int words) {
  size_t at = 0;
  for (int i = 0; i < words; ++i) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos) return "";
    at = line.find_first_of(" \t", at);
    if (at == std::string::npos) return "";
  }
  at = line.find_first_not_of(" \t", at);
  return at == std::string::npos ? "" : line.substr(at);
}

constexpr const char* kConfigKeyNames[6] = {"left", "right", "up", "down", "lock", "shot"};

bool IsComparison(const std::string& op) {
  return op == "==" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=";
}

bool Compare(int64_t a, const std::string& op, int64_t b) {
  if (op == "==") return a == b;
  if (op == "!=") return a != b;
  if (op == "<") return a < b;
  if (op == "<=") return a <= b;
  if (op == ">") return a > b;
  return a >= b;
}

bool IsPlayerValue(const std::string& name) {
  static constexpr const char* kNames[] = {"x",      "y",    "life",    "state",
                                           "facing", "shot", "entered", "character"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

bool IsGlobalValue(const std::string& name) {
  return name == "scene" || name == "host" || name == "players" || name == "map" || name == "phase";
}

uint32_t ResolveDik(const ScriptStep& step) {
  // Game keys are looked up when used: the key set-up may have changed them.
  if (step.dik >= 0x10000u) return DIKeyConfig[step.dik - 0x10000u];
  return step.dik;
}

void PostKey(WindowHandle window, uint32_t dik, bool pressed) {
  const int scancode = ScancodeForDik(dik);
  if (scancode < 0) return;
  const KeyNameRow* row = FindKeyByDik(dik);
  TraceEvent("input", "%s %s", row != nullptr ? row->name : "?", pressed ? "down" : "up");
  PostKeyEvent(window, scancode, pressed, false);
}

void Fail(WindowHandle window, const ScriptStep& step, const char* why) {
  Runner& r = R();
  r.failed = true;
  r.active = false;
  TraceEvent("fail", "line %d: %s", step.line, why);
  std::fprintf(stderr, "sorumedo: script line %d: %s\n", step.line, why);
  // Inside a dialog: cancel it (the automation hook goes on cancelling until none is left).
  if (DialogHandle top = TopDialog()) PressDialogCancel(top);
  // Quit as F12 would.
  const KeyNameRow* f12 = FindKeyByVk(VK_F12);
  if (f12 != nullptr) {
    PostKey(window, f12->dik, true);
    PostKey(window, f12->dik, false);
  }
}

int32_t AxisValue(int direction) {
  const PlayerRecord& local = PlayerTable[0];
  return (direction == 0 || direction == 2) ? local.y : local.x;
}

bool IsKeyStep(const ScriptStep& step) {
  return step.kind == ScriptStep::Kind::kPress || step.kind == ScriptStep::Kind::kHold ||
         step.kind == ScriptStep::Kind::kRelease || step.kind == ScriptStep::Kind::kWalk;
}

// A dialog command on the topmost dialog, through the same actions as the user's input.
bool RunDialogAction(const ScriptStep& step) {
  DialogHandle top = TopDialog();
  const auto id = static_cast<int32_t>(step.value);
  TraceEvent("dialog", "%s %s", DialogTitle(top).c_str(), step.op.c_str());
  if (step.op == "click") return ClickDialogItem(top, id);
  if (step.op == "select") return SelectDialogItem(top, id, static_cast<int32_t>(step.index));
  if (step.op == "text") return TypeDialogText(top, id, step.text);
  if (step.op == "ok") return PressDialogOk(top);
  if (step.op == "cancel") return PressDialogCancel(top);
  if (step.op == "page") return ShowDialogPage(top, static_cast<int32_t>(step.index));
  if (step.op == "key") {
    if (step.dik >= kDialogVirtualKey) return PressDialogKey(top, id, step.dik - kDialogVirtualKey);
    const KeyNameRow* row = FindKeyByDik(ResolveDik(step));
    return row != nullptr && PressDialogKey(top, id, row->vk);
  }
  return false;
}

// Runs the current step; true when it is finished and the next may start.
bool RunStep(WindowHandle window, ScriptStep& step, uint32_t now) {
  Runner& r = R();
  const uint32_t elapsed = now - r.stepStart;
  switch (step.kind) {
    case ScriptStep::Kind::kSleep:
      return elapsed >= step.value;
    case ScriptStep::Kind::kTimeout:
      r.waitLimit = step.value;
      return true;
    case ScriptStep::Kind::kNote:
      TraceEvent("note", "%s", step.text.c_str());
      return true;
    case ScriptStep::Kind::kHold:
      PostKey(window, ResolveDik(step), true);
      return true;
    case ScriptStep::Kind::kRelease:
      PostKey(window, ResolveDik(step), false);
      return true;
    case ScriptStep::Kind::kPress:
      if (elapsed == 0 && r.heldDik == 0) {
        r.heldDik = ResolveDik(step);
        PostKey(window, r.heldDik, true);
      }
      if (elapsed < step.value) return false;
      PostKey(window, r.heldDik, false);
      r.heldDik = 0;
      return true;
    case ScriptStep::Kind::kDialog:
      if (step.op == "wait" && TopDialog() != nullptr && DialogTitle(TopDialog()) == step.text) {
        return true;
      }
      break;  // the other actions run in ScriptTick, once a dialog is open
    case ScriptStep::Kind::kWaitChat: {
      std::lock_guard<std::mutex> guard(Chat().lock);
      const auto& lines = Chat().lines;
      for (size_t i = r.chatCursor; i < lines.size(); ++i) {
        if (lines[i].find(step.text) != std::string::npos) {
          r.chatCursor = i + 1;
          return true;
        }
      }
      break;
    }
    case ScriptStep::Kind::kWaitVar: {
      int64_t value = 0;
      bool known;
      {
        GameLockGuard guard(GameLock());
        known = ReadScriptValue(step.player, step.text, &value);
      }
      if (known && Compare(value, step.op, step.value)) return true;
      break;
    }
    case ScriptStep::Kind::kWalk: {
      int32_t position;
      {
        GameLockGuard guard(GameLock());
        position = AxisValue(step.direction);
      }
      if (r.heldDik == 0) {
        r.heldDik = ResolveDik(step);
        r.walkFrom = r.walkLast = position;
        r.walkProgressAt = now;
        PostKey(window, r.heldDik, true);
        return false;
      }
      if (position != r.walkLast) {
        r.walkLast = position;
        r.walkProgressAt = now;
      }
      const bool arrived = std::abs(position - r.walkFrom) >= step.value;
      const bool stalled = now - r.walkProgressAt >= kWalkStallMs;
      if (!arrived && !stalled) return false;
      PostKey(window, r.heldDik, false);
      r.heldDik = 0;
      if (stalled && !arrived)
        TraceEvent("note", "walk stopped after %d px", position - r.walkFrom);
      return true;
    }
  }
  // A wait that has not come true yet.
  if (elapsed >= r.waitLimit && step.kind == ScriptStep::Kind::kDialog) {
    char why[600];
    std::snprintf(why, sizeof(why), "no dialog for 'dialog %s' within %lld ms", step.op.c_str(),
                  static_cast<long long>(r.waitLimit));
    Fail(window, step, why);
  } else if (elapsed >= r.waitLimit) {
    char why[600];
    std::snprintf(why, sizeof(why), "no success waiting for %s%s%s %s %lld within %lld ms",
                  step.player.c_str(), step.player.empty() ? "" : ".", step.text.c_str(),
                  step.op.c_str(), static_cast<long long>(step.value),
                  static_cast<long long>(r.waitLimit));
    Fail(window, step, why);
  }
  return false;
}

}  // namespace

// --- trace -----------------------------------------------------------------------------------

bool OpenTrace(const char* path) {
  {
    // A new trace starts with the state as it stands at its first check.
    GameLockGuard game(GameLock());
    S().valid = false;
  }
  std::lock_guard<std::mutex> guard(T().lock);
  if (T().file != nullptr) std::fclose(T().file);
  T().file = path != nullptr ? std::fopen(path, "w") : nullptr;
  T().opened = timeGetTime();
  return T().file != nullptr;
}

void CloseTrace() {
  std::lock_guard<std::mutex> guard(T().lock);
  if (T().file != nullptr) std::fclose(T().file);
  T().file = nullptr;
}

bool TraceEnabled() {
  std::lock_guard<std::mutex> guard(T().lock);
  return T().file != nullptr;
}

void TraceEvent(const char* word, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // One event is one line, whatever the text holds.
  for (char* c = text; *c != '\0'; ++c) {
    if (*c == '\n' || *c == '\r') *c = ' ';
  }
  std::lock_guard<std::mutex> guard(T().lock);
  if (T().file == nullptr) return;
  std::fprintf(T().file, "%u %s %s\n", timeGetTime() - T().opened, word, text);
  std::fflush(T().file);
}

void TraceCheck() {
  if (!TraceEnabled()) return;
  GameLockGuard guard(GameLock());
  Seen& s = S();
  const uint32_t scene = SceneCode;
  const uint32_t host = sessionContext.isHost;
  const PlayerRecord& local = PlayerTable[0];
  if (!s.valid) {
    s.valid = true;
    s.scene = scene;
    s.host = host;
    s.life = local.life;
    TraceEvent("scene", "%u", scene);
    TraceEvent("host", "%u", host);
    CopyGrid();
    return;
  }
  // What the last battle steps did comes before the scene they led to.
  if (InBattle(scene) && InBattle(s.scene)) {
    if (local.life != s.life) {
      s.life = local.life;
      TraceEvent("life", "%d", local.life);
    }
    if (MapGrid != nullptr && s.gridValid) {
      for (int cell = 0; cell < kMapCells; ++cell) {
        if (MapGrid[cell] == s.grid[cell]) continue;
        TraceEvent("tile", "%d %d %u %u", cell % kMapColumns, cell / kMapColumns, s.grid[cell],
                   MapGrid[cell]);
        s.grid[cell] = MapGrid[cell];
      }
    }
  }
  if (host != s.host) {
    s.host = host;
    TraceEvent("host", "%u", host);
  }
  if (scene != s.scene) {
    const uint32_t previous = s.scene;
    s.scene = scene;
    TraceEvent("scene", "%u", scene);
    if (scene == kSceneBattle && previous != kSceneBattle) {
      // Only the battle start display enters the battle, and it has just loaded the map.
      TraceEvent("map", "%d", mapNo);
      CopyGrid();
      s.life = local.life;
      TraceEvent("life", "%d", local.life);
    }
    if (scene == kSceneResults) {
      const char* killer = "-";
      if (local.state != kStateAlive && killerSlot >= 0 && killerSlot < kSlotCount &&
          NetPlayerTable[killerSlot].name != nullptr && killerSlot != 0) {
        killer = NetPlayerTable[killerSlot].name;
      }
      TraceEvent("result", "%d %d %s", local.state, local.life, killer);
    }
  }
}

// --- script ----------------------------------------------------------------------------------

bool LookUpKey(const std::string& name, uint32_t* dik, int* configSlot) {
  const std::string lower = Lower(name);
  for (int slot = 0; slot < 6; ++slot) {
    if (lower == kConfigKeyNames[slot]) {
      *configSlot = slot;
      *dik = DIKeyConfig[slot];
      return true;
    }
  }
  *configSlot = -1;
  std::string upper = Upper(name);
  if (upper == "ESC") upper = "ESCAPE";
  if (upper == "ENTER") upper = "RETURN";
  for (const KeyNameRow* row = KeyNameTable; row->dik != 0 || row->vk != 0; ++row) {
    if (upper == row->name) {
      *dik = row->dik;
      return true;
    }
  }
  return false;
}

bool ReadScriptValue(const std::string& player, const std::string& name, int64_t* value) {
  if (player.empty()) {
    if (name == "scene") {
      *value = SceneCode;
      return true;
    }
    if (name == "host") {
      *value = sessionContext.isHost;
      return true;
    }
    if (name == "players") {
      int64_t count = 0;
      for (const NetPlayerRecord& slot : NetPlayerTable) count += slot.playerId != 0 ? 1 : 0;
      *value = count;
      return true;
    }
    if (name == "map") {
      *value = mapNo;
      return true;
    }
    if (name == "phase") {
      *value = GroupData.phase;
      return true;
    }
  }
  int slot = 0;
  if (!player.empty()) {
    slot = -1;
    for (int i = 0; i < kSlotCount; ++i) {
      const NetPlayerRecord& net = NetPlayerTable[i];
      if (net.playerId != 0 && net.name != nullptr && player == net.name) {
        slot = i;
        break;
      }
    }
    if (slot < 0) return false;
  }
  const PlayerRecord& p = PlayerTable[slot];
  if (name == "x")
    *value = p.x;
  else if (name == "y")
    *value = p.y;
  else if (name == "life")
    *value = p.life;
  else if (name == "state")
    *value = p.state;
  else if (name == "facing")
    *value = p.facing;
  else if (name == "shot")
    *value = BombTable[slot].state;
  else if (name == "entered")
    *value = NetPlayerTable[slot].entered;
  else if (name == "character")
    *value = NetPlayerTable[slot].character;
  else
    return false;
  return true;
}

bool ParseScript(const std::string& text, std::vector<ScriptStep>* steps, std::string* error) {
  steps->clear();
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  auto bad = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, raw)) {
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const size_t hash = raw.find('#');
    std::string line = hash == std::string::npos ? raw : raw.substr(0, hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    ScriptStep step{};
    step.line = number;
    const std::string command = Lower(w[0]);
    auto key = [&](const std::string& name) {
      int configSlot = -1;
      uint32_t dik = 0;
      if (!LookUpKey(name, &dik, &configSlot)) return false;
      step.dik = configSlot >= 0 ? 0x10000u + static_cast<uint32_t>(configSlot) : dik;
      return true;
    };
    if (command == "wait") {
      if (w.size() < 2) return bad("wait NAME [OP] NUMBER, wait MS or wait chat TEXT");
      if (w.size() == 2 && Lower(w[1]) == "chat") return bad("wait chat wants a text");
      if (w.size() == 2) {
        step.kind = ScriptStep::Kind::kSleep;
        if (!ParseInteger(w[1], 0, 86400000, &step.value)) return bad("wait wants milliseconds");
      } else if (Lower(w[1]) == "chat") {
        step.kind = ScriptStep::Kind::kWaitChat;
        // The text is taken as written (with the '#' part: a chat line may hold one).
        step.text = RestAfter(raw, 2);
        while (!step.text.empty() && (step.text.back() == ' ' || step.text.back() == '\t'))
          step.text.pop_back();
        if (step.text.empty()) return bad("wait chat wants a text");
      } else {
        step.kind = ScriptStep::Kind::kWaitVar;
        std::string name = w[1];
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) {
          step.player = name.substr(0, dot);
          name = name.substr(dot + 1);
          if (step.player.empty()) return bad("no player name before '.'");
        }
        step.text = Lower(name);
        // "wait scene 70" compares with ==.
        if (w.size() == 3) {
          step.op = "==";
          if (!ParseInteger(w[2], INT32_MIN, UINT32_MAX, &step.value))
            return bad("a number was expected, not '" + w[2] + "'");
        } else if (w.size() == 4) {
          step.op = w[2];
          if (!IsComparison(step.op)) return bad("unknown comparison '" + step.op + "'");
          if (!ParseInteger(w[3], INT32_MIN, UINT32_MAX, &step.value))
            return bad("a number was expected, not '" + w[3] + "'");
        } else {
          return bad("wait NAME [OP] NUMBER, wait MS or wait chat TEXT");
        }
        const bool known = step.player.empty()
                               ? IsGlobalValue(step.text) || IsPlayerValue(step.text)
                               : IsPlayerValue(step.text);
        if (!known) return bad("nothing called '" + name + "' can be waited for");
      }
    } else if (command == "press") {
      step.kind = ScriptStep::Kind::kPress;
      step.value = kDefaultPressMs;
      if (w.size() < 2 || w.size() > 3) return bad("press KEY [MS]");
      if (!key(w[1])) return bad("unknown key '" + w[1] + "'");
      if (w.size() == 3 && !ParseInteger(w[2], 1, 600000, &step.value))
        return bad("press wants milliseconds from 1");
    } else if (command == "hold" || command == "release") {
      step.kind = command == "hold" ? ScriptStep::Kind::kHold : ScriptStep::Kind::kRelease;
      if (w.size() != 2) return bad(command + " KEY");
      if (!key(w[1])) return bad("unknown key '" + w[1] + "'");
    } else if (command == "walk") {
      step.kind = ScriptStep::Kind::kWalk;
      if (w.size() != 3) return bad("walk up|right|down|left PIXELS");
      static constexpr const char* kDirections[4] = {"up", "right", "down", "left"};
      for (int d = 0; d < 4; ++d)
        if (Lower(w[1]) == kDirections[d]) step.direction = d;
      if (step.direction < 0) return bad("walk wants up, right, down or left");
      key(kDirections[step.direction]);
      if (!ParseInteger(w[2], 1, 1024, &step.value)) return bad("walk wants 1 to 1024 pixels");
    } else if (command == "note") {
      step.kind = ScriptStep::Kind::kNote;
      step.text = RestAfter(line, 1);
    } else if (command == "timeout") {
      step.kind = ScriptStep::Kind::kTimeout;
      if (w.size() != 2 || !ParseInteger(w[1], 1, 86400000, &step.value))
        return bad("timeout wants milliseconds");
    } else if (command == "dialog") {
      step.kind = ScriptStep::Kind::kDialog;
      if (w.size() < 2) return bad("dialog click|select|key|text|ok|cancel|page|wait ...");
      step.op = Lower(w[1]);
      auto id = [&](size_t at) {
        return at < w.size() && ParseInteger(w[at], -1, INT32_MAX, &step.value);
      };
      if (step.op == "click") {
        if (w.size() != 3 || !id(2)) return bad("dialog click ID");
      } else if (step.op == "select") {
        if (w.size() != 4 || !id(2) || !ParseInteger(w[3], 0, INT32_MAX, &step.index))
          return bad("dialog select ID INDEX");
      } else if (step.op == "key") {
        if (w.size() != 4 || !id(2)) return bad("dialog key ID KEY");
        // Digits have no row of the key set-up; a key list gets their virtual-key codes.
        if (w[3].size() == 1 && w[3][0] >= '0' && w[3][0] <= '9') {
          step.dik = kDialogVirtualKey + static_cast<uint32_t>(w[3][0]);
        } else if (!key(w[3])) {
          return bad("unknown key '" + w[3] + "'");
        }
      } else if (step.op == "text") {
        if (w.size() < 3 || !id(2)) return bad("dialog text ID TEXT");
        step.text = RestAfter(line, 3);
      } else if (step.op == "ok" || step.op == "cancel") {
        if (w.size() != 2) return bad("dialog " + step.op);
      } else if (step.op == "page") {
        if (w.size() != 3 || !ParseInteger(w[2], 0, 64, &step.index)) return bad("dialog page INDEX");
      } else if (step.op == "wait") {
        step.text = RestAfter(line, 2);
        if (step.text.empty()) return bad("dialog wait TITLE");
      } else {
        return bad("unknown dialog action '" + w[1] + "'");
      }
    } else if (command == "quit") {
      step.kind = ScriptStep::Kind::kPress;
      step.value = kDefaultPressMs;
      key("F12");
    } else {
      return bad("unknown command '" + w[0] + "'");
    }
    steps->push_back(step);
  }
  return true;
}

bool StartScript(const std::string& text, std::string* error) {
  Runner& r = R();
  std::vector<ScriptStep> steps;
  if (!ParseScript(text, &steps, error)) return false;
  r = Runner{};
  r.steps = std::move(steps);
  r.active = true;
  {
    std::lock_guard<std::mutex> guard(Chat().lock);
    r.chatCursor = Chat().lines.size();
  }
  return true;
}

void ResetScript() { R() = Runner{}; }

bool LoadScriptFromEnvironment(std::string* error) {
  const char* path = std::getenv("SORUMEDO_SCRIPT");
  if (path == nullptr || path[0] == '\0') return true;
  std::error_code failed;
  const auto size = std::filesystem::file_size(path, failed);
  std::ifstream in(path, std::ios::binary);
  if (failed || !in) {
    *error = std::string("cannot read the script ") + path;
    return false;
  }
  if (size > 1024 * 1024) {
    *error = std::string("the script ") + path + " is longer than 1 MiB";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (!StartScript(text.str(), error)) {
    *error = std::string(path) + ": " + *error;
    return false;
  }
  return true;
}

namespace {

// One pass of the script; inDialog while a modal dialog runs it (keys then wait).
void RunScript(WindowHandle window, bool inDialog) {
  Runner& r = R();
  const uint32_t now = timeGetTime();
  // Instant steps run together; a step that waits ends this pass.
  for (int guard = 0; r.active && guard < 64; ++guard) {
    if (r.next >= r.steps.size()) {
      r.active = false;
      TraceEvent("note", "script done");
      return;
    }
    ScriptStep& step = r.steps[r.next];
    if (!r.stepStarted) {
      r.stepStarted = true;
      r.stepStart = now;
    }
    if (inDialog && IsKeyStep(step)) return;  // keys wait for the game window
    if (step.kind == ScriptStep::Kind::kDialog && step.op != "wait" && TopDialog() != nullptr) {
      // The step counts as done before it acts: the action may open a dialog whose own
      // automation calls run the next steps.
      r.stepStarted = false;
      ++r.next;
      if (!RunDialogAction(step)) {
        Fail(window, step, ("dialog " + step.op + " could not be done").c_str());
      }
      return;  // the next step sees the dialogs as this action left them
    }
    if (!RunStep(window, step, now)) return;
    r.stepStarted = false;
    ++r.next;
  }
}

}  // namespace

void ScriptTick(WindowHandle window) { RunScript(window, false); }
void ScriptDialogTick() { RunScript(nullptr, true); }

int32_t ScriptWaitMs() {
  // Waits on the game's state look again this often (a step or a message may change it).
  constexpr int32_t kWatchMs = 10;
  const Runner& r = R();
  if (!r.active) return -1;
  if (r.next >= r.steps.size() || !r.stepStarted) return 0;
  const ScriptStep& step = r.steps[r.next];
  if (step.kind != ScriptStep::Kind::kSleep && step.kind != ScriptStep::Kind::kPress) {
    return kWatchMs;
  }
  const int64_t left = step.value - static_cast<int64_t>(timeGetTime() - r.stepStart);
  return static_cast<int32_t>(std::clamp<int64_t>(left, 0, INT32_MAX));
}

bool ScriptFailed() { return R().failed; }
bool ScriptDone() { return !R().active; }

// --- seed ------------------------------------------------------------------------------------

bool SeedFromEnvironment() {
  const char* text = std::getenv("SORUMEDO_SEED");
  if (text == nullptr || text[0] == '\0') return false;
  int64_t seed = 0;
  if (!ParseInteger(text, 0, UINT32_MAX, &seed)) {
    std::fprintf(stderr, "sorumedo: SORUMEDO_SEED must be a number from 0 to 4294967295\n");
    return false;
  }
  SeedRandom(static_cast<uint32_t>(seed));
  return true;
}

// --- all together ----------------------------------------------------------------------------

bool StartAutomation(std::string* error) {
  const char* trace = std::getenv("SORUMEDO_TRACE");
  if (trace != nullptr && trace[0] != '\0') {
    if (!OpenTrace(trace)) {
      *error = std::string("cannot write the trace ") + trace;
      return false;
    }
    SetChatLineObserver(&OnChatLine);
    SetMessageHandlers(&TracedSystemMessage, &TracedGameMessage);
  } else {
    // Chat waits need the lines even without a trace.
    SetChatLineObserver(&OnChatLine);
  }
  if (!LoadScriptFromEnvironment(error)) return false;
  if (!ScriptDone()) {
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
  SetChatLineObserver(nullptr);
  ResetMessageHandlers();
  CloseTrace();
}

}  // namespace sorumedo
