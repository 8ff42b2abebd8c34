#include "app/window_layout.h"

#include <algorithm>
#include <cstdio>

namespace sorumedo {
namespace {

// Offset of cell `index` of `cells` along one axis of `room` pixels: whole cells side by side
// when they fit, else spread evenly so that the last one ends at the edge (never by less than
// kCascadeStep; a desktop too small even for that lets the last ones run off its far side).
int32_t Offset(int32_t index, int32_t cells, int32_t cell, int32_t room) {
  if (cells <= 1 || cells * cell <= room) return index * cell;
  const int32_t step = std::max(kCascadeStep, (room - cell) / (cells - 1));
  return index * step;
}

}  // namespace

Point TiledWindowPosition(int32_t place, int32_t count, const WindowRect& workArea) {
  count = std::max(1, count);
  place = std::clamp(place, 1, count) - 1;
  const int32_t width = workArea.right - workArea.left;
  const int32_t height = workArea.bottom - workArea.top;
  const int32_t columns = std::min(2, count);
  const int32_t rows = (count + columns - 1) / columns;
  const int32_t column = place % columns;
  const int32_t row = place / columns;
  return {workArea.left + Offset(column, columns, kTileWidth, width),
          workArea.top + Offset(row, rows, kTileHeight, height)};
}

bool ParseWindowTile(const char* text, int32_t* place, int32_t* count) {
  if (text == nullptr) return false;
  int n = 0, total = 0, used = 0;
  if (std::sscanf(text, "%d/%d%n", &n, &total, &used) != 2 || text[used] != '\0') return false;
  if (total < 1 || total > 8 || n < 1 || n > total) return false;
  *place = n;
  *count = total;
  return true;
}

}  // namespace sorumedo
