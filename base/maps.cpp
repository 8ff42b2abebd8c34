// Map and start-position lookups, and loading a map into MapGrid.
#include "base/maps.h"

namespace sorumedo {

const MapTiles& MapTilesOf(int32_t number) { return MapTable[IsValidMapNo(number) ? number : 0]; }

const StartPositionRecord& StartPositionsOf(int32_t number) {
  return StartPositionTable[IsValidMapNo(number) ? number : 0];
}

uint32_t LoadMap(Battle& battle, int32_t number) {
  if (battle.MapGrid == nullptr) return 0;
  const MapTiles& tiles = MapTilesOf(number);
  for (int i = 0; i < kMapCells; ++i) battle.MapGrid[i] = tiles[i];
  return IsValidMapNo(number) ? 1 : 0;
}

}  // namespace sorumedo
