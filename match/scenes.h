// The match scenes that the dispatcher runs, one call at a time: the entry scene (70), the
// host's wait for every StartSync (7) and the results (50).
#pragma once

#include "dxctrl/input.h"

namespace sorumedo {

// One call of the entry scene on the devices' input (SampleStepInput, and KeepStepInput after).
void EntryScene();
// The call itself on its input; the presses it takes are cleared in input.
void EntryScene(StepInput& input);
void NetWait();
void ResultsScene();

}  // namespace sorumedo
