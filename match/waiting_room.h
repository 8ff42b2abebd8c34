// The picture of the entry scene: the chosen map as background, the session name, one row per
// occupied slot (icon and name, "OK:" once entered, and for every other player how its link
// runs and its round trip), the phase banner and the banner that tells the local player what
// comes next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/state.h"
#include "dxctrl/surfaces.h"
#include "platform/session/directplay.h"

namespace sorumedo {

// Draws one whole waiting-room picture from the shared state and presents it.
void DrawWaitingRoom(DisplayDevices& display, const Match& match, bool host);

// The link column of a row, in the game's words: "直接" (to the other's own address),
// "ポート開放" (to a port its router opened), "ホールパンチ" (through its router, both sending at
// once), "中継" (through the host), then the round trip ("直接 12 ms"). Only the round trip
// where the way is not known; "接続中" while no link is up; empty for the local player.
std::string WaitingRoomLinkText(const PlayerLink& link);

// How often the waiting room asks the session about the links again.
constexpr uint32_t kWaitingRoomLinkRefreshMs = 1000;
// Asks the session how each player's link runs (into Match::waitingRoomLinks) when the last
// look is kWaitingRoomLinkRefreshMs old, or at once when a slot's player changed since.
void RefreshWaitingRoomLinks(Match& match, IDirectPlay4A* session, uint32_t now);

// The session name shown at the top (Match::waitingRoomSessionName): at most kSessionNameBytes,
// cut at a whole character. Start-up sets it once the session is created or joined; a null text
// clears it.
void SetWaitingRoomSessionName(Match& match, const char* name);
const char* WaitingRoomSessionName(const Match& match);

}  // namespace sorumedo
