#include "game/dispatcher.h"

#include "game/battle_frame.h"
#include "base/state.h"
#include "platform/system/window.h"

namespace sorumedo {
namespace {

SceneTable scenes;

void Run(void (*scene)(Devices&), Devices& devices) {
  if (scene != nullptr) scene(devices);
}

}  // namespace

void SetSceneTable(const SceneTable& table) { scenes = table; }

void SceneDispatch(Devices& devices) {
  WindowHandle closing = nullptr;
  {
    GameLockGuard guard(GameLock());
    switch (SceneCode) {
      case kSceneQuit:
        SceneCode = kSceneDestroying;
        closing = AppSettings.mainWindow;
        break;
      case kSceneNetWait:
        Run(scenes.netWait, devices);
        return;
      case kSceneBattle:
        BattleFrame(devices);
        return;
      case kSceneResults:
        Run(scenes.results, devices);
        return;
      case kSceneEntry:
        Run(scenes.entry, devices);
        return;
      case kSceneDisplayMake:
        Run(scenes.displayMake, devices);
        return;
      default:
        return;
    }
  }
  // Outside the lock: destroying the window tears the session down, which waits for the
  // receive thread, and that thread may be waiting for the lock to run a handler.
  DestroyWindow(closing);
}

}  // namespace sorumedo
