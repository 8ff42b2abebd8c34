#include "game/dispatcher.h"

#include "game/battle_frame.h"
#include "game/state.h"
#include "match/scenes.h"
#include "platform/system/window.h"
#include "render/battle_start.h"

namespace sorumedo {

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
        NetWait();
        return;
      case kSceneBattle:
        BattleFrame();
        return;
      case kSceneResults:
        ResultsScene();
        return;
      case kSceneEntry:
        EntryScene();
        return;
      case kSceneDisplayMake:
        DisplayMake();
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
