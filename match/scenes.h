// The match scenes that the dispatcher runs, one call at a time: the entry scene (70), the
// host's wait for every StartSync (7) and the results (50).
#pragma once

namespace sorumedo {

void EntryScene();
void NetWait();
void ResultsScene();

}  // namespace sorumedo
