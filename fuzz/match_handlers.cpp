// Fuzzes the game- and system-message handlers with a sequence of messages per input, on a
// small match: the local player (slot 0) and two opponents, a group, a recording session. The
// first byte picks the scene and who is host; then each message is a kind byte (even: game
// message, odd: system message), a sender byte and a length-prefixed block. After every message
// the shared state must still hold together: seated players have names, maps and characters
// are in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/error_log.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/sound.h"
#include "fuzz_input.h"
#include "match/handlers.h"
#include "net/session_context.h"
#include "support/fake_directplay.h"
#include "support/seat.h"

using namespace sorumedo;
using sorumedo::testing::Seat;

namespace {

constexpr DPID kLocal = 1;
constexpr DPID kAlice = 11;
constexpr DPID kBob = 12;
constexpr DPID kGroup = 900;
// Senders a message may come from: nobody, the local player, the two opponents, strangers,
// the group, the system.
constexpr DPID kSenders[] = {0, kLocal, kAlice, kBob, 13, 99, kGroup, DPID_SYSMSG};
constexpr uint32_t kScenes[] = {kSceneBattle, kSceneEntry,    kSceneResults, kSceneDisplayMake,
                                kSceneNetWait, kSceneWaitGameStart, kSceneStartUp,
                                kSceneDestroying};

void CheckState() {
  if (GameLock()->mapNo < 0 || GameLock()->mapNo >= 15 || GameLock()->GroupData.mapNo >= 15)
    std::abort();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const NetPlayerRecord& net = GameLock()->NetPlayerTable[slot];
    if (slot > 0 && net.playerId != 0 && net.name == nullptr) std::abort();
    if (net.character >= 15) std::abort();
    if (GameLock()->PlayerTable[slot].character < 0 ||
        GameLock()->PlayerTable[slot].character >= 15)
      std::abort();
  }
  if (strnlen(GameLock()->chatLine, kChatLineSize) >= static_cast<size_t>(kChatLineSize))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing::FakeDirectPlay* fake = [] {
    GameLock()->AllocateChatLine();
    TheDevices().sound.SetSoundPlayObserver([](uint32_t) {});
    return new testing::FakeDirectPlay;
  }();
  fake->sent.clear();
  fake->groupDataWrites.clear();
  fake->playerDataWrites.clear();
  GameLock()->InitGameState();
  static Session session;  // the target's own, handed to the handlers like the receive thread's
  session.directPlay = fake;
  fuzz::Input in(data, size);
  const uint8_t setup = in.Byte();
  session.sessionContext = {};
  session.sessionContext.localPlayerId = kLocal;
  session.sessionContext.isHost = (setup & 8) != 0 ? 1 : 0;
  GameLock()->SceneCode = kScenes[setup & 7];
  fake->sendResult = (setup & 16) != 0 ? DPERR_GENERIC : DP_OK;
  fake->setGroupDataResult = (setup & 32) != 0 ? DPERR_GENERIC : DP_OK;
  GameLock()->groupId = kGroup;
  GameLock()->hostId = (setup & 64) != 0 ? kLocal : kAlice;
  GameLock()->mapNo = 3;
  GameLock()->GroupData = {3, kPhaseBattle};
  GameLock()->receivedStartMark = kStartMarkWaiting;
  for (bool& out : GameLock()->outOfBattle) out = false;  // each input is a match of its own
  Seat(0, kLocal, "me");
  Seat(1, kAlice, "alice");
  Seat(2, kBob, "bob");

  while (!in.empty()) {
    const uint8_t kind = in.Byte();
    const DPID from = kSenders[in.Byte() % std::size(kSenders)];
    const std::vector<uint8_t> block = in.Short();
    const void* bytes = block.empty() ? nullptr : block.data();
    const auto length = static_cast<uint32_t>(block.size());
    if ((kind & 1) == 0) {
      HandleGameMessage(session, bytes, length, from, kLocal);
    } else {
      HandleSystemMessage(session, bytes, length, DPID_SYSMSG, kLocal);
    }
    CheckState();
  }
  session.directPlay = nullptr;
  GameLock()->InitGameState();
  return 0;
}
