// Checks the 15 built-in maps against the tile counts and start positions the game is
// built around, that every start can walk to every other, and loading into MapGrid.
#include "base/maps.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "base/state.h"

namespace sorumedo {
namespace {

// Number of tiles of each code 0..19, per map.
// clang-format off
constexpr int kExpectedCounts[kMapCount][kTileCodeCount] = {
    {394, 209, 0, 0, 48, 230, 0, 81, 0, 0, 0, 0, 0, 2, 0, 51, 0, 5, 0, 4},
    {309, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 14, 0, 156, 188, 346, 0, 0},
    {793, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 231},
    {276, 36, 0, 2, 0, 158, 12, 221, 86, 0, 24, 23, 2, 7, 7, 0, 169, 0, 0, 1},
    {431, 7, 0, 110, 0, 0, 0, 32, 74, 0, 0, 0, 0, 17, 7, 346, 0, 0, 0, 0},
    {384, 29, 74, 8, 54, 61, 0, 52, 23, 52, 10, 9, 2, 5, 0, 261, 0, 0, 0, 0},
    {558, 34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 432},
    {548, 159, 0, 2, 0, 0, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 299},
    {240, 73, 11, 28, 8, 8, 0, 89, 128, 8, 19, 29, 10, 10, 6, 18, 76, 191, 0, 72},
    {612, 177, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 231},
    {494, 400, 0, 0, 0, 0, 0, 0, 88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42},
    {867, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 157},
    {752, 0, 0, 0, 0, 0, 0, 0, 20, 0, 4, 4, 0, 0, 0, 0, 0, 116, 0, 128},
    {347, 0, 0, 144, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 42, 134, 236, 111},
    {142, 23, 91, 110, 28, 80, 0, 0, 139, 6, 28, 36, 187, 5, 3, 32, 16, 55, 43, 0}
};

// Start positions 0..7 of each map as (column, row).
constexpr int kExpectedStarts[kMapCount][kStartPositionCount][2] = {
    {{10, 0}, {18, 15}, {23, 2}, {12, 25}, {29, 26}, {2, 22}, {28, 12}, {15, 4}},
    {{14, 17}, {18, 13}, {12, 11}, {19, 20}, {21, 14}, {13, 20}, {11, 16}, {9, 9}},
    {{17, 1}, {17, 29}, {9, 28}, {9, 1}, {26, 1}, {2, 28}, {27, 29}, {2, 1}},
    {{12, 18}, {31, 2}, {27, 25}, {1, 31}, {20, 31}, {19, 21}, {31, 15}, {0, 6}},
    {{13, 14}, {15, 2}, {29, 26}, {3, 26}, {0, 16}, {26, 2}, {9, 31}, {21, 21}},
    {{29, 25}, {3, 1}, {4, 28}, {28, 19}, {29, 25}, {1, 11}, {13, 7}, {6, 23}},
    {{21, 0}, {28, 21}, {4, 3}, {8, 20}, {18, 5}, {10, 8}, {12, 30}, {26, 30}},
    {{10, 0}, {21, 18}, {8, 21}, {2, 30}, {7, 7}, {24, 8}, {19, 27}, {5, 20}},
    {{23, 31}, {16, 23}, {30, 14}, {12, 8}, {1, 16}, {25, 1}, {18, 17}, {1, 2}},
    {{14, 7}, {20, 7}, {25, 12}, {24, 18}, {19, 21}, {15, 21}, {10, 18}, {10, 10}},
    {{22, 16}, {8, 16}, {15, 14}, {2, 26}, {26, 25}, {30, 10}, {8, 9}, {1, 5}},
    {{27, 9}, {29, 0}, {30, 30}, {3, 16}, {10, 23}, {18, 8}, {11, 14}, {1, 1}},
    {{10, 3}, {22, 2}, {4, 9}, {27, 10}, {5, 22}, {10, 27}, {27, 21}, {22, 26}},
    {{19, 8}, {8, 8}, {26, 8}, {5, 13}, {12, 13}, {21, 13}, {14, 8}, {27, 13}},
    {{23, 6}, {21, 19}, {14, 6}, {4, 1}, {5, 22}, {15, 27}, {27, 12}, {7, 15}}
};

// Map 9 exactly as it is drawn in the design.
const char* const kMap9Drawing[kMapRows] = {
    "XTXTXTXTXTXTXTXTXTXTXTXTXTXTXTXT",
    "TT............................TT",
    "TX.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X",
    "T..............................T",
    "X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.XT",
    "T..............................T",
    "TX.X.X.XTXTXTXTXTXTXTXTXTXTX.X.X",
    "T.......TT....T..T.......TT....T",
    "X.X.X.X.X.XTXTXTXTXTXTXTX.X.X.XT",
    "T.......T..T...........T..T....T",
    "TX.X.X.XTX.X...........X.XTX.X.X",
    "T.......T..T...........T..T....T",
    "X.X.X.X.X.XT..........XTX.X.X.XT",
    "T.......T..T.....O.....T..T....T",
    "TX.X.X.XTXTX....OTO....XTXTX.X.X",
    "T.......T..T.....O.....T..T....T",
    "X.X.X.X.X.XT..........XTX.X.X.XT",
    "T.......T..T...........T..T....T",
    "TX.X.X.XTX.X...........X.XTX.X.X",
    "T.......T..T...........T..T....T",
    "X.X.X.X.X.XTXTXTXTXTXTXTX.X.X.XT",
    "T.......TT.......T.......TT....T",
    "TX.X.X.XTXTXTXTXTXTXTXTXTXTX.X.X",
    "T..............................T",
    "X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.XT",
    "T..............................T",
    "TX.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X",
    "T..............................T",
    "X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.XT",
    "T..............................T",
    "TX.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X",
    "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT",
};
// clang-format on

// Start positions that lie inside a tree or a hut on purpose: the player there must shoot
// the tile away before moving.
struct BlockedStart {
  int map;
  int position;
  uint8_t code;
};
// The order does not matter. For example {9, 0} is start 0 of map 9 at column 14, row 7, where the
// drawing above has a T. Moving a start or redrawing its tile means changing this list as well.
constexpr BlockedStart kBlockedStarts[] = {
    {0, 1, kTileTree}, {0, 4, kTileTree}, {6, 4, kTileTree}, {7, 0, kTileTree},
    {7, 1, kTileTree}, {7, 4, kTileTree}, {9, 0, kTileTree}, {4, 0, kTileHut},
};

const BlockedStart* FindBlockedStart(int map, int position) {
  for (const BlockedStart& b : kBlockedStarts) {
    if (b.map == map && b.position == position) return &b;
  }
  // Null means that the start has to lie on a passable tile. Otherwise the result points into the
  // constant table and stays valid.
  return nullptr;
}

// Trees and huts can be shot away, so they do not cut a start off from the others.
bool WalkableOnceCleared(uint8_t code) {
  // The order matters: a code outside the table passes in TilePassesPlayers, so || stops there and
  // kTileTable is not read past its end.
  return TilePassesPlayers(code) || kTileTable[code].shot == ShotEffect::kDestroy;
}

// Tiles reachable from (column, row) by steps along the four axes.
std::vector<bool> Reachable(const MapTiles& tiles, int column, int row) {
  std::vector<bool> seen(kMapCells, false);
  // Breadth-first search over cell numbers, row * kMapColumns + column: (14, 7) is 7 * 32 + 14 =
  // 238.
  std::deque<int> queue{row * kMapColumns + column};
  // The start is marked without looking at its tile, so the caller decides whether it is a fair
  // place to begin.
  seen[queue.front()] = true;
  while (!queue.empty()) {
    const int at = queue.front();
    queue.pop_front();
    const int c = at % kMapColumns;
    const int r = at / kMapColumns;
    const int next[4][2] = {{c + 1, r}, {c - 1, r}, {c, r + 1}, {c, r - 1}};
    for (const auto& n : next) {
      // Column and row are checked before they become a cell number. From (31, 0) a step right
      // would give 32, which is (0, 1), and the search would wrap round the map's edge.
      if (n[0] < 0 || n[0] >= kMapColumns || n[1] < 0 || n[1] >= kMapRows) continue;
      const int i = n[1] * kMapColumns + n[0];
      if (seen[i] || !WalkableOnceCleared(tiles[i])) continue;
      // Marked when queued, not when taken out, so a cell enters the queue at most once and the
      // loop ends.
      seen[i] = true;
      queue.push_back(i);
    }
  }
  return seen;
}

class EveryMap : public ::testing::TestWithParam<int> {};

TEST_P(EveryMap, HasExactlyTheExpectedNumberOfEachTileCode) {
  const int map = GetParam();
  int counts[kTileCodeCount] = {};
  for (uint8_t code : MapTable[map]) {
    // Has to be an ASSERT: the code is the index into counts on the next line.
    ASSERT_LT(code, kTileCodeCount) << "map " << map << " holds an unknown tile code";
    ++counts[code];
  }
  for (int code = 0; code < kTileCodeCount; ++code) {
    // Each cell is counted once, so a row of expected numbers adds up to the 1024 cells of a map:
    // for map 2, 793 + 231.
    EXPECT_EQ(counts[code], kExpectedCounts[map][code])
        << "map " << map << ", tile code " << code << " ('" << TileCharFromCode(code) << "')";
  }
}

TEST_P(EveryMap, HasExactlyTheExpectedStartPositions) {
  const int map = GetParam();
  const StartPositionRecord& starts = StartPositionsOf(map);
  // Compares addresses: the accessor must hand out the table's own entry, not a copy.
  EXPECT_EQ(&starts, &StartPositionTable[map]);
  for (int k = 0; k < kStartPositionCount; ++k) {
    EXPECT_EQ(starts[k].column, kExpectedStarts[map][k][0]) << "map " << map << " position " << k;
    EXPECT_EQ(starts[k].row, kExpectedStarts[map][k][1]) << "map " << map << " position " << k;
  }
}

TEST_P(EveryMap, StartsLieOnPassableTilesExceptTheChosenTreesAndHuts) {
  const int map = GetParam();
  const MapTiles& tiles = MapTilesOf(map);
  for (int k = 0; k < kStartPositionCount; ++k) {
    const StartPosition s = StartPositionTable[map][k];
    const uint8_t code = tiles[s.row * kMapColumns + s.column];
    // A start in the list must lie on exactly the listed tile, and one that is not must lie on a
    // passable tile, so a change to the map that touches a start needs the list changed with it.
    if (const BlockedStart* blocked = FindBlockedStart(map, k)) {
      EXPECT_EQ(code, blocked->code) << "map " << map << " position " << k;
    } else {
      EXPECT_TRUE(TilePassesPlayers(code))
          << "map " << map << " position " << k << " lies on tile code " << int{code};
    }
  }
}

TEST_P(EveryMap, EveryStartCanReachEveryOther) {
  const int map = GetParam();
  const StartPositionRecord& starts = StartPositionTable[map];
  // Reachability is symmetric on this grid, so one search from position 0 decides it.
  const std::vector<bool> seen = Reachable(MapTable[map], starts[0].column, starts[0].row);
  // Whether a tile can be walked depends on that tile alone, so a path also works backwards. If
  // all the others are reached from position 0, any two of them are joined through it.
  for (int k = 1; k < kStartPositionCount; ++k) {
    EXPECT_TRUE(seen[starts[k].row * kMapColumns + starts[k].column])
        << "map " << map << ": position " << k << " is cut off from position 0";
  }
}

TEST_P(EveryMap, TextGridMatchesTheTileBytes) {
  const int map = GetParam();
  for (int row = 0; row < kMapRows; ++row) {
    // Checked first because the loop below indexes the row up to kMapColumns - 1.
    ASSERT_EQ(MapTextTable[map][row].size(), static_cast<size_t>(kMapColumns));
    for (int column = 0; column < kMapColumns; ++column) {
      // An unknown character gives -1, which no tile byte equals, so it fails here as well.
      EXPECT_EQ(TileCodeFromChar(MapTextTable[map][row][column]),
                MapTable[map][row * kMapColumns + column])
          << "map " << map << " (" << column << ", " << row << ")";
    }
  }
}

TEST_P(EveryMap, LoadsIntoMapGridWidenedTo32Bits) {
  const int map = GetParam();
  ASSERT_TRUE(GameLock()->battle.AllocateMapGrid());
  // Every byte of the filler is non-zero: a cell that LoadMap skipped, or one where it wrote just
  // the low byte, would not compare equal below.
  for (int i = 0; i < kMapCells; ++i) GameLock()->battle.MapGrid[i] = 0xDEADBEEFu;
  EXPECT_EQ(LoadMap(GameLock()->battle, map), 1u);
  for (int i = 0; i < kMapCells; ++i) {
    ASSERT_EQ(GameLock()->battle.MapGrid[i], static_cast<uint32_t>(MapTable[map][i]))
        << "map " << map << " entry " << i;
  }
}

// Range leaves out its end, so the maps run from 0 to 14.
INSTANTIATE_TEST_SUITE_P(Maps, EveryMap, ::testing::Range(0, kMapCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Map" + std::to_string(info.param);
                         });

TEST(Map9, IsIdenticalToItsDrawing) {
  for (int row = 0; row < kMapRows; ++row) {
    EXPECT_EQ(MapTextTable[9][row], kMap9Drawing[row]) << "row " << row;
  }
  // The same drawing read as bytes.
  const MapTiles& tiles = MapTilesOf(9);
  // Columns 0 to 11 of row 13, T.......T..T in the drawing: T is 1 and a dot is 0.
  const uint8_t row13[] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1};
  for (int column = 0; column < 12; ++column) {
    EXPECT_EQ(tiles[13 * kMapColumns + column], row13[column]) << "column " << column;
  }
  EXPECT_EQ(tiles[13 * kMapColumns + 17], kTileStump);
  // The first start is inside a tree at x 448, y 224; the second on grass at x 640, y 224.
  EXPECT_EQ(StartPositionsOf(9)[0].column * kTileSize, 448);
  // A tile is 32 wide and high: column 14 gives 14 * 32 = 448 and row 7 gives 224. The second
  // start, at column 20, gives 640.
  EXPECT_EQ(StartPositionsOf(9)[0].row * kTileSize, 224);
  EXPECT_EQ(tiles[7 * kMapColumns + 14], kTileTree);
  EXPECT_EQ(tiles[7 * kMapColumns + 20], kTileGrass);
}

TEST(LoadMap, RestoresTilesChangedDuringABattle) {
  ASSERT_TRUE(GameLock()->battle.AllocateMapGrid());
  ASSERT_EQ(LoadMap(GameLock()->battle, 9), 1u);
  // Cell 238 is row 7, column 14. The check makes sure that there is a tree to burn, or the last
  // line would prove nothing.
  ASSERT_EQ(GameLock()->battle.MapGrid[238], kTileTree);
  GameLock()->battle.MapGrid[238] = kTileBurntTree;  // a shot destroyed the tree at (14, 7)
  // The shot changed MapGrid and not the map's own table, so loading the map again is enough to
  // bring the tree back.
  ASSERT_EQ(LoadMap(GameLock()->battle, 9), 1u);
  EXPECT_EQ(GameLock()->battle.MapGrid[238], kTileTree);
}

TEST(LoadMap, NumberOutsideTheTableLoadsMap0AndReportsFailure) {
  ASSERT_TRUE(GameLock()->battle.AllocateMapGrid());
  // -1 and 15 are the nearest numbers on either side of the maps 0 to 14; the others lie far out,
  // up to the ends of int32_t.
  for (int32_t bad : {-1, 15, 255, INT32_MIN, INT32_MAX}) {
    // Map 9 goes in first each time; otherwise map 0 left by the pass before would hide a LoadMap
    // that writes nothing.
    ASSERT_EQ(LoadMap(GameLock()->battle, 9), 1u);
    // Here 0 comes with a freshly written grid, unlike the 0 returned when there is no grid.
    EXPECT_EQ(LoadMap(GameLock()->battle, bad), 0u) << bad;
    for (int i = 0; i < kMapCells; ++i)
      ASSERT_EQ(GameLock()->battle.MapGrid[i], MapTable[0][i]) << bad;
    EXPECT_EQ(&MapTilesOf(bad), &MapTable[0]);
    EXPECT_EQ(&StartPositionsOf(bad), &StartPositionTable[0]);
  }
}

TEST(LoadMap, WithoutAMapGridWritesNothing) {
  GameLock()->battle.FreeMapGrid();
  EXPECT_EQ(LoadMap(GameLock()->battle, 3), 0u);
  // The battle state outlives this test, so the grid is put back for the tests that run after it.
  ASSERT_TRUE(GameLock()->battle.AllocateMapGrid());
}

TEST(MapText, TileCharactersRoundTrip) {
  for (int code = 0; code < kTileCodeCount; ++code) {
    EXPECT_EQ(TileCodeFromChar(TileCharFromCode(code)), code);
  }
  // 20 is the first code outside the table. Its '?' is no tile character, so it cannot be read
  // back as a tile.
  EXPECT_EQ(TileCharFromCode(20), '?');
  EXPECT_EQ(TileCodeFromChar('?'), -1);
  EXPECT_EQ(TileCodeFromChar(' '), -1);
  EXPECT_EQ(TileCodeFromChar('\0'), -1);
}

TEST(TileTable, DestroyedTilesOpenTheWayAndEveryCodeHasItsOwnName) {
  std::set<std::string_view> names;
  for (int code = 0; code < kTileCodeCount; ++code) {
    SCOPED_TRACE(code);
    const TileKind& kind = kTileTable[code];
    EXPECT_FALSE(kind.name.empty());
    EXPECT_TRUE(names.insert(kind.name).second) << kind.name << " names two codes";
    if (kind.shot == ShotEffect::kDestroy) {
      // What is left lets players and later shots through, and is not destroyed again.
      const TileKind& left = kTileTable[kind.destroyedInto];
      EXPECT_TRUE(left.passesPlayers) << left.name;
      EXPECT_EQ(left.shot, ShotEffect::kPass) << left.name;
      EXPECT_FALSE(kind.passesPlayers) << "only what stands in the way is shot away";
    } else {
      // A tile that shots do not destroy names itself here, so destroyedInto can be used as an
      // index for it too.
      EXPECT_EQ(kind.destroyedInto, code);
    }
  }
  EXPECT_EQ(kTileTable[kTileTree].destroyedInto, kTileBurntTree);
  EXPECT_EQ(kTileTable[kTileHut].destroyedInto, kTileBurntHut);
  // TileKindOf checks its code and gives null, whereas indexing kTileTable directly does not
  // check.
  EXPECT_EQ(TileKindOf(kTileCodeCount), nullptr);
  EXPECT_TRUE(TilePassesPlayers(kTileCodeCount)) << "a code outside the table passes";
}

TEST(MapText, MalformedGridsAreRejected) {
  const std::string good(kMapColumns, '.');
  struct Case {
    const char* what;
    int row;
    std::string text;
  };
  // One row is broken at a time. The row with Q keeps its length, 20 + 1 + 11 = 32, so it can be
  // refused for the character alone; the short and long rows are one off, 31 and 33.
  const Case cases[] = {
      {"short row", 5, std::string(kMapColumns - 1, '.')},
      {"long row", 31, std::string(kMapColumns + 1, '.')},
      {"empty row", 0, ""},
      {"unknown character", 12, good.substr(0, 20) + "Q" + good.substr(21)},
      {"space", 7, good.substr(0, 31) + " "},
      {"lower-case stone", 30, "x" + good.substr(1)},
  };
  for (const Case& c : cases) {
    MapText text;
    text.fill(good);
    text[c.row] = c.text;
    MapTiles tiles{};
    EXPECT_FALSE(ParseMapText(text, &tiles)) << c.what;
  }
  MapText text;
  text.fill(good);
  MapTiles tiles{};
  // Grass is 0, the same as an empty MapTiles. Filling with 7 first shows that ParseMapText wrote
  // every cell.
  tiles.fill(7);
  EXPECT_TRUE(ParseMapText(text, &tiles));
  for (uint8_t code : tiles) ASSERT_EQ(code, kTileGrass);
}

}  // namespace
}  // namespace sorumedo
