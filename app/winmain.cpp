#include "app/winmain.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "app/automation.h"
#include "app/game_hooks.h"
#include "app/launcher.h"
#include "app/main_loop.h"
#include "app/replay_mode.h"
#include "app/settings.h"
#include "app/trace.h"
#include "app/window_layout.h"
#include "app/window_procedure.h"
#include "assets/resources.h"
#include "base/error_log.h"
#include "dxctrl/device_setup.h"
#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "dxctrl/palette.h"
#include "dxctrl/setup.h"
#include "game/dispatcher.h"
#include "match/waiting_room.h"
#include "net/invite.h"
#include "net/session.h"
#include "net/session_context.h"
#include "replay/replay_scene.h"
#include "platform/display/desktop.h"
#include "platform/display/surface.h"
#include "platform/lobby/directplay_lobby.h"
#include "platform/session/address_prompt.h"
#include "platform/system/clock.h"
#include "platform/system/cursor.h"
#include "platform/system/presenter.h"
#include "platform/system/utf8.h"
#include "platform/system/window.h"
#include "platform/system/window_system.h"
#include "platform/ui/dialog.h"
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
const char kNotLobbiedText[] =
    "ロビーから起動されていません。\n"
    "コマンドラインの lobby はロビーが付けるものです。"
    "lobby を付けずに起動するか、ロビー (sorumedo-lobby) から起動してください。";
const char kNotLobbiedCaption[] = "そるめーど 起動エラー";

void ShowStartUpError() { ShowMessageBox(nullptr, kStartUpErrorText, kStartUpErrorCaption, 0); }

namespace {

constexpr uint32_t kMaxPlayers = 8;

// SORUMEDO_WINDOW_SCALE=k (1 to 8) opens the window k times the picture's size; without it 1.
// Returns the scale.
int32_t WindowScale() {
  const char* text = std::getenv("SORUMEDO_WINDOW_SCALE");
  if (text == nullptr || text[0] == '\0') return 1;
  int scale = 0, used = 0;
  if (std::sscanf(text, "%d%n", &scale, &used) != 1 || text[used] != '\0' || scale < 1 ||
      scale > 8) {
    std::fprintf(stderr, "sorumedo: SORUMEDO_WINDOW_SCALE must be 1 to 8; 1 is used\n");
    return 1;
  }
  SetInitialWindowScale(scale);
  return scale;
}

// Reports, shows the start-up error box (a script may still close it), ends the automation and
// gives whoever started us a failure status.
int32_t GiveUp(const char* message, uint32_t number) {
  ErrorLog(message, number);
  ShowStartUpError();
  StopAutomation(kExitStartUpFailed);
  return kExitStartUpFailed;
}

// For the start-up measurement: when the first picture was shown, and (after a lobby join)
// when the session was found, both in microseconds of the monotonic clock; once a run (done).
void TraceFirstPicture(const Session& session, bool& done) {
  if (done || !TraceEnabled() || TheWindowSystem().presenter.stats().pictures == 0) return;
  done = true;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  const IDirectPlayLobby3A* lobby = session.directPlayLobby;
  TraceEvent("picture", "first %lld found %llu", static_cast<long long>(now),
             static_cast<unsigned long long>(lobby != nullptr ? lobby->SessionFoundAtUs() : 0));
}

// One idle pass of the loop: the script first, then one scene call, with the trace checked on
// both sides so that changes made by the receive thread in between are recorded too.
void Idle(WindowHandle window, Devices& devices, AppSettingsRecord& settings,
          const Session& session, bool& firstPictureTraced) {
  ScriptTick(window);
  TraceCheck();
  SceneDispatch(devices, settings);
  TraceCheck();
  TraceFirstPicture(session, firstPictureTraced);
}

// The random generator, AppSettings' start values, the map grid and the shared state.
bool PrepareSharedState(ModuleHandle instance, AppSettingsRecord& AppSettings) {
  GameLock()->battle.SeedRandom(timeGetTime());
  SeedFromEnvironment();
  MatchLock locked = GameLock();
  Match& match = *locked;
  AppSettings.instance = instance;
  AppSettings.inactive = 1;
  AppSettings.UseSE = 1;
  AppSettings.ScreenMode = kScreenModeFull;
  AppSettings.UseJoyStick = 1;
  if (!match.battle.AllocateMapGrid()) return false;
  match.InitGameState();  // SceneCode 10, shots, slots, group and player data, mapNo 0
  return true;
}

// A start by hand shows the launcher first. Returns -1 to go on, else the exit code.
int32_t ShowLauncherFirst(const Launcher& standIn, GameSettings& settings, HelpViewers& help) {
  const int32_t launched = RunLauncher(standIn, settings, help);
  if (launched == kLauncherStart || launched == kLauncherReplay) return -1;
  GameLock()->battle.FreeMapGrid();
  if (launched < 0) {
    std::fputs(NoLauncherText().c_str(), stderr);
    StopAutomation(kExitNoLauncher);
    return kExitNoLauncher;
  }
  // Quit: nothing is shown.
  const int32_t code = ScriptFailed() ? 3 : 0;
  StopAutomation(code);
  return code;
}

// ConnectToSession's answer when the player cancelled the connection dialog of a start by hand.
constexpr int32_t kBackToLauncher = -2;

// Into a session, through the lobby or the connection dialog. Returns -1 when connected,
// kBackToLauncher after Cancel in a start by hand, else the exit code after what the result
// asks to be shown.
int32_t ConnectToSession(Session& session, ModuleHandle instance, uint32_t lobby,
                         IniSettingsRecord& IniSettings) {
  // The road of the last connection, chosen again in the dialog; the one taken now is kept for
  // the next time (stored once the connection is made, SaveConnectionNames).
  session.dialogProvider = IniSettings.Provider;
  session.dialogAddress = IniSettings.HostAddress;
  // Every session object the connection makes binds the port of the settings and tells the
  // trace how each of its links runs.
  session.options.gamePort = IniSettings.GamePort;
  session.options.linkObserver = &TraceLink;
  const uint32_t started =
      StartSession(session, nullptr, instance, kMaxPlayers, applicationGuid,
                   SessionNameBuffer(IniSettings), PlayerNameBuffer(IniSettings), lobby);
  if (lobby == 0 && IsStoredProvider(session.dialogProvider.c_str()) &&
      IsStoredHostAddress(session.dialogAddress.c_str())) {
    CopyTextInto(IniSettings.Provider, session.dialogProvider.c_str());
    CopyTextInto(IniSettings.HostAddress, session.dialogAddress.c_str());
  }
  if (started == kSessionConnected) return -1;
  GameLock()->battle.FreeMapGrid();
  switch (started) {
    case kSessionCancelled:
      // By hand, Cancel goes back to the launcher, where the player may start again or quit.
      if (lobby == 0) {
        if (!GameLock()->battle.AllocateMapGrid()) return GiveUp("Failed Allocate Memory Startup", 0);
        return kBackToLauncher;
      }
      StopAutomation(0);
      return 0;
    case kSessionNotLobbied:
      // Not the player limit's box, which the result used to show: no lobby is there.
      ShowMessageBox(nullptr, kNotLobbiedText, kNotLobbiedCaption, 0);
      StopAutomation(kExitStartUpFailed);
      return kExitStartUpFailed;
    default:
      // 0, a later lobby step (4 to 9) or no event or thread: the session could not be made.
      return GiveUp("Failed Create DirectPlay", started);
  }
}

// The chat line, the local player (made here after the dialog; the lobby made it already)
// under the name the connection used, its data, slot 0, and the game group.
bool JoinTheGame(Session& session, uint32_t lobby) {
  {
    MatchLock locked = GameLock();
    Match& match = *locked;
    match.AllocateChatLine();
    match.chatLineTimer = 0;
  }
  const char* playerName =
      session.sessionContext.playerName != nullptr ? session.sessionContext.playerName : "";
  if (lobby == 0 && CreateLocalPlayer(session, playerName, nullptr, 0) == 0) {
    EndSessionAndFreeGameMemory(session);
    GiveUp("Failed Create Player", 0);
    return false;
  }
  PlayerDataBlock data;
  data = GameLock()->battle.PlayerData;
  SetLocalPlayerData(session, &data, sizeof(data));
  {
    MatchLock locked = GameLock();
    Match& match = *locked;
    match.NetPlayerTable[0].playerId = session.sessionContext.localPlayerId;
    FreeText(match.NetPlayerTable[0].name);
    match.NetPlayerTable[0].name = CopyText(playerName);
  }
  TraceEvent("player", "%u %s", session.sessionContext.localPlayerId, playerName);

  // isHost is read under the game lock: the receive thread may make this program host at any
  // moment (DPSYS_HOST).
  bool host = false;
  {
    MatchLock locked = GameLock();
    host = session.sessionContext.isHost == 1;
  }
  const HRESULT found = host ? CreateGameGroup(session) : FindGameGroup(session);
  if (found < 0) {
    EndSessionAndFreeGameMemory(session);
    GiveUp(host ? "Failed Create DirectPlay Group" : "Failed Enum Group",
           static_cast<uint32_t>(found));
    return false;
  }
  if (const HRESULT joined = JoinGameGroup(session); joined < 0) {
    EndSessionAndFreeGameMemory(session);
    GiveUp("Failed Add DirectPlay Group", static_cast<uint32_t>(joined));
    return false;
  }
  return true;
}

// The host of an Internet session hands out its invite code: in the trace (scripts join by
// it), and after a start by hand in its box, with the warning when others may not reach it.
void HandOutInviteCode(const Session& session, uint32_t lobby) {
  // A lobby's copy shows no box: without a trace nobody would see the code, and the wait for
  // the router's answer would only hold the start back.
  if (lobby != 0 && !TraceEnabled()) return;
  std::string code;
  bool mayNotBeReached = false;
  if (!HostInviteCode(session, &code, &mayNotBeReached)) return;
  TraceEvent("invite", "%s%s", code.c_str(), mayNotBeReached ? " unreachable" : "");
  if (lobby == 0) session::ShowInviteCode(code, mayNotBeReached);
}

// After a start by hand, the names the connection used become the next run's first names.
void SaveConnectionNames(const Session& session, uint32_t lobby, IniSettingsRecord& IniSettings) {
  if (lobby == 0) {
    CopySessionName(session, SessionNameBuffer(IniSettings));
    CopyPlayerName(session, PlayerNameBuffer(IniSettings));
    std::string why;
    if (SaveSettings(IniSettings, &why) == 0) ShowSettingsNotSaved(nullptr, why);
  }
  // The waiting room shows the session by the name it was created or joined with.
  SetWaitingRoomSessionName(*GameLock(), session.sessionContext.sessionName != nullptr
                                             ? session.sessionContext.sessionName
                                             : "");
}

// The 640 × 480 window in the display mode of the settings, shown and focused. Its title also
// names the player, so that two windows of one desktop can be told apart.
// The window's procedure is bound to AppSettings, which it keeps current, and to the help
// viewers F1 starts.
// A playback's window hands its keys to the playback first (keys): a key it takes goes no
// further. The window's place among the copies on the desktop is held in slot
// (app/window_layout.h).
WindowHandle CreateMainWindow(const std::string& who, WindowFrame* frame, WindowSlot& slot,
                              int32_t showCommand, AppSettingsRecord& AppSettings,
                              HelpViewers& help, std::function<bool(uintptr_t key)> keys = {}) {
  WindowCreateInfo info;
  info.title = std::string(kProductName) + " - " + who;
  info.style = kMainWindowStyle;
  const int32_t scale = WindowScale();
  const WindowPlace place = ChooseWindowPlace(slot, 640 * scale, 480 * scale);
  info.x = place.corner.x;
  info.y = place.corner.y;
  info.width = 640;
  info.height = 480;
  info.procedure = [&AppSettings, &help, keys](WindowHandle window, uint32_t message,
                                               uintptr_t wParam, intptr_t lParam) -> intptr_t {
    if (message == WM_KEYDOWN && keys && keys(wParam)) return 0;
    return MainWindowProcedure(AppSettings, help, window, message, wParam, lParam);
  };
  WindowHandle window = CreateGameWindow(info);
  if (window == nullptr) return nullptr;
  // The class's icon, resource 100, is what the window manager shows for the window.
  if (ResourceView icon{}; FindResource(ResourceType::kIcon, 100, &icon)) {
    SetWindowIconPng(window, icon.data, icon.size);
  }
  frame->Attach(window);
  if (AppSettings.ScreenMode == kScreenModeWindow) {
    AppSettings.colorDepth = TheDesktop().format().bitCount;
    frame->SetMode(640, 480, 0);
  } else {
    AppSettings.colorDepth = 8;
    frame->SetMode(640, 480, 1);
  }
  ShowWindow(window, showCommand);
  // Shown, the window has the frame the window manager gives it: its place measured with it.
  if (AppSettings.ScreenMode == kScreenModeWindow) {
    PlaceShown(window, place, 640 * scale, 480 * scale);
  }
  UpdateWindow(window);
  SetFocus(window);
  AppSettings.mainWindow = window;
  return window;
}

// The devices, the window palette or the hidden cursor, and the entry scene.
bool StartDevicesAndEntryScene(Devices& devices, AppSettingsRecord& AppSettings,
                               WindowHandle window) {
  if (devices.SetupDirectX(&AppSettings) == 0) {
    {
      MatchLock locked = GameLock();
      Match& match = *locked;
      match.SceneCode = kSceneQuit;
    }
    DestroyWindow(window);  // its WM_DESTROY runs the teardown
    return false;
  }
  if (AppSettings.ScreenMode == kScreenModeWindow) {
    if (AppSettings.colorDepth == 8) devices.display.RealizeWindowPalette(window);
  } else {
    ShowCursor(false);
  }
  {
    MatchLock locked = GameLock();
    Match& match = *locked;
    match.SceneCode = kSceneEntry;
    AppSettings.stepClock = static_cast<double>(timeGetTime());
    TraceCheck();
  }
  devices.input.AcquireInputDevices(0);
  return true;
}

// The message loop, until the quit message; its value is the exit code.
int32_t RunUntilQuit(Devices& devices, AppSettingsRecord& settings, const Session& session,
                     WindowHandle window) {
  bool firstPictureTraced = false;
  int32_t exitCode = RunMessageLoop([window, &devices, &settings, &session, &firstPictureTraced] {
    Idle(window, devices, settings, session, firstPictureTraced);
  });
  if (ScriptFailed() && exitCode == 0) exitCode = 3;
  {
    MatchLock locked = GameLock();
    TheGameHooks().recording.BattleLeft();  // a battle quit from gets its end
  }
  StopAutomation(exitCode);
  return exitCode;
}

// --- a recording played back ------------------------------------------------------------------

// The keys the window keeps for itself during a playback: help, capture and quit.
bool WindowsOwnKey(uintptr_t key) {
  return key == VK_F1 || key == VK_F5 || key == VK_F9 || key == VK_F12;
}

// "--replay FILE": the recording in the game window, with the playback's keys, until Esc or
// F12. No session is made; the trace and the script work as in a battle.
int32_t RunReplayWindow(const ReplayCommand& command, WindowFrame& frame, WindowSlot& slot,
                        int32_t showCommand, GameSettings& settings, HelpViewers& help) {
  ReplayReadResult read = ReadReplayFile(command.path);
  if (!read.ok) {
    const std::string text = "リプレイを開けません。\n" + command.path + ": " + read.error;
    std::fprintf(stderr, "sorumedo: %s: %s\n", command.path.c_str(), read.error.c_str());
    ShowMessageBox(nullptr, text.c_str(), "リプレイ", 0);
    StopAutomation(kExitReplayUnreadable);
    return kExitReplayUnreadable;
  }
  const std::string problem = !read.error.empty() ? read.error : read.cutShort ? "cut short" : "";
  const uint32_t length = read.replay.steps;
  // Lives until the loop has ended and the window is gone; the hooks below only point at it.
  auto owned = std::make_unique<ReplayScene>(
      std::make_unique<ReplayPlayback>(std::move(read.replay)), problem);
  ReplayScene* scene = owned.get();
  // The loop sleeps until the playback's next step or picture, or the script's next moment.
  scene->playback().SetLoopWait([scene] {
    const int32_t playback = scene->WaitMs(timeGetTime());
    const int32_t script = ScriptWaitMs();
    if (playback < 0) return script;
    return script < 0 || playback < script ? playback : script;
  });
  scene->playback().SetObserver([](Match&) { TraceCheck(); });
  InstallMainLoopHooks();

  AppSettingsRecord& AppSettings = settings.AppSettings;
  WindowHandle window = CreateMainWindow(
      "リプレイ " + std::filesystem::path(command.path).filename().string(), &frame, slot,
      showCommand, AppSettings, help, [scene](uintptr_t key) {
        if (WindowsOwnKey(key)) return false;
        MatchLock locked = GameLock();
        if (locked->SceneCode != kSceneQuit && locked->SceneCode != kSceneDestroying)
          scene->OnKey(*locked, static_cast<uint32_t>(key));
        return true;
      });
  if (window == nullptr) return GiveUp("Failed Create Window", 0);
  Devices& devices = TheDevices();
  if (devices.SetupDirectX(&AppSettings) == 0) {
    DestroyWindow(window);
    return GiveUp("Failed Setup DirectX", 0);
  }
  if (AppSettings.ScreenMode == kScreenModeWindow) {
    if (AppSettings.colorDepth == 8) devices.display.RealizeWindowPalette(window);
  } else {
    ShowCursor(false);
  }
  {
    MatchLock locked = GameLock();
    const uint32_t from = ReplayStartStep(command, length);
    if (!locked->AllocateChatLine() || !scene->Start(*locked, from, timeGetTime())) {
      locked->SceneCode = kSceneQuit;
    } else {
      TraceEvent("replay", "from %u of %u %s", from, length, command.path.c_str());
    }
    TraceCheck();
  }
  devices.input.AcquireInputDevices(0);
  bool destroying = false;
  int32_t exitCode = RunMessageLoop([&] {
    ScriptTick(window);
    bool quit = false;
    {
      MatchLock locked = GameLock();
      Match& match = *locked;
      if (!destroying && (match.SceneCode == kSceneQuit || scene->Finished())) {
        match.SceneCode = kSceneDestroying;
        quit = destroying = true;
      } else if (!destroying) {
        scene->Frame(match, devices.display, timeGetTime());
      }
    }
    if (quit) DestroyWindow(window);  // its WM_DESTROY runs the teardown
  });
  if (ScriptFailed() && exitCode == 0) exitCode = 3;
  StopAutomation(exitCode);
  return exitCode;
}

}  // namespace

int32_t WinMain(ModuleHandle instance, ModuleHandle, const char* commandLine, int32_t showCommand) {
  // The program's own state for the run is the shell's, made before WinMain runs (main): its
  // settings are handed from here to every phase, the window procedure and the scenes.
  GameHooks& shell = TheGameHooks();
  GameSettings& settings = shell.settings;
  WindowFrame frame;
  // The game window's place among the copies on this desktop, held until the program ends.
  WindowSlot slot;
  // Lobby mode is the command line "lobby" exactly.
  const uint32_t lobby = commandLine != nullptr && std::strcmp(commandLine, "lobby") == 0 ? 1 : 0;

  std::string automationError;
  if (!StartAutomation(&automationError)) {
    std::fprintf(stderr, "sorumedo: %s\n", automationError.c_str());
    StopAutomation(kExitNoLauncher);
    return kExitNoLauncher;
  }
  if (!PrepareSharedState(instance, settings.AppSettings))
    return GiveUp("Failed Allocate Memory Startup", 0);
  LoadSettings(settings);
  // The keys, devices and joystick chosen in an earlier run act from the start, not only once
  // the device sheet has been opened in this one.
  LoadStoredDeviceChoices(TheDevices(), kSettingsSection);
  {
    MatchLock locked = GameLock();
    settings.AppSettings.UseJoyStick = TheDevices().sheet.DeviceUseJoyStick;
  }
  shell.recording.SetKept(static_cast<uint32_t>(settings.IniSettings.ReplaysKept));
  // Every dialog and message box carries the game's icon, in lobby mode too.
  if (ResourceView icon{}; FindResource(ResourceType::kIcon, 100, &icon)) {
    SetDialogIcon(icon.data, icon.size);
  }

  // A recording to play: in the game window, or checked at once without one.
  ReplayCommand replay;
  std::string replayError;
  if (ParseReplayCommand(commandLine, &replay, &replayError)) {
    if (!replayError.empty()) {
      std::fprintf(stderr, "sorumedo: %s\n", replayError.c_str());
      StopAutomation(kExitReplayUnreadable);
      return kExitReplayUnreadable;
    }
    if (replay.check) {
      const int32_t code = RunReplayCheck(replay);
      StopAutomation(code);
      return code;
    }
    return RunReplayWindow(replay, frame, slot, showCommand, settings, shell.help);
  }
  // The game's session, which the game's shell holds: every phase from here is handed it.
  Session& session = shell.session();
  while (true) {
    if (lobby == 0) {
      if (const int32_t code = ShowLauncherFirst(shell.launcher, settings, shell.help); code >= 0)
        return code;
      if (!settings.replayToPlay.empty()) {
        ReplayCommand chosen;
        chosen.path = settings.replayToPlay;
        return RunReplayWindow(chosen, frame, slot, showCommand, settings, shell.help);
      }
    }
    // Cancel in the connection dialog of a start by hand: the launcher again.
    const int32_t code = ConnectToSession(session, instance, lobby, settings.IniSettings);
    if (code == kBackToLauncher) continue;
    if (code >= 0) return code;
    break;
  }
  // From here on a signal, or the window or display lost, ends the program in order: the
  // others see this player leave.
  InstallMainLoopHooks();
  if (!JoinTheGame(session, lobby)) return kExitStartUpFailed;  // reported by JoinTheGame
  SaveConnectionNames(session, lobby, settings.IniSettings);
  HandOutInviteCode(session, lobby);

  WindowHandle window = CreateMainWindow(
      session.sessionContext.playerName != nullptr ? session.sessionContext.playerName : "",
      &frame, slot, showCommand, settings.AppSettings, shell.help);
  if (window == nullptr) {
    EndSessionAndFreeGameMemory(session);
    return GiveUp("Failed Create Window", 0);
  }
  Devices& devices = TheDevices();
  if (!StartDevicesAndEntryScene(devices, settings.AppSettings, window))
    return GiveUp("Failed Setup DirectX", 0);
  return RunUntilQuit(devices, settings.AppSettings, session, window);
}

}  // namespace sorumedo
