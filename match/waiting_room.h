// The picture of the entry scene: the chosen map as background, the session name, one row per
// occupied slot (icon and name, "OK:" once entered), the phase banner and the banner that tells
// the local player what comes next.
#pragma once

#include <cstddef>

#include "base/state.h"
#include "dxctrl/surfaces.h"

namespace sorumedo {

// Draws one whole waiting-room picture from the shared state and presents it.
void DrawWaitingRoom(DisplayDevices& display, const Match& match, bool host);

// The session name shown at the top (Match::waitingRoomSessionName): at most kSessionNameBytes,
// cut at a whole character. Start-up sets it once the session is created or joined; a null text
// clears it.
void SetWaitingRoomSessionName(Match& match, const char* name);
const char* WaitingRoomSessionName(const Match& match);

}  // namespace sorumedo
