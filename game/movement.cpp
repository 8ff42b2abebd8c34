#include "game/movement.h"

#include "base/maps.h"

namespace sorumedo {
namespace {

// Screen position of slot 0 on one axis: the player sits at the view's centre line until the
// view reaches the map's edge, and then moves on the screen instead.
int32_t ViewCoordinate(int32_t world, int32_t centre, int32_t maxView) {
  if (world < centre) return world;
  if (world < centre + maxView) return centre;
  return world - maxView;
}

constexpr int32_t kViewCentreX = 320;
constexpr int32_t kViewCentreY = 224;
constexpr int32_t kMaxViewX = kWorldSize - 640;  // 384
constexpr int32_t kMaxViewY = kWorldSize - 480;  // 544

// Both probe points must lie on passable tiles; the first is looked at first.
bool ProbesPass(const Match& match, int32_t column1, int32_t row1, int32_t column2, int32_t row2) {
  if (match.battle.MapGrid == nullptr) return false;
  if (!IsPassable(match.battle.MapGrid[row1 * kMapColumns + column1])) return false;
  return IsPassable(match.battle.MapGrid[row2 * kMapColumns + column2]);
}

bool InsideMap(int32_t column, int32_t row) {
  return column >= 0 && column < kMapColumns && row >= 0 && row < kMapRows;
}

// The two probes of a move lie on one leading line; the cross-axis coordinates come from the
// player's own position, which the clamp keeps inside the world. A record that is somehow off
// the map on the other axis (a remote position never reaches here, but a record may be bad)
// does not move rather than read outside the grid.
bool CanEnter(const Match& match, int32_t column1, int32_t row1, int32_t column2, int32_t row2) {
  if (!InsideMap(column1, row1) || !InsideMap(column2, row2)) return false;
  return ProbesPass(match, column1, row1, column2, row2);
}

}  // namespace

bool IsPassable(uint32_t tile) { return TilePassesPlayers(tile); }

void MoveRight(const Match& match, PlayerRecord& record) {
  const int32_t column = (record.x + 26) / kTileSize;
  if (column >= kMapColumns) return;
  if (CanEnter(match, column, (record.y + 8) / kTileSize, column, (record.y + 24) / kTileSize)) {
    record.x += kMoveStep;
  }
}

void MoveLeft(const Match& match, PlayerRecord& record) {
  const int32_t column = (record.x + 6) / kTileSize;
  if (column < 0) return;
  if (CanEnter(match, column, (record.y + 8) / kTileSize, column, (record.y + 24) / kTileSize)) {
    record.x -= kMoveStep;
  }
}

void MoveDown(const Match& match, PlayerRecord& record) {
  const int32_t row = (record.y + 26) / kTileSize;
  if (row >= kMapRows) return;
  if (CanEnter(match, (record.x + 8) / kTileSize, row, (record.x + 24) / kTileSize, row)) {
    record.y += kMoveStep;
  }
}

void MoveUp(const Match& match, PlayerRecord& record) {
  const int32_t row = (record.y + 6) / kTileSize;
  if (row < 0) return;
  if (CanEnter(match, (record.x + 8) / kTileSize, row, (record.x + 24) / kTileSize, row)) {
    record.y -= kMoveStep;
  }
}

void ClampAndView(Match& match) {
  PlayerRecord& local = match.PlayerTable[0];
  if (local.x < 0) local.x = 0;
  if (local.y < 0) local.y = 0;
  if (local.x > kMaxPlayerCoord) local.x = kMaxPlayerCoord;
  if (local.y > kMaxPlayerCoord) local.y = kMaxPlayerCoord;

  local.screenX = ViewCoordinate(local.x, kViewCentreX, kMaxViewX);
  local.screenY = ViewCoordinate(local.y, kViewCentreY, kMaxViewY);

  for (int slot = 1; slot < kSlotCount; ++slot) {
    PlayerRecord& other = match.PlayerTable[slot];
    other.screenX = other.x - local.x + local.screenX;
    other.screenY = other.y - local.y + local.screenY;
  }
}

}  // namespace sorumedo
