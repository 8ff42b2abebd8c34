// Scene calls until the match scenes and the battle start display land: each does nothing.
#include "match/scenes.h"
#include "render/battle_start.h"

namespace sorumedo {

void EntryScene() {}
void NetWait() {}
void ResultsScene() {}
void DisplayMake() {}

}  // namespace sorumedo
