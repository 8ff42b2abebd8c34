#include "app/winmain.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/automation.h"
#include "app/game_hooks.h"
#include "app/launcher.h"
#include "app/main_loop.h"
#include "app/settings.h"
#include "app/window_layout.h"
#include "app/window_procedure.h"
#include "assets/resources.h"
#include "dxctrl/input.h"
#include "dxctrl/palette.h"
#include "dxctrl/setup.h"
#include "game/dispatcher.h"
#include "game/error_log.h"
#include "match/waiting_room.h"
#include "net/session.h"
#include "net/session_context.h"
#include "platform/display/surface.h"
#include "platform/lobby/directplay_lobby.h"
#include "platform/system/presenter.h"
#include "platform/system/clock.h"
#include "platform/system/cursor.h"
#include "platform/system/window.h"
#include "platform/ui/message_box.h"

namespace sorumedo {

const char kProductName[] = "そるめーど";
const char kStartUpErrorText[] =
    "1.DirectX6が正常にインストールされているか確認してください。\n"
    "2.実行ファイルが壊れていないか確認してください。\n"
    "原因が特定できない場合、ご連絡くださればできるだけの対処を行います。\n\n"
    "その際には softerr.log ファイルをできるだけ添付してください。\n"
    "エラー時の詳細についてはヘルプをご覧ください。";
const char kStartUpErrorCaption[] = "そるめーど 起動エラー";
const char kPlayerLimitText[] = "そるめーどの参加可能な人数は8人です";
const char kPlayerLimitCaption[] = "ゲーム作成エラー";

void ShowStartUpError() { ShowMessageBox(nullptr, kStartUpErrorText, kStartUpErrorCaption, 0); }

namespace {

constexpr uint32_t kMaxPlayers = 8;

// SORUMEDO_WINDOW_POS="x,y" places the window's frame there; else SORUMEDO_WINDOW_TILE="n/N",
// which the lobby gives each of N copies it starts on one desktop, puts it in place n of a grid
// on the desktop's work area (app/window_layout.h). Without either the window system chooses.
void WindowPosition(int32_t* x, int32_t* y) {
  *x = CW_USEDEFAULT;
  *y = CW_USEDEFAULT;
  const char* text = std::getenv("SORUMEDO_WINDOW_POS");
  if (text != nullptr && text[0] != '\0') {
    int px = 0, py = 0, used = 0;
    if (std::sscanf(text, "%d,%d%n", &px, &py, &used) != 2 || text[used] != '\0' || px < -10000 ||
        px > 10000 || py < -10000 || py > 10000) {
      std::fprintf(stderr,
                   "sorumedo: SORUMEDO_WINDOW_POS must be X,Y; the default place is used\n");
      return;
    }
    *x = px;
    *y = py;
    return;
  }
  const char* tile = std::getenv("SORUMEDO_WINDOW_TILE");
  if (tile == nullptr || tile[0] == '\0') return;
  int32_t place = 0, count = 0;
  if (!ParseWindowTile(tile, &place, &count)) {
    std::fprintf(stderr,
                 "sorumedo: SORUMEDO_WINDOW_TILE must be N/COUNT (1 <= N <= COUNT <= 8); the "
                 "default place is used\n");
    return;
  }
  WindowRect area{};
  if (!GetDesktopWorkArea(&area)) return;
  const Point corner = TiledWindowPosition(place, count, area);
  *x = corner.x;
  *y = corner.y;
}

// For the start-up measurement: when the first picture was shown, and (after a lobby join)
// when the session was found, both in microseconds of the monotonic clock.
void TraceFirstPicture() {
  static bool done = false;
  if (done || !TraceEnabled() || GetPresenterStats().pictures == 0) return;
  done = true;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  TraceEvent("picture", "first %lld found %llu", static_cast<long long>(now),
             static_cast<unsigned long long>(LobbySessionFoundAtUs()));
}

// Reports, shows the start-up error box (a script may still close it) and ends the automation.
int32_t GiveUp(const char* message, uint32_t number) {
  ErrorLog(message, number);
  ShowStartUpError();
  StopAutomation(0);
  return 0;
}

// One idle pass of the loop: the script first, then one scene call, with the trace checked on
// both sides so that changes made by the receive thread in between are recorded too.
void Idle(WindowHandle window) {
  ScriptTick(window);
  TraceCheck();
  SceneDispatch();
  TraceCheck();
  TraceFirstPicture();
}

}  // namespace

int32_t WinMain(ModuleHandle instance, ModuleHandle, const char* commandLine, int32_t showCommand) {
  // 1. The window frame; lobby mode is the command line "lobby" exactly.
  WindowFrame frame;
  const uint32_t lobby = commandLine != nullptr && std::strcmp(commandLine, "lobby") == 0 ? 1 : 0;

  InstallGameHooks();
  std::string automationError;
  if (!StartAutomation(&automationError)) {
    std::fprintf(stderr, "sorumedo: %s\n", automationError.c_str());
    StopAutomation(kExitNoLauncher);
    return kExitNoLauncher;
  }

  // 2.-6. The random generator, the settings record and the shared state.
  SeedRandom(timeGetTime());
  SeedFromEnvironment();
  {
    GameLockGuard guard(GameLock());
    AppSettings.instance = instance;
    AppSettings.inactive = 1;
    AppSettings.UseSE = 1;
    AppSettings.ScreenMode = kScreenModeFull;
    AppSettings.UseJoyStick = 1;
    if (!AllocateMapGrid()) {
      return GiveUp("Failed Allocate Memory Startup", 0);
    }
    InitGameState();  // SceneCode 10, shots, slots, group and player data, mapNo 0
  }

  // 7. The settings.
  LoadSettings();

  // 9. The launcher, for a start by hand.
  if (lobby == 0) {
    const int32_t launched = RunLauncher();
    if (launched < 0) {
      std::fputs(kNoLauncherText, stderr);
      FreeMapGrid();
      StopAutomation(kExitNoLauncher);
      return kExitNoLauncher;
    }
    if (launched != kLauncherStart) {
      FreeMapGrid();
      const int32_t code = ScriptFailed() ? 3 : 0;
      StopAutomation(code);
      return code;
    }
  }

  // 10. The session.
  const uint32_t started = StartSession(nullptr, instance, kMaxPlayers, applicationGuid,
                                        SessionNameBuffer(), PlayerNameBuffer(), lobby);
  switch (started) {
    case kSessionConnected:
      break;
    case kSessionCancelled:
      FreeMapGrid();
      StopAutomation(0);
      return 0;
    case kSessionNotLobbied:
      ShowMessageBox(nullptr, kPlayerLimitText, kPlayerLimitCaption, 0);
      FreeMapGrid();
      StopAutomation(0);
      return 0;
    default:
      // 0, a later lobby step (4 to 9) or no event or thread: the session could not be made.
      FreeMapGrid();
      return GiveUp("Failed Create DirectPlay", started);
  }

  // From here on a signal, or the window or display lost, ends the program in order: the
  // others see this player leave.
  InstallMainLoopHooks();

  // 11.-14. The chat line, the local player, its data and slot 0.
  {
    GameLockGuard guard(GameLock());
    AllocateChatLine();
    chatLineTimer = 0;
  }
  if (lobby == 0 && CreateLocalPlayer(IniSettings.PlayerName, nullptr, 0) == 0) {
    EndSessionAndFreeGameMemory();
    return GiveUp("Failed Create Player", 0);
  }
  PlayerDataBlock data;
  {
    GameLockGuard guard(GameLock());
    data = PlayerData;
  }
  SetLocalPlayerData(&data, sizeof(data));
  {
    GameLockGuard guard(GameLock());
    NetPlayerTable[0].playerId = sessionContext.localPlayerId;
    FreeText(NetPlayerTable[0].name);
    NetPlayerTable[0].name = CopyText(IniSettings.PlayerName);
  }
  TraceEvent("player", "%u %s", sessionContext.localPlayerId, IniSettings.PlayerName);

  // 15.-16. The game group.
  if (sessionContext.isHost == 1) {
    const HRESULT result = CreateGameGroup();
    if (result < 0) {
      EndSessionAndFreeGameMemory();
      return GiveUp("Failed Create DirectPlay Group", static_cast<uint32_t>(result));
    }
  } else {
    const HRESULT result = FindGameGroup();
    if (result < 0) {
      EndSessionAndFreeGameMemory();
      return GiveUp("Failed Enum Group", static_cast<uint32_t>(result));
    }
  }
  if (const HRESULT result = JoinGameGroup(); result < 0) {
    EndSessionAndFreeGameMemory();
    return GiveUp("Failed Add DirectPlay Group", static_cast<uint32_t>(result));
  }

  // 17. The names the connection used become the next run's first names.
  if (lobby == 0) {
    CopySessionName(SessionNameBuffer());
    CopyPlayerName(PlayerNameBuffer());
    SaveSettings();
  }
  // The waiting room shows the session by the name it was created or joined with.
  SetWaitingRoomSessionName(SessionNameBuffer().data());

  // 18.-22. The window. Its title also names the player, so that two windows of one desktop
  // can be told apart.
  WindowCreateInfo info;
  info.title = std::string(kProductName) + " - " + IniSettings.PlayerName;
  info.style = kMainWindowStyle;
  WindowPosition(&info.x, &info.y);
  info.width = 640;
  info.height = 480;
  info.procedure = &MainWindowProcedure;
  WindowHandle window = CreateGameWindow(info);
  if (window == nullptr) {
    EndSessionAndFreeGameMemory();
    return GiveUp("Failed Create Window", 0);
  }
  // The class's icon, resource 100, is what the window manager shows for the window.
  if (ResourceView icon{}; FindResource(ResourceType::kIcon, 100, &icon))
    SetWindowIconPng(window, icon.data, icon.size);
  frame.Attach(window);
  if (AppSettings.ScreenMode == kScreenModeWindow) {
    AppSettings.colorDepth = DesktopFormat().bitCount;
    frame.SetMode(640, 480, 0);
  } else {
    AppSettings.colorDepth = 8;
    frame.SetMode(640, 480, 1);
  }
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  SetFocus(window);
  AppSettings.mainWindow = window;

  // 23.-25. The devices, the palette, and the entry scene.
  if (SetupDirectX(&AppSettings) == 0) {
    {
      GameLockGuard guard(GameLock());
      SceneCode = kSceneQuit;
    }
    DestroyWindow(window);  // its WM_DESTROY runs the teardown
    return GiveUp("Failed Setup DirectX", 0);
  }
  if (AppSettings.ScreenMode == kScreenModeWindow) {
    if (AppSettings.colorDepth == 8) RealizeWindowPalette(window);
  } else {
    ShowCursor(false);
  }
  {
    GameLockGuard guard(GameLock());
    SceneCode = kSceneEntry;
    stepClock = static_cast<double>(timeGetTime());
    TraceCheck();
  }
  AcquireInputDevices(0);

  // 26.-27. The message loop, until the quit message.
  int32_t exitCode = RunMessageLoop([window] { Idle(window); });
  if (ScriptFailed() && exitCode == 0) exitCode = 3;
  StopAutomation(exitCode);
  return exitCode;
}

}  // namespace sorumedo
