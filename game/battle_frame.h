// The battle scene: each call runs the fixed 16.666666667 ms steps that the clock owes and then
// draws one picture; each step steers the local player, fires, sends its position now and
// then, and advances every shot, hit, animation and timer.
#pragma once

#include <cstdint>
#include <functional>

#include "base/game_shell.h"
#include "base/state.h"
#include "dxctrl/input.h"
#include "dxctrl/surfaces.h"

namespace sorumedo {

class Devices;

// One call of scene 41 on the match the dispatcher holds: samples the devices' input once
// (SampleStepInput, the joystick with settings.UseJoyStick) and runs the call with that.
void BattleFrame(Match& match, Devices& devices, AppSettingsRecord& settings);

// Runs every owed step against settings.stepClock with the call's input, draws once on display
// if any ran (nothing while an inactive full-screen window: settings.inactive, ScreenMode); the
// installed shell sees each drawing call just before it is made (GameShell::BattleDrawn).
void BattleFrame(Match& match, AppSettingsRecord& settings, DisplayDevices& display,
                 const StepInput& input);

// One fixed step of the battle world with the call's input: what was pressed and what the
// joystick says.
void BattleStep(Match& match, const StepInput& input);

// Milliseconds that the clock owes to stepClock: timeGetTime() - stepClock, read across the
// wrap of the 32-bit millisecond counter (every 49.7 days) so that a battle never freezes then.
// The caller holds GameLock(), under which stepClock (AppSettings.stepClock) is kept.
double StepClockDebt(double stepClock);
// Moves stepClock on by one stepLength, keeping it on the 32-bit counter's scale.
void AdvanceStepClock(double& stepClock);
// Runs step once for every stepLength the clock owes (none given: the clock only catches up),
// moving stepClock on after each; false when not one step was owed.
bool RunOwedSteps(double& stepClock, const std::function<void()>& step);

}  // namespace sorumedo
