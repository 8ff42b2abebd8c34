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
#include "render/display_frame.h"

namespace sorumedo {

int32_t entryPhase = kEntryStarting;
int32_t startMark = kStartMarkWaiting;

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

void WriteLocalPlayerData(uint32_t character, uint8_t entered) {
  PlayerData = {static_cast<uint8_t>(character & 0xff), entered};
  SetLocalPlayerData(&PlayerData, sizeof(PlayerData));
}

void ClearBackSurface(DisplayDevices& display) {
  if (display.BackSurface == nullptr) return;
  BltEffects fill{0};
  display.BackSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
}

void TakeInPlayers(bool report) {
  const HRESULT result = directPlay != nullptr
                             ? directPlay->EnumPlayers(nullptr, EnumPlayerCallback, nullptr, 0)
                             : DPERR_UNINITIALIZED;
  if (result < 0 && report) ErrorLog("Failed EnumPlayers", static_cast<uint32_t>(result));
}

// The game group's data as the session keeps it. A block of the wrong size or with a map that
// does not exist is not taken; the last known values stay.
void ReadGroupData() {
  uint8_t block[2] = {GroupData.mapNo, GroupData.phase};
  uint32_t size = sizeof(block);
  const HRESULT result = directPlay != nullptr ? directPlay->GetGroupData(groupId, block, &size, 0)
                                               : DPERR_UNINITIALIZED;
  if (result < 0 || size != sizeof(block)) {
    ErrorLog("Failed GetPlayerData", static_cast<uint32_t>(result));
  } else {
    if (IsValidMapNo(block[0])) GroupData.mapNo = block[0];
    GroupData.phase = block[1];
  }
  mapNo = GroupData.mapNo;
}

// What every other participant has chosen so far. When the data cannot be read, or names a
// character that does not exist, the slot keeps what it had.
void ReadRemotePlayerData() {
  for (int slot = 1; slot < kSlotCount; ++slot) {
    NetPlayerRecord& net = NetPlayerTable[slot];
    if (net.playerId == 0) continue;
    uint8_t block[2] = {0, 0};
    uint32_t size = sizeof(block);
    const HRESULT result = directPlay != nullptr
                               ? directPlay->GetPlayerData(net.playerId, block, &size, 0)
                               : DPERR_UNINITIALIZED;
    if (result < 0 || size != sizeof(block)) {
      ErrorLog("Failed GetPlayerData", static_cast<uint32_t>(result));
      continue;
    }
    net.entered = block[1];
    if (block[0] <= kLastCharacter) net.character = block[0];
  }
}

void StartScene(StepInput& input, DisplayDevices& display) {
  startMark = kStartMarkWaiting;
  ClearBackSurface(display);
  ClearKeyboardState(&input.keyboardState);
  ClearJoystickState(&input.joystickState);

  // The local player is no longer entered.
  WriteLocalPlayerData(NetPlayerTable[0].character, 0);

  for (BombRecord& bomb : BombTable) {
    bomb.frameTimer = 0;
    bomb.state = kStateFree;
  }
  for (int slot = 0; slot < kSlotCount; ++slot) {
    PlayerRecord& p = PlayerTable[slot];
    p.x = p.y = p.screenX = p.screenY = 0;
    p.life = p.shownLife = kStartLife;
    p.facing = static_cast<int32_t>(Random(4));
    p.state = kStateFree;
    p.character = slot;
    p.spare = 0;
    p.frameTimer = 0;
    NetPlayerTable[slot].entered = 0;
  }

  TakeInPlayers(true);
  if (sessionContext.isHost == 1) SendIAmHost();
  ReadGroupData();
  ReadRemotePlayerData();

  receivedStartMark = kStartMarkWaiting;
  chatLineTimer = 0;
  killerSlot = 0;
  lastPosition.x = -1;  // the first battle step then counts as a change
  entryPhase = kEntryChoosing;

  DrawWaitingRoom(display);
  PresentFrame(display);
}

void ChooseMap(StepInput& input, SoundDevices& sound) {
  if (TakePress(input, &InputState::up) && mapNo > 0) {
    mapNo -= 1;
    SelectMap(mapNo);
    sound.PlaySelectSound();
  }
  if (TakePress(input, &InputState::down) && mapNo < kLastMap) {
    mapNo += 1;
    SelectMap(mapNo);
    sound.PlaySelectSound();
  }
}

void ChooseWhileEntered(StepInput& input, SoundDevices& sound) {
  NetPlayerRecord& local = NetPlayerTable[0];
  // Space is read from the keyboard alone and never cleared here.
  if (input.keyboardState.space == 1) {
    if (sessionContext.isHost == 1) {
      SelectMap(mapNo);
      startMark = kStartNow;
      SendStartEntry();
    }
    sound.PlaySelectSound();
  }
  if (TakePress(input, &InputState::trigA)) {
    local.entered = 0;
    WriteLocalPlayerData(local.character, 0);
    sound.PlaySelectSound();
  }
}

void ChooseWhileNotEntered(StepInput& input, SoundDevices& sound) {
  NetPlayerRecord& local = NetPlayerTable[0];
  if (TakePress(input, &InputState::left) && local.character > 0) {
    local.character -= 1;
    SetEntryCharacter(local.character);
    sound.PlaySelectSound();
  }
  if (TakePress(input, &InputState::right) && local.character < kLastCharacter) {
    local.character += 1;
    SetEntryCharacter(local.character);
    sound.PlaySelectSound();
  }
  if (TakePress(input, &InputState::trigB)) {
    local.entered = 1;
    WriteLocalPlayerData(local.character, 1);
    sound.PlaySelectSound();
  }
}

void Choose(StepInput& input, Devices& devices) {
  SoundDevices& sound = devices.sound;
  ChooseMap(input, sound);
  if (NetPlayerTable[0].entered == 1) {
    ChooseWhileEntered(input, sound);
  } else {
    ChooseWhileNotEntered(input, sound);
  }
  if (sessionContext.isHost != 1) startMark = receivedStartMark;
  if (startMark == kStartNow) entryPhase = kEntryStartGiven;

  // Nothing moves here: the clock only catches up, and one picture is drawn per owed step.
  if (!RunOwedSteps(nullptr)) return;
  DrawWaitingRoom(devices.display);
}

// The host gives every present participant, in slot order, its battle record and the next
// start position of the map, and tells it with PlayerInitData.
void PrepareBattle() {
  TakeInPlayers(false);  // players that joined late
  for (NetPlayerRecord& net : NetPlayerTable) net.entered = 0;
  const StartPositionRecord& starts = StartPositionsOf(mapNo);
  int k = 0;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const NetPlayerRecord& net = NetPlayerTable[slot];
    if (net.playerId == 0) continue;
    PlayerRecord& p = PlayerTable[slot];
    p.life = p.shownLife = kStartLife;
    p.facing = static_cast<int32_t>(Random(4));
    p.character = static_cast<int32_t>(net.character);
    p.state = kStateAlive;
    p.spare = 0;
    p.x = kTileSize * starts[k].column;
    p.y = kTileSize * starts[k].row;
    SendPlayerInitData(p, net.playerId);
    ++k;
  }
}

void LeaveForTheBattle() {
  const bool host = sessionContext.isHost == 1;
  if (host) PrepareBattle();
  chatLineTimer = 0;
  entryPhase = kEntryStarting;
  if (host) {
    BeginNetWait();  // the answers' bound counts from now
    SceneCode = kSceneNetWait;
  } else if (SceneCode != kSceneDisplayMake) {
    SceneCode = kSceneWaitGameStart;
  }
}

}  // namespace

uint32_t SelectMap(int32_t map) {
  GroupData.mapNo = static_cast<uint8_t>(map & 0xff);
  if (sessionContext.isHost == 1) {
    SetGameGroupData("Failed SetGroupData");
  } else {
    SendSelectMap(map);  // reports "Failed SendSelectMap" itself
  }
  return 1;
}

void SetEntryCharacter(uint32_t character) {
  PlayerData.character = static_cast<uint8_t>(character & 0xff);
  SetLocalPlayerData(&PlayerData, sizeof(PlayerData));
}

bool EnumPlayerCallback(DPID id, uint32_t playerType, const PlayerName& name, uint32_t, void*) {
  if (playerType != DPPLAYERTYPE_PLAYER || id == 0) return true;
  for (const NetPlayerRecord& net : NetPlayerTable) {
    if (net.playerId == id) return true;
  }
  for (NetPlayerRecord& net : NetPlayerTable) {
    if (net.playerId != 0) continue;
    net.playerId = id;
    FreeText(net.name);
    net.name = CopyText(name.shortName != nullptr ? name.shortName : "");
    return true;
  }
  return true;  // no free slot: the player stays out
}

void ResetEntryScene() { entryPhase = kEntryStarting; }

void EntryScene(Devices& devices) {
  // The call works on its own input; the presses it took go back to the devices' records.
  StepInput input = devices.input.SampleStepInput(AppSettings.UseJoyStick);
  RunEntryScene(input, devices);
  devices.input.KeepStepInput(input);
}

void RunEntryScene(StepInput& input, Devices& devices) {
  switch (entryPhase) {
    case kEntryStarting:
      StartScene(input, devices.display);
      Choose(input, devices);
      break;
    case kEntryChoosing:
      Choose(input, devices);
      break;
    case kEntryStartGiven:
      LeaveForTheBattle();
      break;
    default:
      entryPhase = kEntryStarting;
      break;
  }
}

}  // namespace sorumedo
