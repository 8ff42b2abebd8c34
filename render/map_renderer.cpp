// The battle map under a scrolling view, and the waiting room's fixed map preview.
#include "render/map_renderer.h"

#include "dxctrl/surfaces.h"
#include "render/blit_geometry.h"
#include "render/display_frame.h"

namespace sorumedo {

void DrawMap(const uint32_t* grid, int32_t viewX, int32_t viewY) {
  if (grid == nullptr) return;
  WalkMapView(grid, viewX, viewY, [](int32_t x, int32_t y, const BlitRect& source) {
    SheetBlit(x, y, MapChipSurface, Rect{source.left, source.top, source.right, source.bottom},
              false, "Map");
  });
}

void DrawMapPreview(const uint8_t* mapBytes, int32_t x, int32_t y) {
  if (mapBytes == nullptr) return;
  // The window of 20 x 15 tiles is held inside the 32 x 32 table, so that a wrong corner shows
  // the nearest part of the map instead of reading past it.
  int32_t column = x / 32, firstRow = y / 32;
  column = column < 0 ? 0 : (column > 32 - kViewColumns ? 32 - kViewColumns : column);
  firstRow = firstRow < 0 ? 0 : (firstRow > 32 - kViewRows ? 32 - kViewRows : firstRow);
  const uint8_t* row = mapBytes + firstRow * 32 + column;
  for (int32_t r = 0; r < kViewRows; ++r, row += 32) {
    for (int32_t c = 0; c < kViewColumns; ++c) {
      const int32_t left = TileLeft(row[c]);
      SheetBlit(32 * c, 32 * r, MapChipSurface, Rect{left, 0, left + 32, 32}, false, "No");
    }
  }
}

}  // namespace sorumedo
