// One way back to a clean game for test fixtures: every shared global of the game, its settings
// record, the match, the devices and the session, as it stood when the program started.
#pragma once

namespace sorumedo {
struct Session;
}

namespace sorumedo::testing {

// The game's session, the one the game's shell holds (TheGameHooks().session()): the one that
// start-up, the scenes, the battle and the window procedure use, as at run time.
Session& GameSession();

// Notes every shared global's start value. The test entry point calls it before the first
// test; ResetSharedState calls it too, so that the first call wins either way.
void NoteStartValues();

// Frees what the game state owns (the slots' names, the map grid, the chat line), then puts
// every shared global back to its start value, under GameLock(). Device objects and the session
// are released by the fixture that made them, before this call: here their pointers are only
// cleared. Hooks and observers are not globals of this list; each fixture puts back its own.
void ResetSharedState();

}  // namespace sorumedo::testing
