// The entry scene (70): between battles every player chooses a character and enters, anybody may
// change the map, and the host, once entered, gives the start with the space key; on the start
// the host hands every present participant its battle record and start position.
#pragma once

#include <cstdint>

#include "base/state.h"
#include "net/session_context.h"
#include "platform/session/directplay.h"

namespace sorumedo {

// Where the entry scene stands (Match::entryPhase, main thread): it starts afresh on the next
// call, players are choosing, or the start has come and the battle is prepared on the next call.
// Match::startMark is kStartMarkWaiting while waiting for the start, 0 once it is given (the
// host's own, or the received one).
constexpr int32_t kEntryStarting = 0;
constexpr int32_t kEntryChoosing = 1;
constexpr int32_t kEntryStartGiven = 2;

// Stores the map as byte 0 of GroupData; the host writes the group data, anybody else asks the
// host with SelectMap. Failures are reported; always 1.
uint32_t SelectMap(Match& match, const Session& session, int32_t map);

// Stores the character as byte 0 of PlayerData and writes the local player's data.
void SetEntryCharacter(Match& match, const Session& session, uint32_t character);

// EnumPlayers callback: gives each player that has no slot yet the first free slot 0..7, with a
// private copy of its short name; context is the Match. Groups are skipped. Always asks for more.
bool EnumPlayerCallback(DPID id, uint32_t playerType, const PlayerName& name, uint32_t flags,
                        void* context);

// A program that waits for the GameStart (scene 6) of a host that has gone, or of a host that
// has gone back to its waiting room (its IAmHost), goes back to the waiting room too: that start
// will never come. The scene starts afresh there under the host of now, who gives the next
// start. Nothing happens in any other scene.
void BackToTheWaitingRoom(Match& match);

// Makes the next call of the entry scene start it afresh, whatever it was doing (a battle that
// began before the scene could leave, or any other way out of scene 70).
void ResetEntryScene(Match& match);

}  // namespace sorumedo
