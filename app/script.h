// The input script, SORUMEDO_SCRIPT=<file>: keys pressed through the same path as the keyboard,
// waits, and dialog commands (docs/testing.md describes its commands).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/state.h"

namespace sorumedo {

// One instruction of an input script.
struct ScriptStep {
  enum class Kind {
    kSleep,     // wait a number of milliseconds
    kWaitChat,  // wait for a chat line that contains text
    kWaitBox,   // wait for a message box whose caption or text contains text
    kWaitVar,   // wait until a value compares true
    kPress,     // key down, then up after a number of milliseconds
    kHold,      // key down
    kRelease,   // key up
    kWalk,      // hold a direction until the local player moved a number of pixels
    kNote,      // a "note" line in the trace
    kTimeout,   // the longest any later wait may take
    kDialog,    // act on the topmost dialog (op: click select choose absent shows key text ok
                // cancel page wait)
  };
  Kind kind;
  int line = 0;        // line number in the script
  std::string text;    // chat text, note text, variable name, player name
  std::string player;  // kWaitVar: whose value ("" the local player)
  std::string op;      // kWaitVar: == != < <= > >=
  int64_t value = 0;   // milliseconds, pixels, the compared number, or a dialog's control id
  int64_t index = 0;   // kDialog select / page: the entry or page
  uint32_t dik = 0;    // key
  int direction = -1;  // kWalk: 0 up, 1 right, 2 down, 3 left
};

// Parses a script. On a bad line returns false with error "line N: why".
bool ParseScript(const std::string& text, std::vector<ScriptStep>* steps, std::string* error);

// Looks a key name up: a DirectInput key name (ESCAPE, F12, SPACE, Z, NUMPAD4 ...), ESC, or one
// of the configured game keys left, right, up, down, lock, shot (looked up when used). False
// when the name is unknown. *configSlot is the DIKeyConfig slot or -1.
bool LookUpKey(const std::string& name, uint32_t* dik, int* configSlot);

// Reads a value the script may wait for, under GameLock(): scene, host, players, map, phase, and
// of a player (the local one, or the one whose name is given): x, y, life, state, facing, shot,
// entered, character. False for an unknown name or player.
bool ReadScriptValue(const Match& match, const std::string& player, const std::string& name,
                     int64_t* value);

// Loads the script of SORUMEDO_SCRIPT (if set). False, with error, when it cannot be read or
// parsed.
bool LoadScriptFromEnvironment(std::string* error);
// Runs the script as far as it can go now: main thread, before each scene call. Key events go
// to the window (its key messages) and to the keyboard device.
void ScriptTick(WindowHandle window);
// How long the script can do without a tick: the rest of a sleep or a key press, a short
// while for a step that waits for the game to change, -1 when no script runs.
int32_t ScriptWaitMs();
// The same while a modal dialog runs (from the dialogs' automation hook, which StartAutomation
// installs when there is a script): dialog commands and waits go on, key commands wait for the
// game window.
void ScriptDialogTick();
// True when a wait ran past its time-out (the program then quits with F12 and exit code 3).
bool ScriptFailed();
// True when the script has run to its end (or there is none).
bool ScriptDone();
// Forgets the script (tests).
void ResetScript();
// Starts a script given as text (tests). False with error when it does not parse.
bool StartScript(const std::string& text, std::string* error);

// A decimal number (an optional "-" and digits) within low..high.
bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t* out);

}  // namespace sorumedo
