// The battle start display (scene 80): loads the agreed map, draws the first battle picture
// between two palette fades and hands over to the battle.
#pragma once

namespace sorumedo {

void DisplayMake();

}  // namespace sorumedo
