/*
 * Checks how a player walks over the tile grid and how world positions become screen positions. A
 * move probes two points on the body's leading side: if both lie on passable tiles inside the map
 * the record shifts by 2 pixels, otherwise it stays put. A move can thus overshoot the world's
 * edge by a step; ClampAndView then brings slot 0 back into 0..992 on each axis, derives the view
 * corner from it and places every slot relative to that corner. The movement tests pass their own
 * record to the moves, while the view tests write to the shared PlayerTable.
 */
#include "game/movement.h"

#include <gtest/gtest.h>

#include "battle_fixture.h"

namespace sorumedo::testing {
namespace {

TEST(IsPassable, FollowsTheTileTable) {
  const bool expected[] = {true, false, true, false, false, false, false, true,  false, true,
                           true, true,  true, true,  true,  false, false, false, true,  false};
  for (uint32_t code = 0; code < 20; ++code) {
    EXPECT_EQ(IsPassable(code), expected[code]) << "code " << code;
  }
  // Codes past the table's 20 entries count as passable, so the range has to be checked before the
  // code is used as an index.
  for (uint32_t code : {20u, 21u, 99u, 0xFFFFFFFFu}) EXPECT_TRUE(IsPassable(code)) << code;
}

using MovementTest = BattleTest;

// One straight walk towards a single wall. Start and halt differ by a multiple of the 2-pixel
// step, as in 100 to 134, which takes 17 moves.
struct WalkCase {
  const char* name;
  void (*move)(const Match&, PlayerRecord&);
  int32_t startX, startY;
  int wallColumn, wallRow;  // one blocking tile
  int32_t haltX, haltY;     // where repeated moves stop
};

// A wall in column 5 is first probed from x = 134: (134 + 26) / 32 = 5. The body's picture
// then overlaps the wall by 6 pixels; the walking square does not.
const WalkCase kWalkCases[] = {
    {"right to column 5", &MoveRight, 100, 100, 5, 3, 134, 100},
    {"left to column 3", &MoveLeft, 200, 100, 3, 3, 120, 100},
    {"down to row 5", &MoveDown, 100, 100, 3, 5, 100, 134},
    {"up to row 3", &MoveUp, 100, 200, 3, 3, 100, 120},
};

TEST_F(MovementTest, WalksUpToAWallAndStops) {
  for (const WalkCase& c : kWalkCases) {
    SCOPED_TRACE(c.name);
    // The cases share one grid, so the wall of the previous case has to be wiped first.
    std::memset(GameLock()->battle.MapGrid, 0, kMapCells * sizeof(uint32_t));
    SetTile(c.wallColumn, c.wallRow, 1);
    PlayerRecord p{};
    p.x = c.startX;
    p.y = c.startY;
    // The longest walk, 200 down to 120, needs 40 moves; the remaining calls push against the wall
    // and must change nothing.
    for (int i = 0; i < 100; ++i) c.move(*GameLock(), p);
    EXPECT_EQ(p.x, c.haltX);
    EXPECT_EQ(p.y, c.haltY);
    // Nothing else of the record changes.
    EXPECT_EQ(p.facing, 0);
    // Screen positions come from ClampAndView, not from the moves.
    EXPECT_EQ(p.screenX, 0);
  }
}

TEST_F(MovementTest, EitherProbePointBlocks) {
  // Body rows 8..24 from y = 80 lie in tile rows (88 / 32) = 2 and (104 / 32) = 3.
  for (int row : {2, 3}) {
    std::memset(GameLock()->battle.MapGrid, 0, kMapCells * sizeof(uint32_t));
    SetTile(5, row, 3);
    PlayerRecord p{};
    p.x = 134;
    p.y = 80;
    MoveRight(*GameLock(), p);
    EXPECT_EQ(p.x, 134) << "wall in row " << row;
  }
  // A wall just beyond the probes (row 4) does not block.
  std::memset(GameLock()->battle.MapGrid, 0, kMapCells * sizeof(uint32_t));
  // Row 4 starts at y = 128, below the lower probe at 104, so the step to 136 goes through.
  SetTile(5, 4, 3);
  PlayerRecord p{};
  p.x = 134;
  p.y = 80;
  MoveRight(*GameLock(), p);
  EXPECT_EQ(p.x, 136);
}

TEST_F(MovementTest, WaterStopsPlayersAndTreesDoUntilBroken) {
  for (uint32_t code : {6u, 15u, 16u, 17u, 1u, 8u}) {
    // At y = 100 both probes, 108 and 124, fall in row 3, so this one tile decides the move. Each
    // code overwrites the last, which makes a wipe of the grid unnecessary.
    SetTile(5, 3, code);
    PlayerRecord p{};
    p.x = 134;
    p.y = 100;
    MoveRight(*GameLock(), p);
    EXPECT_EQ(p.x, 134) << "code " << code;
  }
  for (uint32_t code : {2u, 7u, 9u, 18u}) {  // stump, thicket, burnt hut, ...
    SetTile(5, 3, code);
    PlayerRecord p{};
    p.x = 134;
    p.y = 100;
    MoveRight(*GameLock(), p);
    EXPECT_EQ(p.x, 136) << "code " << code;
  }
}

TEST_F(MovementTest, AStartInsideAWallCannotMove) {
  // Tile (10, 10) covers 320..351 on both axes. The probes start from the current position, so all
  // of them lie inside the wall and even a step that leads out is refused.
  SetTile(10, 10, 1);
  PlayerRecord p{};
  p.x = 320;
  p.y = 320;
  MoveRight(*GameLock(), p);
  MoveLeft(*GameLock(), p);
  MoveUp(*GameLock(), p);
  MoveDown(*GameLock(), p);
  EXPECT_EQ(p.x, 320);
  EXPECT_EQ(p.y, 320);
}

struct EdgeCase {
  const char* name;
  void (*move)(const Match&, PlayerRecord&);
  int32_t x, y;
  int32_t afterX, afterY;
};

// The high side stops by column: (992 + 26) / 32 = 31 is on the map, (1000 + 26) / 32 = 32 is not,
// and off the map counts as blocked.
const EdgeCase kEdgeCases[] = {
    // At 992 the leading column is still 31, so the move happens; the clamp undoes it.
    {"right from 992", &MoveRight, 992, 500, 994, 500},
    {"right from 1000 (column 32)", &MoveRight, 1000, 500, 1000, 500},
    {"left from 0", &MoveLeft, 0, 500, -2, 500},
    {"left from -38 (column -1)", &MoveLeft, -38, 500, -38, 500},
    {"down from 992", &MoveDown, 500, 992, 500, 994},
    {"down from 1000", &MoveDown, 500, 1000, 500, 1000},
    {"up from 0", &MoveUp, 500, 0, 500, -2},
    {"up from -38", &MoveUp, 500, -38, 500, -38},
};

TEST_F(MovementTest, WorldEdges) {
  for (const EdgeCase& c : kEdgeCases) {
    PlayerRecord p{};
    p.x = c.x;
    p.y = c.y;
    c.move(*GameLock(), p);
    EXPECT_EQ(p.x, c.afterX) << c.name;
    EXPECT_EQ(p.y, c.afterY) << c.name;
  }
}

TEST_F(MovementTest, ABadRecordFarOffTheMapDoesNotMoveOrReadOutsideTheGrid) {
  PlayerRecord p{};
  // Here x is well inside the map, so only the probed rows, from (4000 + 8) / 32 = 125 on, can
  // stop the sideways moves.
  p.x = 500;
  p.y = 4000;  // rows far below the map
  MoveRight(*GameLock(), p);
  MoveLeft(*GameLock(), p);
  EXPECT_EQ(p.x, 500);
  // The same with the axes swapped: y is valid and the probed columns are negative.
  p.x = -500;
  p.y = 500;
  MoveUp(*GameLock(), p);
  MoveDown(*GameLock(), p);
  EXPECT_EQ(p.y, 500);
}

struct ViewCase {
  int32_t world;
  int32_t clamped;
  int32_t screenX;  // when used as x
  int32_t screenY;  // when used as y
};

// The view keeps the player at (320, 224) until its corner reaches 0 or its maximum of (384, 544).
// For 705 the corner stays at 384, giving screen x 321; for 769 it stays at 544, giving screen y
// 225. The world value is clamped first, so 5000 gives the same screen position as 992.
const ViewCase kViewCases[] = {
    {-5, 0, 0, 0},        {0, 0, 0, 0},         {223, 223, 223, 223},  {224, 224, 224, 224},
    {319, 319, 319, 224}, {320, 320, 320, 224}, {703, 703, 320, 224},  {704, 704, 320, 224},
    {705, 705, 321, 224}, {767, 767, 383, 224}, {768, 768, 384, 224},  {769, 769, 385, 225},
    {992, 992, 608, 448}, {994, 992, 608, 448}, {5000, 992, 608, 448},
};

// The other axis stays at 500 throughout, so each axis is checked on its own.
TEST_F(MovementTest, ClampAndViewOnEachAxis) {
  for (const ViewCase& c : kViewCases) {
    GameLock()->PlayerTable[0].x = c.world;
    GameLock()->PlayerTable[0].y = 500;
    ClampAndView(*GameLock());
    EXPECT_EQ(GameLock()->PlayerTable[0].x, c.clamped) << "x " << c.world;
    EXPECT_EQ(GameLock()->PlayerTable[0].screenX, c.screenX) << "x " << c.world;

    GameLock()->PlayerTable[0].x = 500;
    GameLock()->PlayerTable[0].y = c.world;
    ClampAndView(*GameLock());
    EXPECT_EQ(GameLock()->PlayerTable[0].y, c.clamped) << "y " << c.world;
    EXPECT_EQ(GameLock()->PlayerTable[0].screenY, c.screenY) << "y " << c.world;
  }
}

TEST_F(MovementTest, EveryOtherSlotFollowsTheLocalView) {
  // The corner would be (900 - 320, 900 - 224) = (580, 676), but is held at its maximum.
  GameLock()->PlayerTable[0].x = 900;  // view corner (384, 544): local at screen (516, 356)
  GameLock()->PlayerTable[0].y = 900;
  for (int slot = 1; slot < kSlotCount; ++slot) {
    GameLock()->PlayerTable[slot] = PlayerRecord{};
    GameLock()->PlayerTable[slot].state = slot % 3;  // whatever the state
    GameLock()->PlayerTable[slot].x = 100 * slot;
    GameLock()->PlayerTable[slot].y = 4000 - 50 * slot;  // remote positions are never clamped
  }
  ClampAndView(*GameLock());
  EXPECT_EQ(GameLock()->PlayerTable[0].screenX, 516);
  EXPECT_EQ(GameLock()->PlayerTable[0].screenY, 356);
  for (int slot = 1; slot < kSlotCount; ++slot) {
    // Slots 1 to 3 get a negative screen x, such as 100 - 384 = -284: positions outside the view
    // are kept as they are.
    EXPECT_EQ(GameLock()->PlayerTable[slot].screenX, 100 * slot - 384) << slot;
    EXPECT_EQ(GameLock()->PlayerTable[slot].screenY, 4000 - 50 * slot - 544) << slot;
    EXPECT_EQ(GameLock()->PlayerTable[slot].y, 4000 - 50 * slot) << slot;
  }
}

}  // namespace
}  // namespace sorumedo::testing
