// The 15 built-in battle maps: their tile bytes, their start positions, and loading a map
// into MapGrid. The maps are written as text grids (base/map_data.cpp, one character per
// tile code) and turned into byte tables at compile time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/state.h"

namespace sorumedo {

constexpr int kMapCount = 15;
constexpr int kStartPositionCount = 8;
constexpr int kTileCodeCount = 20;  // codes 0..19

// Tile codes of the maps.
enum : uint8_t {
  kTileGrass = 0,
  kTileTree = 1,
  kTileBurntTree = 2,
  kTileStump = 3,
  kTileBoulder = 4,
  kTileRocky = 5,
  kTileShallowWater = 6,
  kTileThicket = 7,
  kTileHut = 8,
  kTileBurntHut = 9,
  kTilePathNorthSouth = 10,
  kTilePathWestEast = 11,
  kTileDirt = 12,
  kTileBridgeWestEast = 13,
  kTileBridgeNorthSouth = 14,
  kTileDeepWater = 15,
  kTileRippledWater = 16,
  kTileCrackedIce = 17,
  kTileBrick = 18,
  kTileStone = 19,
};

// What a shot does to a tile it reaches: flies on, stops and explodes, or destroys the tile
// (it becomes its destroyedInto tile) and explodes.
enum class ShotEffect { kPass, kStop, kDestroy };

// Everything the game knows of one tile code: the character that stands for it in a map's text
// grid, whether players pass it, what shots do to it and what a destroyed one becomes.
struct TileKind {
  char mapChar;
  bool passesPlayers;
  ShotEffect shot;
  uint8_t destroyedInto;  // for ShotEffect::kDestroy; the code itself otherwise
  std::string_view name;
};

// The tile table, indexed by tile code. Movement, shots, the map text and the map tools all
// read it; codes outside it pass players and shots.
inline constexpr std::array<TileKind, kTileCodeCount> kTileTable = {{
    {'.', true, ShotEffect::kPass, kTileGrass, "grass"},
    {'T', false, ShotEffect::kDestroy, kTileBurntTree, "tree"},
    {'t', true, ShotEffect::kPass, kTileBurntTree, "burnt tree"},
    {'O', false, ShotEffect::kStop, kTileStump, "stump"},
    {'B', false, ShotEffect::kStop, kTileBoulder, "boulder"},
    {'R', false, ShotEffect::kStop, kTileRocky, "rocky ground"},
    {'w', false, ShotEffect::kPass, kTileShallowWater, "shallow water"},
    {'*', true, ShotEffect::kPass, kTileThicket, "thicket"},
    {'H', false, ShotEffect::kDestroy, kTileBurntHut, "hut"},
    {'h', true, ShotEffect::kPass, kTileBurntHut, "burnt hut"},
    {'|', true, ShotEffect::kPass, kTilePathNorthSouth, "dirt path, north-south"},
    {'-', true, ShotEffect::kPass, kTilePathWestEast, "dirt path, west-east"},
    {':', true, ShotEffect::kPass, kTileDirt, "dirt ground"},
    {'=', true, ShotEffect::kPass, kTileBridgeWestEast, "bridge, crossed west-east"},
    {'#', true, ShotEffect::kPass, kTileBridgeNorthSouth, "bridge, crossed north-south"},
    {'W', false, ShotEffect::kPass, kTileDeepWater, "deep water"},
    {'~', false, ShotEffect::kPass, kTileRippledWater, "rippled water"},
    {'%', false, ShotEffect::kPass, kTileCrackedIce, "cracked ice"},
    {'+', true, ShotEffect::kPass, kTileBrick, "brick paving"},
    {'X', false, ShotEffect::kStop, kTileStone, "stone block"},
}};

// The entry of a tile code; nullptr for a code outside the table.
constexpr const TileKind* TileKindOf(uint32_t code) {
  return code < static_cast<uint32_t>(kTileCodeCount) ? &kTileTable[code] : nullptr;
}

// Whether players may enter a tile (a code outside the table: yes).
constexpr bool TilePassesPlayers(uint32_t code) {
  const TileKind* kind = TileKindOf(code);
  return kind == nullptr || kind->passesPlayers;
}

// Tile code of a grid character, or -1 when the character stands for no tile.
constexpr int TileCodeFromChar(char ch) {
  // A switch rather than a search keeps the compile-time parse of all maps cheap.
  switch (ch) {
    case '.':
      return kTileGrass;
    case 'T':
      return kTileTree;
    case 't':
      return kTileBurntTree;
    case 'O':
      return kTileStump;
    case 'B':
      return kTileBoulder;
    case 'R':
      return kTileRocky;
    case 'w':
      return kTileShallowWater;
    case '*':
      return kTileThicket;
    case 'H':
      return kTileHut;
    case 'h':
      return kTileBurntHut;
    case '|':
      return kTilePathNorthSouth;
    case '-':
      return kTilePathWestEast;
    case ':':
      return kTileDirt;
    case '=':
      return kTileBridgeWestEast;
    case '#':
      return kTileBridgeNorthSouth;
    case 'W':
      return kTileDeepWater;
    case '~':
      return kTileRippledWater;
    case '%':
      return kTileCrackedIce;
    case '+':
      return kTileBrick;
    case 'X':
      return kTileStone;
    default:
      return -1;
  }
}
static_assert([] {
  for (int code = 0; code < kTileCodeCount; ++code) {
    if (TileCodeFromChar(kTileTable[code].mapChar) != code) return false;
  }
  return true;
}());

// Grid character of a tile code; '?' for a code that no map uses.
constexpr char TileCharFromCode(uint32_t code) {
  const TileKind* kind = TileKindOf(code);
  return kind != nullptr ? kind->mapChar : '?';
}

struct StartPosition {
  uint8_t column;
  uint8_t row;
};

// A map as text: 32 rows from the top, 32 characters each (column 0 first).
using MapText = std::array<std::string_view, kMapRows>;
// A map as bytes: tile code at (column, row) is entry row * 32 + column.
using MapTiles = std::array<uint8_t, kMapCells>;
// The 8 start positions of a map (16 bytes), positions 0..7 in order.
using StartPositionRecord = std::array<StartPosition, kStartPositionCount>;
static_assert(sizeof(StartPositionRecord) == 16);
static_assert(sizeof(MapTiles) == 1024);

// Turns a text grid into tile bytes. Returns false (and leaves *out partly written) when a
// row is not 32 characters long or holds a character that stands for no tile.
constexpr bool ParseMapText(const MapText& text, MapTiles* out) {
  for (int row = 0; row < kMapRows; ++row) {
    if (text[row].size() != static_cast<size_t>(kMapColumns)) return false;
    for (int column = 0; column < kMapColumns; ++column) {
      const int code = TileCodeFromChar(text[row][column]);
      if (code < 0) return false;
      (*out)[row * kMapColumns + column] = static_cast<uint8_t>(code);
    }
  }
  return true;
}

// True when the text grid is a well-formed map (see ParseMapText).
constexpr bool MapTextWellFormed(const MapText& text) {
  MapTiles scratch{};
  return ParseMapText(text, &scratch);
}

// The maps as written in the source, their tile bytes and their start positions, indexed
// by map number.
extern const std::array<MapText, kMapCount> MapTextTable;
extern const std::array<MapTiles, kMapCount> MapTable;
extern const std::array<StartPositionRecord, kMapCount> StartPositionTable;

// True for the map numbers 0..14.
constexpr bool IsValidMapNo(int32_t number) { return number >= 0 && number < kMapCount; }

// Map lookup: the 1024 tile bytes of map `number`. A number outside 0..14 gives map 0, so
// a bad number from the network can never read outside the table.
const MapTiles& MapTilesOf(int32_t number);

// Start-position lookup: the 8 (column, row) pairs of map `number`; map 0's for a number
// outside 0..14.
const StartPositionRecord& StartPositionsOf(int32_t number);

// Fills the battle's MapGrid with map `number`, each byte widened to 32 bits; this also restores
// every tree and hut destroyed in an earlier battle. Returns 1 on success. Returns 0 when the
// number is outside 0..14 (map 0 is loaded instead, so the battle still has a map) or when
// MapGrid has not been allocated (nothing is written).
uint32_t LoadMap(Battle& battle, int32_t number);

}  // namespace sorumedo
