// The trace: one line per event, written from both threads (chat lines and handler results come
// from the receive thread) under its own lock, flushed at once so that a test can read it while
// the program runs. The chat lines are kept too, for the script's chat waits.
#include "app/trace.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "app/game_hooks.h"
#include "base/maps.h"
#include "match/handlers.h"
#include "net/session_context.h"

namespace sorumedo {
namespace {

// The trace's state is the automation's, which the game's shell owns. It is taken from the one
// shell because the trace is written from the platform's hooks (the message box observer) and
// the handlers' wrappers on the receive thread, which carry no context of ours.
AutomationState& Automation() { return TheGameHooks().automation; }
TraceFile& T() { return Automation().trace; }
TraceSeen& S() { return Automation().seen; }
std::vector<uint32_t>& Scenes() { return Automation().scenes; }
SeenLines& Chat() { return Automation().chat; }
SeenLines& Boxes() { return Automation().boxes; }

void WatchScene(uint32_t scene) {
  std::vector<uint32_t>& seen = Scenes();
  if (Automation().watchingScenes.load() && (seen.empty() || seen.back() != scene))
    seen.push_back(scene);
}

}  // namespace

void RecordChatLine(const char* line) {
  {
    std::lock_guard<std::mutex> guard(Chat().lock);
    Chat().lines.emplace_back(line != nullptr ? line : "");
  }
  TraceEvent("chat", "%s", line != nullptr ? line : "");
}

namespace {

bool InBattle(uint32_t scene) { return scene == kSceneBattle || scene == kSceneResults; }

void CopyGrid(const Match& match) {
  TraceSeen& s = S();
  s.gridValid = match.battle.MapGrid != nullptr;
  if (s.gridValid) std::memcpy(s.grid, match.battle.MapGrid, sizeof(s.grid));
}

}  // namespace

// Each handler call is checked on both sides: what the main thread changed since its last check
// is recorded before what the handler does and writes.
void TracedSystemMessage(Session& session, const void* block, uint32_t size, DPID from, DPID to) {
  MatchLock locked = GameLock();
  TraceCheck();
  HandleSystemMessage(session, block, size, from, to);
  TraceCheck();
}

void TracedGameMessage(Session& session, const void* block, uint32_t size, DPID from, DPID to) {
  MatchLock locked = GameLock();
  TraceCheck();
  HandleGameMessage(session, block, size, from, to);
  TraceCheck();
}

void StartWatchingScenes() {
  MatchLock locked = GameLock();
  Match& match = *locked;
  Scenes().assign(1, match.SceneCode);
  Automation().watchingScenes.store(true);
}

void StopWatchingScenes() {
  MatchLock locked = GameLock();
  Automation().watchingScenes.store(false);
  Scenes().clear();
}

std::vector<uint32_t> ScenesSeen() {
  MatchLock locked = GameLock();
  return Scenes();
}

namespace {

bool FindLine(SeenLines& log, const std::string& text, size_t* cursor) {
  std::lock_guard<std::mutex> guard(log.lock);
  const auto& lines = log.lines;
  for (size_t i = *cursor; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string::npos) {
      *cursor = i + 1;
      return true;
    }
  }
  return false;
}

size_t LineCount(SeenLines& log) {
  std::lock_guard<std::mutex> guard(log.lock);
  return log.lines.size();
}

}  // namespace

bool FindChatLine(const std::string& text, size_t* cursor) {
  return FindLine(Chat(), text, cursor);
}
size_t ChatLineCount() { return LineCount(Chat()); }

void RecordMessageBox(const char* text, const char* caption) {
  const std::string line =
      std::string(caption != nullptr ? caption : "") + ": " + (text != nullptr ? text : "");
  {
    std::lock_guard<std::mutex> guard(Boxes().lock);
    Boxes().lines.push_back(line);
  }
  TraceEvent("box", "%s", line.c_str());
}

bool FindMessageBox(const std::string& text, size_t* cursor) {
  return FindLine(Boxes(), text, cursor);
}
size_t MessageBoxCount() { return LineCount(Boxes()); }

namespace {

using Micros = std::chrono::microseconds;

long long MicrosSince(std::chrono::steady_clock::time_point from,
                      std::chrono::steady_clock::time_point to) {
  return std::chrono::duration_cast<Micros>(to - from).count();
}

// "<ms>.<us>": a count of microseconds as milliseconds with three decimals (whole numbers of
// milliseconds stay in front, so that a reader wanting only those reads up to the dot).
std::string Millis(long long micros) {
  char text[32];
  const char* sign = micros < 0 ? "-" : "";
  if (micros < 0) micros = -micros;
  std::snprintf(text, sizeof(text), "%s%lld.%03lld", sign, micros / 1000, micros % 1000);
  return text;
}

}  // namespace

bool OpenTrace(const char* path) {
  {
    // A new trace starts with the state as it stands at its first check.
    MatchLock game = GameLock();
    S().valid = false;
  }
  std::lock_guard<std::mutex> guard(T().lock);
  if (T().file != nullptr) std::fclose(T().file);
  T().file = path != nullptr ? std::fopen(path, "w") : nullptr;
  if (T().file == nullptr) return false;
  // The wall clock at one moment of the trace's own clock, so that the traces of several
  // programs (on one machine or in network namespaces of one kernel, which share both clocks)
  // can be laid side by side to the microsecond. The wall clock is read between two readings
  // of the monotonic one and belongs to their middle; the shortest of a few tries is kept (a
  // thread switched out between the readings makes a wide one), and half its width is how far
  // the line can be off, which the line says.
  using Steady = std::chrono::steady_clock;
  struct Sample {
    Steady::time_point before, after;
    std::chrono::system_clock::time_point wall;
  };
  Sample best;
  for (int attempt = 0; attempt < 16; ++attempt) {
    Sample s;
    s.before = Steady::now();
    s.wall = std::chrono::system_clock::now();
    s.after = Steady::now();
    if (attempt == 0 || s.after - s.before < best.after - best.before) best = s;
    if (best.after - best.before <= Micros(2)) break;
  }
  T().opened = best.before;
  const auto halfWidth = (best.after - best.before) / 2;
  const long long off = std::chrono::ceil<Micros>(halfWidth).count();
  const long long wall =
      std::chrono::duration_cast<Micros>(best.wall.time_since_epoch()).count();
  std::fprintf(T().file, "%s clock %s %s\n",
               Millis(MicrosSince(best.before, best.before + halfWidth)).c_str(),
               Millis(wall).c_str(), Millis(off).c_str());
  std::fflush(T().file);
  return true;
}

void TraceLink(DPID peer, const char* route) { TraceEvent("link", "%u %s", peer, route); }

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
  const long long at = MicrosSince(T().opened, std::chrono::steady_clock::now());
  std::fprintf(T().file, "%s %s %s\n", Millis(at).c_str(), word, text);
  std::fflush(T().file);
}

void TraceCheck() {
  const bool tracing = TraceEnabled();
  if (!tracing && !Automation().watchingScenes.load()) return;
  MatchLock locked = GameLock();
  Match& match = *locked;
  const uint32_t scene = match.SceneCode;
  WatchScene(scene);  // for a scene wait, with or without a trace
  if (!tracing) return;
  TraceSeen& s = S();
  const uint32_t host = TheGameHooks().session().sessionContext.isHost;  // the game's, watched
  const PlayerRecord& local = match.PlayerTable[0];
  if (!s.valid) {
    s.valid = true;
    s.scene = scene;
    s.host = host;
    s.life = local.life;
    TraceEvent("scene", "%u", scene);
    TraceEvent("host", "%u", host);
    CopyGrid(match);
    return;
  }
  // What the last battle steps did comes before the scene they led to.
  if (InBattle(scene) && InBattle(s.scene)) {
    if (local.life != s.life) {
      s.life = local.life;
      TraceEvent("life", "%d", local.life);
    }
    if (match.battle.MapGrid != nullptr && s.gridValid) {
      for (int cell = 0; cell < kMapCells; ++cell) {
        if (match.battle.MapGrid[cell] == s.grid[cell]) continue;
        TraceEvent("tile", "%d %d %u %u", cell % kMapColumns, cell / kMapColumns, s.grid[cell],
                   match.battle.MapGrid[cell]);
        s.grid[cell] = match.battle.MapGrid[cell];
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
      TraceEvent("map", "%d", match.mapNo);
      CopyGrid(match);
      s.life = local.life;
      TraceEvent("life", "%d", local.life);
    }
    if (scene == kSceneResults) {
      const char* killer = "-";
      if (local.state != kStateAlive && match.battle.killerSlot >= 0 &&
          match.battle.killerSlot < kSlotCount &&
          match.NetPlayerTable[match.battle.killerSlot].name != nullptr &&
          match.battle.killerSlot != 0) {
        killer = match.NetPlayerTable[match.battle.killerSlot].name;
      }
      TraceEvent("result", "%d %d %s", local.state, local.life, killer);
    }
  }
}

}  // namespace sorumedo
