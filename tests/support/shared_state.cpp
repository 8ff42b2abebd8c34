#include "support/shared_state.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "app/settings.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "match/entry_scene.h"
#include "match/handlers.h"
#include "match/net_wait.h"
#include "net/connection.h"
#include "net/session.h"
#include "net/session_context.h"

namespace sorumedo::testing {
namespace {

// One global and a copy of its bytes at the start.
struct StartValue {
  void* where;
  std::vector<std::byte> bytes;
};

template <typename T>
void Note(std::vector<StartValue>& values, T& global) {
  static_assert(std::is_trivially_copyable_v<T>, "a start value is restored byte for byte");
  const auto* first = reinterpret_cast<const std::byte*>(&global);
  values.push_back({&global, std::vector<std::byte>(first, first + sizeof(T))});
}

// Every mutable global of the headers' sections, in their order; the devices are one object
// that resets itself (TheDevices().Reset()). stepClock is AppSettings.stepClock and comes with it.
std::vector<StartValue> NoteAll() {
  std::vector<StartValue> v;
  // base/state.h: the match, the battle and the scenes, the settings record.
  Note(v, SceneCode);
  Note(v, PlayerTable);
  Note(v, BombTable);
  Note(v, NetPlayerTable);
  Note(v, mapNo);
  Note(v, hostId);
  Note(v, groupId);
  Note(v, GroupData);
  Note(v, chatLine);
  Note(v, chatLineTimer);
  Note(v, MapGrid);
  Note(v, localSlot);
  Note(v, killerSlot);
  Note(v, PlayerData);
  Note(v, positionSendTick);
  Note(v, lastPosition);
  Note(v, randomSeed);
  Note(v, AppSettings);
  // app/: the stored settings.
  Note(v, IniSettings);
  // match/: the entry scene, the start mark the handler receives, who is out of the battle,
  // the host's start wait.
  Note(v, entryPhase);
  Note(v, startMark);
  Note(v, receivedStartMark);
  Note(v, outOfBattle);
  Note(v, netWaitBegun);
  Note(v, netWaitSince);
  // net/: the connection dialog's names, the stop event, the session.
  Note(v, dialogSessionName);
  Note(v, dialogPlayerName);
  Note(v, stopEvent);
  Note(v, sessionContext);
  Note(v, directPlay);
  Note(v, directPlayLobby);
  return v;
}

const std::vector<StartValue>& StartValues() {
  static const std::vector<StartValue> values = NoteAll();
  return values;
}

}  // namespace

void NoteStartValues() { StartValues(); }

void ResetSharedState() {
  const std::vector<StartValue>& values = StartValues();
  GameLockGuard guard(GameLock());
  for (NetPlayerRecord& slot : NetPlayerTable) FreeText(slot.name);
  FreeMapGrid();
  FreeChatLine();
  for (const StartValue& value : values) {
    std::memcpy(value.where, value.bytes.data(), value.bytes.size());
  }
  // The devices put themselves back.
  TheDevices().Reset();
}

}  // namespace sorumedo::testing
