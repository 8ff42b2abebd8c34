// The input script: keys through the keyboard's path, waits on the shared state and the chat
// lines, and dialog commands. It runs on the main thread only, between two scene calls or
// from the dialogs' automation hook.
#include "app/script.h"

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

#include "app/game_hooks.h"
#include "app/trace.h"
#include "base/maps.h"
#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "net/session.h"
#include "net/session_context.h"
#include "platform/input/keymap.h"
#include "platform/system/clock.h"
#include "platform/system/window.h"
#include "platform/ui/dialog.h"

namespace sorumedo {
namespace {

constexpr int64_t kDefaultWaitLimitMs = ScriptRunner::kDefaultWaitLimitMs;
constexpr int64_t kDefaultPressMs = 100;
constexpr int64_t kWalkStallMs = 3000;
// ScriptStep::dik from here on: a virtual-key code for a dialog's key list (digits).
constexpr uint32_t kDialogVirtualKey = 0x20000u;

using Runner = ScriptRunner;

// The script's runner is the automation's, which the game's shell owns. It is taken from the one
// shell because the script runs from the dialogs' automation hook too, which carries no context
// of ours.
Runner& R() { return TheGameHooks().automation.script; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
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
  if (step.dik >= 0x10000u) return TheDevices().input.DIKeyConfig[step.dik - 0x10000u];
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
  StopWatchingScenes();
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

int32_t AxisValue(const Match& match, int direction) {
  const PlayerRecord& local = match.PlayerTable[0];
  return (direction == 0 || direction == 2) ? local.y : local.x;
}

bool IsSceneWait(const ScriptStep& step) {
  return step.kind == ScriptStep::Kind::kWaitVar && step.player.empty() && step.text == "scene";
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

// The first entry of a list or drop-down whose text contains text, or -1.
int32_t FindListEntry(DialogHandle dialog, int32_t id, const std::string& text) {
  const int32_t count = ListItemCount(dialog, id);
  for (int32_t i = 0; i < count; ++i) {
    if (GetListItemText(dialog, id, i).find(text) != std::string::npos) return i;
  }
  return -1;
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
      if (step.op == "shows" && TopDialog() != nullptr &&
          GetDialogItemText(TopDialog(), static_cast<int32_t>(step.value)).find(step.text) !=
              std::string::npos) {
        TraceEvent("dialog", "%s shows %s", DialogTitle(TopDialog()).c_str(), step.text.c_str());
        return true;
      }
      if ((step.op == "choose" || step.op == "absent") && TopDialog() != nullptr) {
        DialogHandle top = TopDialog();
        const int32_t entry = FindListEntry(top, static_cast<int32_t>(step.value), step.text);
        if (step.op == "absent" && entry < 0) {
          TraceEvent("dialog", "%s absent %s", DialogTitle(top).c_str(), step.text.c_str());
          return true;
        }
        if (step.op == "choose" && entry >= 0) {
          TraceEvent("dialog", "%s choose %s", DialogTitle(top).c_str(), step.text.c_str());
          // Done before it acts, as the other dialog actions: the choice may open a dialog
          // whose automation calls run the next steps.
          r.stepStarted = false;
          ++r.next;
          if (!SelectDialogItem(top, static_cast<int32_t>(step.value), entry)) {
            Fail(window, step, "dialog choose could not be done");
          }
          return false;  // the next step sees the dialogs as this choice left them
        }
      }
      break;  // the other actions run in ScriptTick, once a dialog is open
    case ScriptStep::Kind::kWaitChat:
      if (FindChatLine(step.text, &r.chatCursor)) return true;
      break;
    case ScriptStep::Kind::kWaitBox:
      if (FindMessageBox(step.text, &r.boxCursor)) return true;
      break;
    case ScriptStep::Kind::kWaitVar: {
      int64_t value = 0;
      bool known;
      {
        MatchLock locked = GameLock();
        Match& match = *locked;
        known = ReadScriptValue(match, step.player, step.text, &value);
      }
      bool reached = known && Compare(value, step.op, step.value);
      if (IsSceneWait(step)) {
        // Also a scene that came and went since the wait began (the receive thread's doing).
        for (const uint32_t scene : ScenesSeen()) {
          if (Compare(scene, step.op, step.value)) reached = true;
        }
        // The next scene wait counts from here: what comes after this one is its.
        if (reached) StartWatchingScenes();
      }
      if (reached) return true;
      break;
    }
    case ScriptStep::Kind::kWalk: {
      int32_t position;
      {
        MatchLock locked = GameLock();
        Match& match = *locked;
        position = AxisValue(match, step.direction);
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

bool LookUpKey(const std::string& name, uint32_t* dik, int* configSlot) {
  const std::string lower = Lower(name);
  for (int slot = 0; slot < 6; ++slot) {
    if (lower == kConfigKeyNames[slot]) {
      *configSlot = slot;
      *dik = TheDevices().input.DIKeyConfig[slot];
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

bool ReadScriptValue(const Match& match, const std::string& player, const std::string& name,
                     int64_t* value) {
  if (player.empty()) {
    if (name == "scene") {
      *value = match.SceneCode;
      return true;
    }
    if (name == "host") {
      *value = TheGameHooks().session().sessionContext.isHost;  // the game's, watched
      return true;
    }
    if (name == "players") {
      int64_t count = 0;
      for (const NetPlayerRecord& slot : match.NetPlayerTable) count += slot.playerId != 0 ? 1 : 0;
      *value = count;
      return true;
    }
    if (name == "map") {
      *value = match.mapNo;
      return true;
    }
    if (name == "phase") {
      *value = match.GroupData.phase;
      return true;
    }
  }
  int slot = 0;
  if (!player.empty()) {
    slot = -1;
    for (int i = 0; i < kSlotCount; ++i) {
      const NetPlayerRecord& net = match.NetPlayerTable[i];
      if (net.playerId != 0 && net.name != nullptr && player == net.name) {
        slot = i;
        break;
      }
    }
    if (slot < 0) return false;
  }
  const PlayerRecord& p = match.PlayerTable[slot];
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
    *value = match.BombTable[slot].state;
  else if (name == "entered")
    *value = match.NetPlayerTable[slot].entered;
  else if (name == "character")
    *value = match.NetPlayerTable[slot].character;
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
      if (w.size() == 2 && Lower(w[1]) != "box" && Lower(w[1]) != "chat") {
        step.kind = ScriptStep::Kind::kSleep;
        if (!ParseInteger(w[1], 0, 86400000, &step.value)) return bad("wait wants milliseconds");
      } else if (Lower(w[1]) == "box") {
        step.kind = ScriptStep::Kind::kWaitBox;
        step.text = RestAfter(raw, 2);
        if (step.text.empty()) return bad("wait box wants a text");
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
      if (w.size() < 2)
        return bad("dialog click|select|choose|absent|shows|key|text|ok|cancel|page|wait ...");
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
        if (w.size() != 3 || !ParseInteger(w[2], 0, 64, &step.index))
          return bad("dialog page INDEX");
      } else if (step.op == "choose" || step.op == "absent" || step.op == "shows") {
        if (w.size() < 4 || !id(2)) return bad("dialog " + step.op + " ID TEXT");
        step.text = RestAfter(line, 3);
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
  r.lastScene = GameLock()->SceneCode;
  r.chatCursor = ChatLineCount();
  r.boxCursor = MessageBoxCount();
  // Scenes are watched from the start, not from the scene wait's own start: a step before it
  // can take long (a key held through the battle start display, which runs no script pass),
  // and a battle that began and ended meanwhile must still count for "wait scene 41".
  StartWatchingScenes();
  return true;
}

void ResetScript() {
  StopWatchingScenes();
  R() = Runner{};
}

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
  // A scene's first call may clear the keys (the waiting room does): a key given before that
  // call would be lost on a machine slow enough that the script got there first, so a key
  // waits until the scene that is current now has been called once. Only the game window's
  // passes come before a scene call.
  bool sceneNotCalledYet = false;
  if (!inDialog) {
    uint32_t scene = 0;
    scene = GameLock()->SceneCode;
    sceneNotCalledYet = scene != r.lastScene;
    r.lastScene = scene;
  }
  // Instant steps run together; a step that waits ends this pass.
  for (int guard = 0; r.active && guard < 64; ++guard) {
    if (r.next >= r.steps.size()) {
      r.active = false;
      TraceEvent("note", "script done");
      return;
    }
    ScriptStep& step = r.steps[r.next];
    // Keys wait for the game window, and a key step starts (its time too) only once it can
    // give its key: a press started inside a dialog would otherwise only ever be let go.
    if (inDialog && IsKeyStep(step)) return;
    if (!r.stepStarted && IsKeyStep(step) && sceneNotCalledYet) return;
    if (!r.stepStarted) {
      r.stepStarted = true;
      r.stepStart = now;
    }
    if (step.kind == ScriptStep::Kind::kDialog && step.op != "wait" && step.op != "choose" &&
        step.op != "absent" && step.op != "shows" && TopDialog() != nullptr) {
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
  if (step.kind == ScriptStep::Kind::kWalk && r.heldDik != 0) {
    // A walk's position moves only with the game's own steps, which wake the loop anyway; the
    // only thing that comes with time alone is the stall limit. (Waking every few milliseconds
    // here would show up in every processor measurement taken with a walking script.)
    const int64_t left = kWalkStallMs - static_cast<int64_t>(timeGetTime() - r.walkProgressAt);
    return static_cast<int32_t>(std::clamp<int64_t>(left, 0, INT32_MAX));
  }
  if (step.kind != ScriptStep::Kind::kSleep && step.kind != ScriptStep::Kind::kPress) {
    return kWatchMs;
  }
  const int64_t left = step.value - static_cast<int64_t>(timeGetTime() - r.stepStart);
  return static_cast<int32_t>(std::clamp<int64_t>(left, 0, INT32_MAX));
}

bool ScriptFailed() { return R().failed; }
bool ScriptDone() { return !R().active; }

}  // namespace sorumedo
