// The entry scene: start-up of the scene, the choosing keys, the start and the battle records
// the host hands out.
#include "match/entry_scene.h"

#include "base/error_log.h"
#include "base/maps.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/input.h"
#include "dxctrl/sound.h"
#include "dxctrl/surfaces.h"
#include "game/battle_frame.h"
#include "match/handlers.h"
#include "match/messages.h"
#include "match/net_wait.h"
#include "match/scenes.h"
#include "match/waiting_room.h"
#include "net/session.h"
#include "net/session_context.h"
#include "platform/system/clock.h"
#include "render/display_frame.h"

namespace sorumedo {

namespace {

constexpr int32_t kStartNow = 0;
constexpr int32_t kLastMap = kMapCount - 1;
constexpr uint32_t kLastCharacter = 14;

// A key counts as pressed when either device reports exactly 1; clearing it on both records
// makes one press act once (the call's input goes back to the devices at its end).
void Clear(StepInput& input, InputField field) {
  input.keyboardState.*field = 0;
  input.joystickState.*field = 0;
}
// Pressed, and cleared so that it acts once.
bool TakePress(StepInput& input, InputField field) {
  if (!input.Pressed(field)) return false;
  Clear(input, field);
  return true;
}

void WriteLocalPlayerData(Match& match, const Session& session, uint32_t character,
                          uint8_t entered) {
  match.battle.PlayerData = {static_cast<uint8_t>(character & 0xff), entered};
  SetLocalPlayerData(session, &match.battle.PlayerData, sizeof(match.battle.PlayerData));
}

void ClearBackSurface(DisplayDevices& display) {
  if (display.BackSurface == nullptr) return;
  BltEffects fill{0};
  display.BackSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
}

void TakeInPlayers(Match& match, const Session& session, bool report) {
  const HRESULT result = session.directPlay != nullptr ? session.directPlay->EnumPlayers(
                                                             nullptr, EnumPlayerCallback, &match, 0)
                                                       : DPERR_UNINITIALIZED;
  if (result < 0 && report) ErrorLog("Failed EnumPlayers", static_cast<uint32_t>(result));
}

// The game group's data as the session keeps it. A block of the wrong size or with a map that
// does not exist is not taken; the last known values stay.
void ReadGroupData(Match& match, const Session& session) {
  uint8_t block[2] = {match.GroupData.mapNo, match.GroupData.phase};
  uint32_t size = sizeof(block);
  const HRESULT result = session.directPlay != nullptr
                             ? session.directPlay->GetGroupData(match.groupId, block, &size, 0)
                             : DPERR_UNINITIALIZED;
  if (result < 0 || size != sizeof(block)) {
    ErrorLog("Failed GetPlayerData", static_cast<uint32_t>(result));
  } else {
    if (IsValidMapNo(block[0])) match.GroupData.mapNo = block[0];
    match.GroupData.phase = block[1];
  }
  match.mapNo = match.GroupData.mapNo;
}

// What every other participant has chosen so far. When the data cannot be read, or names a
// character that does not exist, the slot keeps what it had.
void ReadRemotePlayerData(Match& match, const Session& session) {
  for (int slot = 1; slot < kSlotCount; ++slot) {
    NetPlayerRecord& net = match.NetPlayerTable[slot];
    if (net.playerId == 0) continue;
    uint8_t block[2] = {0, 0};
    uint32_t size = sizeof(block);
    const HRESULT result = session.directPlay != nullptr
                               ? session.directPlay->GetPlayerData(net.playerId, block, &size, 0)
                               : DPERR_UNINITIALIZED;
    if (result < 0 || size != sizeof(block)) {
      ErrorLog("Failed GetPlayerData", static_cast<uint32_t>(result));
      continue;
    }
    net.entered = block[1];
    if (block[0] <= kLastCharacter) net.character = block[0];
  }
}

void StartScene(Match& match, const Session& session, StepInput& input, DisplayDevices& display) {
  match.startMark = kStartMarkWaiting;
  ClearBackSurface(display);
  ClearKeyboardState(&input.keyboardState);
  ClearJoystickState(&input.joystickState);

  // The local player is no longer entered.
  WriteLocalPlayerData(match, session, match.NetPlayerTable[0].character, 0);

  for (BombRecord& bomb : match.BombTable) {
    bomb.frameTimer = 0;
    bomb.state = kStateFree;
  }
  for (int slot = 0; slot < kSlotCount; ++slot) {
    PlayerRecord& p = match.PlayerTable[slot];
    p.x = p.y = p.screenX = p.screenY = 0;
    p.life = p.shownLife = kStartLife;
    p.facing = static_cast<int32_t>(match.battle.Random(4));
    p.state = kStateFree;
    p.character = slot;
    p.spare = 0;
    p.frameTimer = 0;
    match.NetPlayerTable[slot].entered = 0;
  }

  TakeInPlayers(match, session, true);
  if (session.sessionContext.isHost == 1) SendIAmHost(session);
  ReadGroupData(match, session);
  ReadRemotePlayerData(match, session);

  match.receivedStartMark = kStartMarkWaiting;
  match.chatLineTimer = 0;
  match.battle.killerSlot = 0;
  match.battle.lastPosition.x = -1;  // the first battle step then counts as a change
  match.entryPhase = kEntryChoosing;

  RefreshWaitingRoomLinks(match, session.directPlay, timeGetTime());
  DrawWaitingRoom(display, match, session.sessionContext.isHost == 1);
  PresentFrame(display);
}

void ChooseMap(Match& match, const Session& session, StepInput& input, SoundDevices& sound) {
  if (TakePress(input, &InputState::up) && match.mapNo > 0) {
    match.mapNo -= 1;
    SelectMap(match, session, match.mapNo);
    sound.PlaySelectSound();
  }
  if (TakePress(input, &InputState::down) && match.mapNo < kLastMap) {
    match.mapNo += 1;
    SelectMap(match, session, match.mapNo);
    sound.PlaySelectSound();
  }
}

void ChooseWhileEntered(Match& match, const Session& session, StepInput& input,
                        SoundDevices& sound) {
  NetPlayerRecord& local = match.NetPlayerTable[0];
  // Space is read from the keyboard alone and never cleared here.
  if (input.keyboardState.space == 1) {
    if (session.sessionContext.isHost == 1) {
      SelectMap(match, session, match.mapNo);
      match.startMark = kStartNow;
      SendStartEntry(session);
    }
    sound.PlaySelectSound();
  }
  if (TakePress(input, &InputState::trigA)) {
    local.entered = 0;
    WriteLocalPlayerData(match, session, local.character, 0);
    sound.PlaySelectSound();
  }
}

void ChooseWhileNotEntered(Match& match, const Session& session, StepInput& input,
                           SoundDevices& sound) {
  NetPlayerRecord& local = match.NetPlayerTable[0];
  if (TakePress(input, &InputState::left) && local.character > 0) {
    local.character -= 1;
    SetEntryCharacter(match, session, local.character);
    sound.PlaySelectSound();
  }
  if (TakePress(input, &InputState::right) && local.character < kLastCharacter) {
    local.character += 1;
    SetEntryCharacter(match, session, local.character);
    sound.PlaySelectSound();
  }
  if (TakePress(input, &InputState::trigB)) {
    local.entered = 1;
    WriteLocalPlayerData(match, session, local.character, 1);
    sound.PlaySelectSound();
  }
}

void Choose(Match& match, AppSettingsRecord& settings, const Session& session, StepInput& input,
            Devices& devices) {
  SoundDevices& sound = devices.sound;
  ChooseMap(match, session, input, sound);
  if (match.NetPlayerTable[0].entered == 1) {
    ChooseWhileEntered(match, session, input, sound);
  } else {
    ChooseWhileNotEntered(match, session, input, sound);
  }
  if (session.sessionContext.isHost != 1) match.startMark = match.receivedStartMark;
  if (match.startMark == kStartNow) match.entryPhase = kEntryStartGiven;

  // Nothing moves here: the clock only catches up, and one picture is drawn per owed step.
  if (!RunOwedSteps(settings.stepClock, nullptr)) return;
  RefreshWaitingRoomLinks(match, session.directPlay, timeGetTime());
  DrawWaitingRoom(devices.display, match, session.sessionContext.isHost == 1);
}

// The host gives every present participant, in slot order, its battle record and the next
// start position of the map, and tells it with PlayerInitData.
void PrepareBattle(Match& match, const Session& session) {
  TakeInPlayers(match, session, false);  // players that joined late
  for (NetPlayerRecord& net : match.NetPlayerTable) net.entered = 0;
  const StartPositionRecord& starts = StartPositionsOf(match.mapNo);
  int k = 0;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const NetPlayerRecord& net = match.NetPlayerTable[slot];
    if (net.playerId == 0) continue;
    PlayerRecord& p = match.PlayerTable[slot];
    p.life = p.shownLife = kStartLife;
    p.facing = static_cast<int32_t>(match.battle.Random(4));
    p.character = static_cast<int32_t>(net.character);
    p.state = kStateAlive;
    p.spare = 0;
    p.x = kTileSize * starts[k].column;
    p.y = kTileSize * starts[k].row;
    SendPlayerInitData(session, p, net.playerId);
    ++k;
  }
}

void LeaveForTheBattle(Match& match, const Session& session) {
  const bool host = session.sessionContext.isHost == 1;
  if (host) PrepareBattle(match, session);
  match.chatLineTimer = 0;
  match.entryPhase = kEntryStarting;
  if (host) {
    BeginNetWait(match);  // the answers' bound counts from now
    match.SceneCode = kSceneNetWait;
  } else if (match.SceneCode != kSceneDisplayMake) {
    match.SceneCode = kSceneWaitGameStart;
  }
}

}  // namespace

void BackToTheWaitingRoom(Match& match) {
  if (match.SceneCode != kSceneWaitGameStart) return;
  match.entryPhase = kEntryStarting;
  match.SceneCode = kSceneEntry;
}

uint32_t SelectMap(Match& match, const Session& session, int32_t map) {
  match.GroupData.mapNo = static_cast<uint8_t>(map & 0xff);
  if (session.sessionContext.isHost == 1) {
    SetGameGroupData(session, match, "Failed SetGroupData");
  } else {
    SendSelectMap(session, match.hostId, map);  // reports "Failed SendSelectMap" itself
  }
  return 1;
}

void SetEntryCharacter(Match& match, const Session& session, uint32_t character) {
  match.battle.PlayerData.character = static_cast<uint8_t>(character & 0xff);
  SetLocalPlayerData(session, &match.battle.PlayerData, sizeof(match.battle.PlayerData));
}

bool EnumPlayerCallback(DPID id, uint32_t playerType, const PlayerName& name, uint32_t,
                        void* context) {
  if (playerType != DPPLAYERTYPE_PLAYER || id == 0 || context == nullptr) return true;
  Match& match = *static_cast<Match*>(context);
  for (const NetPlayerRecord& net : match.NetPlayerTable) {
    if (net.playerId == id) return true;
  }
  for (NetPlayerRecord& net : match.NetPlayerTable) {
    if (net.playerId != 0) continue;
    net.playerId = id;
    FreeText(net.name);
    net.name = CopyText(name.shortName != nullptr ? name.shortName : "");
    return true;
  }
  return true;  // no free slot: the player stays out
}

void ResetEntryScene(Match& match) { match.entryPhase = kEntryStarting; }

void EntryScene(Devices& devices, AppSettingsRecord& settings, const Session& session) {
  // The call works on its own input; the presses it took go back to the devices' records.
  StepInput input = devices.input.SampleStepInput(settings.UseJoyStick);
  RunEntryScene(*GameLock(), settings, session, input, devices);
  devices.input.KeepStepInput(input);
}

void RunEntryScene(Match& match, AppSettingsRecord& settings, const Session& session,
                   StepInput& input, Devices& devices) {
  switch (match.entryPhase) {
    case kEntryStarting:
      StartScene(match, session, input, devices.display);
      Choose(match, settings, session, input, devices);
      break;
    case kEntryChoosing:
      Choose(match, settings, session, input, devices);
      break;
    case kEntryStartGiven:
      LeaveForTheBattle(match, session);
      break;
    default:
      match.entryPhase = kEntryStarting;
      break;
  }
}

}  // namespace sorumedo
