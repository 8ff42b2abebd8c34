#include "app/game_hooks.h"

#include <utility>

#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/sound.h"
#include "game/battle_effects.h"
#include "game/dispatcher.h"
#include "match/battle_start.h"
#include "match/handlers.h"
#include "match/messages.h"
#include "match/scenes.h"
#include "net/session.h"
#include "net/session_context.h"
#include "platform/system/window.h"

namespace sorumedo {

void ReportBattleEnd() {
  if (sessionContext.isHost == 1) {
    SetGameGroupData("Failed SetGruopData GameEnd");
  } else {
    SendBattleEnd();  // reports "Failed SendBattleEnd" itself
  }
}

void InstallGameHooks() {
  // The host's wait reads no device.
  SetSceneTable({[](Devices&) { NetWait(); }, &ResultsScene, &EntryScene, &DisplayMake});

  BattleEffects effects;
  SoundDevices& sound = TheDevices().sound;
  effects.shotSound = [&sound] { sound.PlayShotSound(); };
  effects.bombSound = [&sound] { sound.PlayBombSound(); };
  effects.sendMyBomb = [](const BombRecord& shot) { SendMyBomb(shot); };
  effects.sendMyPosition = [](const PlayerRecord& local) { SendMyPosition(local); };
  effects.sendBombClash = [](uint32_t owner) { SendBombClash(owner); };
  effects.sendCleanHit = [](uint32_t shooter) { SendCleanHit(shooter); };
  effects.sendCrashed = [](uint32_t shooter) { SendCrashed(shooter); };
  effects.decidesBattleEnd = [] { return sessionContext.isHost == 1; };
  effects.reportBattleEnd = &ReportBattleEnd;
  SetBattleEffects(std::move(effects));

  SetMessageHandlers(&HandleSystemMessage, &HandleGameMessage);
}

}  // namespace sorumedo
