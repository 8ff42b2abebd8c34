#include "app/window_procedure.h"

#include <atomic>
#include <string>

#include "app/automation.h"
#include "app/game_hooks.h"
#include "app/help.h"
#include "app/replay_mode.h"
#include "app/window_layout.h"
#include "assets/bmp_capture.h"
#include "assets/ddf_loader.h"
#include "base/error_log.h"
#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "dxctrl/palette.h"
#include "dxctrl/setup.h"
#include "dxctrl/surfaces.h"
#include "game/bombs.h"
#include "match/messages.h"
#include "net/invite.h"
#include "net/session.h"
#include "platform/system/clock.h"
#include "platform/system/cursor.h"
#include "platform/system/window.h"
#include "platform/ui/message_box.h"

namespace sorumedo {
namespace {

void RealizeIfPaletted(const AppSettingsRecord& settings, DisplayDevices& display,
                       WindowHandle window) {
  if (settings.ScreenMode == kScreenModeWindow && settings.colorDepth == 8) {
    display.RealizeWindowPalette(window);
  }
}

void Escape(Match& match, AppSettingsRecord& settings, const Session& session) {
  switch (match.SceneCode) {
    case kSceneQuit:
    case kSceneDestroying:
      return;  // leaving already
    case kSceneBattle:
      settings.stepClock = static_cast<double>(timeGetTime());
      match.PlayerTable[0].state = kStateFree;
      SendExit(session);
      GameEndCheck(match);
      match.SceneCode = kSceneEntry;
      return;
    default:
      settings.stepClock = static_cast<double>(timeGetTime());
      match.SceneCode = kSceneEntry;
      return;
  }
}

void Capture(const AppSettingsRecord& settings, const DisplayDevices& display) {
  if (settings.colorDepth != 8 || display.BackSurface == nullptr) return;
  ImageFile image;
  image.SaveBmp(display.BackSurface, kCapturePrefix, display.GamePalette);
  image.Close();
}

// Tells the player where the help is, in a box.
void TellWhereHelpIs(WindowHandle window) {
  ShowMessageBox(window, HelpWhereText().c_str(), kHelpCaption, 0);
}

// F1: the help page in the desktop's viewer, or where it is. A full-screen game first goes on
// in a window, so that the viewer or the box is seen and not hidden behind the game.
// A viewer that fails tells the window that asked for it, from the viewer's own thread.
void Help(HelpViewers& help, WindowHandle window) {
  LeaveFullScreen(window);
  const bool opened = help.Open([window](int status) {
    PostMessage(window, kMsgHelpViewerFailed, static_cast<uintptr_t>(status), 0);
  });
  if (!opened) TellWhereHelpIs(window);
}

}  // namespace

const char kHelpCaption[] = "そるめーど ヘルプ";

void EndSessionAndFreeGameMemory(Session& session) {
  EndSession(session);
  FreeGameMemory();
}

intptr_t HandleKeyDown(Devices& devices, AppSettingsRecord& settings, HelpViewers& help,
                       const Session& session, WindowHandle window, uintptr_t key) {
  // Not under the game lock: the box may wait for the player, and the receive thread's handlers
  // must go on meanwhile. The help touches nothing of the game's state.
  if (key == VK_F1) {
    Help(help, window);
    return 0;
  }
  // The host's invite code again, in the waiting room; outside the lock for the same reason.
  if (key == VK_F3) {
    if (GameLock()->SceneCode == kSceneEntry) ShowHostInviteCode(session);
    return 0;
  }
  MatchLock locked = GameLock();
  Match& match = *locked;
  switch (key) {
    case VK_ESCAPE:
      Escape(match, settings, session);
      break;
    case VK_F5:
      Capture(settings, devices.display);
      break;
    case VK_F9:
    case VK_F12:
      // Once the window is being destroyed, quitting again would destroy it twice.
      if (match.SceneCode != kSceneDestroying) match.SceneCode = kSceneQuit;
      break;
    case kInstantReplayKey:
      // On the results: the battle just ended, from 10 s before its end, in a window of its
      // own, while this program stays on its results (and in the session).
      if (match.SceneCode == kSceneResults && !TheGameHooks().recording.LastPath().empty())
        StartInstantReplay(TheGameHooks().recording.LastPath());
      break;
    default:
      break;
  }
  TraceCheck();
  return 0;
}

intptr_t MainWindowProcedure(AppSettingsRecord& settings, HelpViewers& help, WindowHandle window,
                             uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The platform calls the procedure with no context of the game's: the one devices object and
  // the game's session, which the game's shell holds (the settings are bound by the window).
  Devices& devices = TheDevices();
  Session& session = TheGameHooks().session();
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      // Not under the game lock: the teardown ends the session, which waits for the receive
      // thread, whose handlers take that lock.
      devices.input.AcquireInputDevices(1);
      EndSession(session);
      devices.ShutdownDirectX();
      if (settings.ScreenMode == kScreenModeFull) ShowCursor(true);
      PostQuitMessage(0);
      return 0;
    case WM_MOVE: {
      Point origin{0, 0};
      ClientToScreen(window, &origin);
      MatchLock locked = GameLock();
      settings.clientOrigin = {origin.x, origin.y};
      return 0;
    }
    case WM_ACTIVATE: {
      MatchLock locked = GameLock();
      settings.inactive = (wParam & 0xFFFF) == WA_INACTIVE ? 1 : 0;
      devices.input.AcquireInputDevices(wParam == 0 ? 1 : 0);
      devices.input.ClearInputRecords();
      return 0;
    }
    case WM_KEYDOWN:
      return HandleKeyDown(devices, settings, help, session, window, wParam);
    case WM_QUERYNEWPALETTE:
      RealizeIfPaletted(settings, devices.display, window);
      return 0;
    case kMsgHelpViewerFailed:
      ErrorLog("Failed Open Help", static_cast<uint32_t>(wParam));
      TellWhereHelpIs(window);
      return 0;
    case WM_PALETTECHANGED:
      if (reinterpret_cast<WindowHandle>(wParam) != window)
        RealizeIfPaletted(settings, devices.display, window);
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace sorumedo
