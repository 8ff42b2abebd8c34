// walk: opens the game window (window mode or full screen), sets up the devices, loads a map and
// lets one local player walk, fire and break trees with the keyboard or a joystick, with sound,
// through the battle frame. No network: every send fails quietly. ESC, F9 or F12 quits.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/main_loop.h"
#include "app/window_procedure.h"
#include "base/error_log.h"
#include "base/game_shell.h"
#include "base/maps.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "dxctrl/palette.h"
#include "dxctrl/setup.h"
#include "game/dispatcher.h"
#include "platform/display/desktop.h"
#include "platform/display/surface.h"
#include "platform/input/keymap.h"
#include "platform/system/clock.h"
#include "platform/system/cursor.h"
#include "platform/system/presenter.h"
#include "platform/system/window.h"
#include "platform/system/window_system.h"

using namespace sorumedo;

namespace {

struct Options {
  int32_t map = 0;
  int32_t character = 0;
  bool fullScreen = false;
  int32_t scale = 1;
  double seconds = 0;  // 0: until the player quits
  bool autoWalk = false;
};

// --auto-walk: presses the configured keys as a player would, through the same key path as the
// keyboard (window messages and the keyboard device): a square walk, firing twice a second.
class AutoWalker {
 public:
  void Tick(WindowHandle window, uint32_t now) {
    if (start_ == 0) start_ = now;
    const uint32_t t = now - start_;
    const int direction = static_cast<int>((t / 1500) % 4);  // right, down, left, up
    static constexpr int kKeyOfDirection[4] = {1, 3, 0, 2};  // DIKeyConfig slots
    const int key = kKeyOfDirection[direction];
    if (key != held_) {
      if (held_ >= 0) Press(window, held_, false);
      Press(window, key, true);
      held_ = key;
    }
    const bool fire = (t / 250) % 2 == 0;
    if (fire != firing_) {
      Press(window, 5, fire);  // trigB: the shot
      firing_ = fire;
    }
  }

 private:
  static void Press(WindowHandle window, int slot, bool pressed) {
    const int scancode = ScancodeForDik(TheDevices().input.DIKeyConfig[slot]);
    if (scancode >= 0) PostKeyEvent(window, scancode, pressed, false);
  }
  uint32_t start_ = 0;
  int held_ = -1;
  bool firing_ = false;
};

void Usage(FILE* to) {
  std::fprintf(
      to,
      "usage: walk [--map N] [--character C] [--full-screen] [--scale K] [--seconds S]\n"
      "  --map N        map 0..14 (default 0)\n"
      "  --character C  character 0..14 (default 0)\n"
      "  --full-screen  a desktop-wide window instead of a 640x480 one\n"
      "  --scale K      first size of the window: K times 640x480 (1..8, default 1)\n"
      "  --seconds S    quit after S seconds (for measurements)\n"
      "  --auto-walk    walk a square and fire by itself (for measurements)\n"
      "keys (default set-up): arrows or numeric pad 4 6 8 2 walk, Z locks the facing, X fires;\n"
      "  ESC, F9 or F12 quits.\n"
      "SORUMEDO_BUSY_LOOP=1 makes the message loop poll without waiting.\n");
}

bool ParseInt(const char* text, int32_t low, int32_t high, int32_t* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// 0 go on, 1 stop with success (help), 64 stop with a usage error (EX_USAGE).
int Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 1;
    } else if (arg == "--auto-walk") {
      options->autoWalk = true;
    } else if (arg == "--full-screen") {
      options->fullScreen = true;
    } else if (arg == "--map" && hasValue) {
      if (!ParseInt(argv[++i], 0, kMapCount - 1, &options->map)) {
        std::fprintf(stderr, "walk: --map wants a number from 0 to %d\n", kMapCount - 1);
        return 64;
      }
    } else if (arg == "--character" && hasValue) {
      if (!ParseInt(argv[++i], 0, 14, &options->character)) {
        std::fprintf(stderr, "walk: --character wants a number from 0 to 14\n");
        return 64;
      }
    } else if (arg == "--scale" && hasValue) {
      if (!ParseInt(argv[++i], 1, 8, &options->scale)) {
        std::fprintf(stderr, "walk: --scale wants a number from 1 to 8\n");
        return 64;
      }
    } else if (arg == "--seconds" && hasValue) {
      char* end = nullptr;
      options->seconds = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(options->seconds > 0) || options->seconds > 1e6) {
        std::fprintf(stderr, "walk: --seconds wants a positive number\n");
        return 64;
      }
    } else {
      std::fprintf(stderr, "walk: unknown or incomplete option %s\n", arg.c_str());
      std::fprintf(stderr, "(try walk --help)\n");
      return 64;
    }
  }
  return 0;
}

// The game's own window procedure, but for the keys: walk has no entry scene to go back to, so
// ESC quits as F9 and F12 do, and the help page and the capture keys do nothing.
intptr_t WalkProcedure(AppSettingsRecord& settings, HelpViewers& help, WindowHandle window,
                       uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message != WM_KEYDOWN)
    return MainWindowProcedure(settings, help, window, message, wParam, lParam);
  if (wParam == VK_ESCAPE || wParam == VK_F9 || wParam == VK_F12) {
    MatchLock guard = GameLock();
    if (GameLock()->SceneCode != kSceneDestroying) GameLock()->SceneCode = kSceneQuit;
  }
  return 0;
}

void PlaceLocalPlayer(const Options& options) {
  LoadMap(GameLock()->battle, options.map);
  GameLock()->mapNo = options.map;
  const StartPosition start = StartPositionsOf(options.map)[0];
  PlayerRecord& local = GameLock()->PlayerTable[0];
  local = PlayerRecord{};
  local.state = kStateAlive;
  local.character = options.character;
  local.x = start.column * kTileSize;
  local.y = start.row * kTileSize;
  local.life = kStartLife;
  local.shownLife = kStartLife;
  local.facing = 2;
  GameLock()->NetPlayerTable[0].playerId = 1;
  GameLock()->NetPlayerTable[0].name = CopyText("walker");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const int parsed = Parse(argc, argv, &options); parsed != 0) return parsed == 1 ? 0 : parsed;

  // The walk's shell: every failure report also goes to the terminal, and repeated ones are
  // counted; the loop sleeps between the battle's steps, as the game has it. Nothing else: the
  // battle's sounds and messages go nowhere.
  struct WalkShell : GameShell {
    uint64_t reports = 0;
    // The walk's settings record, handed to the window, the devices and the battle.
    AppSettingsRecord AppSettings;
    void ErrorReported(const char* text, uint32_t number) override {
      if (++reports <= 20) std::fprintf(stderr, "walk: %s (%u)\n", text, number);
    }
    int32_t LoopWaitMs() override {
      MatchLock guard = GameLock();
      return sorumedo::LoopWaitMs(GameLock()->SceneCode, false, AppSettings.stepClock,
                                  timeGetTime(), -1);
    }
  };
  const auto shell = std::make_shared<WalkShell>();
  InstallGameShell(shell);
  AppSettingsRecord& AppSettings = shell->AppSettings;

  GameLock()->battle.SeedRandom(timeGetTime());
  GameLock()->InitGameState();
  if (!GameLock()->battle.AllocateMapGrid() || !GameLock()->AllocateChatLine()) {
    std::fprintf(stderr, "walk: out of memory\n");
    return 1;
  }
  static int module = 0;
  AppSettings.instance = &module;
  AppSettings.inactive = 1;
  AppSettings.UseSE = 1;
  AppSettings.UseJoyStick = 1;
  AppSettings.ScreenMode = options.fullScreen ? kScreenModeFull : kScreenModeWindow;

  SetInitialWindowScale(options.scale);
  WindowCreateInfo info;
  info.title = "そるめーど walk";
  HelpViewers help;  // the game's procedure wants them; walk starts none
  info.procedure = [&AppSettings, &help](WindowHandle window, uint32_t message, uintptr_t wParam,
                                         intptr_t lParam) {
    return WalkProcedure(AppSettings, help, window, message, wParam, lParam);
  };
  WindowHandle window = CreateGameWindow(info);
  if (window == nullptr) {
    std::fprintf(stderr, "walk: no window: %s\n", SDL_GetError());
    FreeGameMemory();  // the walk has no session to end
    return 1;
  }
  WindowFrame frame;
  frame.Attach(window);
  if (options.fullScreen) {
    AppSettings.colorDepth = 8;
    frame.SetMode(640, 480, 1);
  } else {
    AppSettings.colorDepth = TheDesktop().format().bitCount;
    frame.SetMode(640, 480, 0);
  }
  ShowWindow(window, 1);
  UpdateWindow(window);
  SetFocus(window);
  AppSettings.mainWindow = window;

  if (TheDevices().SetupDirectX(&AppSettings) == 0) {
    GameLock()->SceneCode = kSceneQuit;
    DestroyWindow(window);
    std::fprintf(stderr, "walk: Failed Setup DirectX\n");
    SDL_Quit();
    return 1;
  }
  if (!options.fullScreen && AppSettings.colorDepth == 8)
    TheDevices().display.RealizeWindowPalette(window);
  if (options.fullScreen) ShowCursor(false);

  {
    MatchLock guard = GameLock();
    PlaceLocalPlayer(options);
    GameLock()->SceneCode = kSceneBattle;
    AppSettings.stepClock = timeGetTime();
  }
  TheDevices().input.AcquireInputDevices(0);

  const uint32_t started = SDL_GetTicks();
  const uint32_t limit = static_cast<uint32_t>(options.seconds * 1000.0);
  AutoWalker walker;
  HandLoopWaitToShell();
  const int32_t exitCode = RunMessageLoop([&] {
    if (options.autoWalk) walker.Tick(window, SDL_GetTicks());
    SceneDispatch(TheDevices(), AppSettings);
    if (limit != 0 && SDL_GetTicks() - started >= limit) {
      MatchLock guard = GameLock();
      if (GameLock()->SceneCode == kSceneBattle) GameLock()->SceneCode = kSceneQuit;
    }
  });
  const int32_t finalX = GameLock()->PlayerTable[0].x, finalY = GameLock()->PlayerTable[0].y;
  const double elapsed = (SDL_GetTicks() - started) / 1000.0;
  const PresenterStats stats = TheWindowSystem().presenter.stats();
  std::fprintf(stderr, "walk: %llu pictures in %.1f s, %llu failure reports, player at %d,%d\n",
               static_cast<unsigned long long>(stats.pictures), elapsed,
               static_cast<unsigned long long>(shell->reports), finalX, finalY);
  InstallGameShell(nullptr);
  SDL_Quit();
  return exitCode;
}
