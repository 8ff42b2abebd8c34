// The arithmetic behind every copy onto the back surface: where a clipped sprite lands, which
// partial and whole tiles a scrolled map view needs and in what order, which glyph cell a byte
// selects, the life bar and the presentation rectangles of window mode. No surface is touched
// here, so each rule can be checked alone.
#pragma once

#include <cstdint>

namespace sorumedo {

constexpr int32_t kViewWidth = 640;
constexpr int32_t kViewHeight = 480;
constexpr int32_t kViewColumns = kViewWidth / 32;  // 20 whole tiles
constexpr int32_t kViewRows = kViewHeight / 32;    // 15 whole tiles
constexpr int32_t kMaxViewX = 1024 - kViewWidth;   // 384
constexpr int32_t kMaxViewY = 1024 - kViewHeight;  // 544
constexpr int32_t kSpriteSize = 32;
constexpr int32_t kGlyphSize = 16;

// Left, top, right, bottom; right and bottom exclusive.
struct BlitRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  friend bool operator==(const BlitRect&, const BlitRect&) = default;
};

// A 32 x 32 cell of a sheet: column and row counted in cells.
constexpr BlitRect CellRect(int32_t column, int32_t row) {
  return {32 * column, 32 * row, 32 * column + 32, 32 * row + 32};
}

// Cuts a 32 x 32 sprite at screen (x, y) to the screen. Returns false when nothing of it is
// visible; otherwise x, y and cell describe the copy that stays inside the back surface.
bool ClipSprite(int32_t* x, int32_t* y, BlitRect* cell);

// The top-left world corner of the map view, held inside the world.
inline int32_t ClampViewX(int32_t viewX) {
  return viewX < 0 ? 0 : (viewX > kMaxViewX ? kMaxViewX : viewX);
}
inline int32_t ClampViewY(int32_t viewY) {
  return viewY < 0 ? 0 : (viewY > kMaxViewY ? kMaxViewY : viewY);
}

// The sheet's x of tile code t; computed unsigned so that a wild code cannot overflow, and
// lands outside the sheet, where the copy refuses it.
inline int32_t TileLeft(uint32_t t) { return static_cast<int32_t>(t * 32u); }

// Calls copy(x, y, source) for every tile of the 640 x 480 view whose top-left world corner is
// (viewX, viewY) after clamping, source being the part of the tile's cell (in MapChip sheet
// pixels) that shows. The edge tiles come first, then the whole interior tiles row by row; the
// copies never overlap.
template <typename Copy>
void WalkMapView(const uint32_t* grid, int32_t viewX, int32_t viewY, Copy&& copy) {
  viewX = ClampViewX(viewX);
  viewY = ClampViewY(viewY);
  const int32_t c0 = viewX / 32;
  const int32_t r0 = viewY / 32;
  const int32_t ox = viewX % 32;
  const int32_t oy = viewY % 32;
  // Tile (c, r) counted from the first visible column and row.
  const uint32_t* origin = grid + r0 * 32 + c0;
  auto code = [origin](int32_t c, int32_t r) { return origin[r * 32 + c]; };

  // Interior: whole tiles, from (firstColumn, firstRow) for width x height tiles.
  auto interior = [&](int32_t firstColumn, int32_t columns, int32_t firstRow, int32_t rows) {
    const uint32_t* rowCodes = origin + firstRow * 32 + firstColumn;
    int32_t y = 32 * firstRow - oy;
    for (int32_t r = 0; r < rows; ++r, rowCodes += 32, y += 32) {
      int32_t x = 32 * firstColumn - ox;
      for (int32_t c = 0; c < columns; ++c, x += 32) {
        const int32_t left = TileLeft(rowCodes[c]);
        copy(x, y, BlitRect{left, 0, left + 32, 32});
      }
    }
  };

  if (ox == 0 && oy == 0) {
    interior(0, kViewColumns, 0, kViewRows);
    return;
  }
  if (oy == 0) {
    for (int32_t r = 0; r < kViewRows; ++r) {
      const int32_t left = TileLeft(code(0, r));
      copy(0, 32 * r, BlitRect{left + ox, 0, left + 32, 32});
    }
    for (int32_t r = 0; r < kViewRows; ++r) {
      const int32_t left = TileLeft(code(kViewColumns, r));
      copy(kViewWidth - ox, 32 * r, BlitRect{left, 0, left + ox, 32});
    }
    interior(1, kViewColumns - 1, 0, kViewRows);
    return;
  }
  if (ox == 0) {
    for (int32_t c = 0; c < kViewColumns; ++c) {
      const int32_t left = TileLeft(code(c, 0));
      copy(32 * c, 0, BlitRect{left, oy, left + 32, 32});
    }
    for (int32_t c = 0; c < kViewColumns; ++c) {
      const int32_t left = TileLeft(code(c, kViewRows));
      copy(32 * c, kViewHeight - oy, BlitRect{left, 0, left + 32, oy});
    }
    interior(0, kViewColumns, 1, kViewRows - 1);
    return;
  }
  // Both offsets: the strips along the four edges, the four corners, then the interior.
  for (int32_t c = 1; c < kViewColumns; ++c) {
    const int32_t left = TileLeft(code(c, 0));
    copy(32 * c - ox, 0, BlitRect{left, oy, left + 32, 32});
  }
  for (int32_t c = 1; c < kViewColumns; ++c) {
    const int32_t left = TileLeft(code(c, kViewRows));
    copy(32 * c - ox, kViewHeight - oy, BlitRect{left, 0, left + 32, oy});
  }
  for (int32_t r = 1; r < kViewRows; ++r) {
    const int32_t left = TileLeft(code(0, r));
    copy(0, 32 * r - oy, BlitRect{left + ox, 0, left + 32, 32});
  }
  for (int32_t r = 1; r < kViewRows; ++r) {
    const int32_t left = TileLeft(code(kViewColumns, r));
    copy(kViewWidth - ox, 32 * r - oy, BlitRect{left, 0, left + ox, 32});
  }
  int32_t left = TileLeft(code(0, 0));
  copy(0, 0, BlitRect{left + ox, oy, left + 32, 32});
  left = TileLeft(code(kViewColumns, 0));
  copy(kViewWidth - ox, 0, BlitRect{left, oy, left + ox, 32});
  left = TileLeft(code(kViewColumns, kViewRows));
  copy(kViewWidth - ox, kViewHeight - oy, BlitRect{left, 0, left + ox, oy});
  left = TileLeft(code(0, kViewRows));
  copy(0, kViewHeight - oy, BlitRect{left + ox, 0, left + 32, oy});
  interior(1, kViewColumns - 1, 1, kViewRows - 1);
}

// The FontAscii cell of one byte of text. The byte is read as a signed char and the column and
// row follow the sign of (code - 32), so bytes below 32 or above 127 give cells outside the
// sheet, which the copy refuses.
BlitRect GlyphCell(char byte);

// The life bar for a shown life L (> 0): 2L + 1 pixels wide from x 18, rows 34..45.
constexpr BlitRect LifeBarRect(int32_t shownLife) { return {18, 34, 19 + 2 * shownLife, 46}; }

// Window-mode presentation: the back surface goes to the client area whose top-left corner
// lies at the screen position (originX, originY). Only the left and top edges are cut here.
void PresentRects(int32_t originX, int32_t originY, BlitRect* destination, BlitRect* source);

}  // namespace sorumedo
