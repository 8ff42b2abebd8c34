#include "game/dispatcher.h"

#include "game/battle_frame.h"
#include "base/game_shell.h"
#include "base/state.h"
#include "platform/system/window.h"

namespace sorumedo {

void SceneDispatch(Devices& devices, AppSettingsRecord& settings) {
  WindowHandle closing = nullptr;
  {
    MatchLock locked = GameLock();
    Match& match = *locked;
    switch (match.SceneCode) {
      case kSceneQuit:
        match.SceneCode = kSceneDestroying;
        closing = settings.mainWindow;
        break;
      case kSceneBattle:
        BattleFrame(match, devices, settings);
        return;
      default:
        // The scenes of the floors above: the shell knows them.
        CurrentShell()->RunScene(match.SceneCode, devices, settings);
        return;
    }
  }
  // Outside the lock: destroying the window tears the session down, which waits for the
  // receive thread, and that thread may be waiting for the lock to run a handler.
  DestroyWindow(closing);
}

}  // namespace sorumedo
