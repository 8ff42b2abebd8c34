#include "game/dispatcher.h"

#include "game/battle_frame.h"
#include "base/state.h"
#include "platform/system/window.h"

namespace sorumedo {
namespace {

SceneTable scenes;

void Run(void (*scene)()) {
  if (scene != nullptr) scene();
}

}  // namespace

void SetSceneTable(const SceneTable& table) { scenes = table; }

void SceneDispatch() {
  WindowHandle closing = nullptr;
  {
    GameLockGuard guard(GameLock());
    switch (SceneCode) {
      case kSceneQuit:
        SceneCode = kSceneDestroying;
        closing = AppSettings.mainWindow;
        break;
      case kSceneNetWait:
        Run(scenes.netWait);
        return;
      case kSceneBattle:
        BattleFrame();
        return;
      case kSceneResults:
        Run(scenes.results);
        return;
      case kSceneEntry:
        Run(scenes.entry);
        return;
      case kSceneDisplayMake:
        Run(scenes.displayMake);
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
