// The match scenes that the dispatcher runs, one call at a time: the entry scene (70), the
// host's wait for every StartSync (7) and the results (50).
#pragma once

#include "base/state.h"
#include "dxctrl/devices.h"
#include "net/session_context.h"

namespace sorumedo {

// One call of the entry scene: samples the devices' input (SampleStepInput), runs
// RunEntryScene on it and gives it back (KeepStepInput).
// The settings give the joystick flag and the step clock.
void EntryScene(Devices& devices, AppSettingsRecord& settings, const Session& session);
// The call itself on its input, drawing on and playing through devices; the presses it takes are
// cleared in input.
void RunEntryScene(Match& match, AppSettingsRecord& settings, const Session& session,
                   StepInput& input, Devices& devices);
void NetWait(const Session& session);
void ResultsScene(Devices& devices, AppSettingsRecord& settings);

}  // namespace sorumedo
