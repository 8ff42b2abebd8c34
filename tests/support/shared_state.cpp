#include "support/shared_state.h"

#include "app/game_hooks.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "net/session_context.h"

namespace sorumedo::testing {

void ResetSharedState() {
  {
    MatchLock match = GameLock();
    // The match frees what it owns and puts itself back, its battle with it.
    match->Reset();
  }
  TheGameHooks().Reset();
  // The session and the devices put themselves back; the session outside the game lock, since
  // it waits for a receive thread still running, whose handlers take that lock.
  GameSession().Reset();
  TheDevices().Reset();
}

Session& GameSession() { return TheGameHooks().session(); }

}  // namespace sorumedo::testing
