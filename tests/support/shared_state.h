// One way back to a clean game for test fixtures: the match, the game's shell's own state (its
// settings records and session), the devices, as they stood when the program started.
#pragma once

namespace sorumedo {
struct Session;
}

namespace sorumedo::testing {

// The game's session, the one the game's shell holds (TheGameHooks().session()): the one that
// start-up, the scenes, the battle and the window procedure use, as at run time.
Session& GameSession();

// Frees what the match owns (the slots' names, the map grid, the chat line) and has every owner
// of the program's state put itself back: the match (Match::Reset, under GameLock()), the shell
// (GameHooks::Reset: the settings and the loop's last scene), the session (Session::Reset) and
// the devices (Devices::Reset). Device objects and the session are released by the fixture that
// made them, before this call: here their pointers are only cleared. Hooks, observers and
// stand-ins are each fixture's to put back.
void ResetSharedState();

}  // namespace sorumedo::testing
