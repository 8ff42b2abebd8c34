// Draws shots, explosions, characters and the local player's life gauge.
#pragma once

#include "base/state.h"

namespace sorumedo {

void DrawShots();
void DrawCharacters(const PlayerRecord* table);
void DrawLifeGage();

}  // namespace sorumedo
