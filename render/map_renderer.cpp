// The battle map under a scrolling view, and the waiting room's fixed map preview.
#include "render/map_renderer.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/error_log.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/surfaces.h"
#include "render/blit_geometry.h"
#include "render/display_frame.h"

namespace sorumedo {

namespace {

constexpr int32_t kWorldSide = 32 * kMapColumns;  // 1024 pixels
constexpr uint32_t kNotDrawn = 0xFFFFFFFFu;

// The world picture and what it shows: the tile code drawn at each cell, and the map sheet (by
// serial and version) it was drawn from.
struct MapWorld {
  SurfacePtr picture;
  uint64_t sheetSerial = 0;
  uint64_t sheetVersion = 0;
  uint32_t drawn[kMapCells];
  uint64_t tilesDrawn = 0;
  MapWorld() { Forget(); }
  void Forget() {
    for (uint32_t& code : drawn) code = kNotDrawn;
  }
};

// The display's own world picture, made on its first use.
MapWorld& World(DisplayDevices& display) {
  if (display.mapWorld == nullptr) display.mapWorld = std::make_shared<MapWorld>();
  return *static_cast<MapWorld*>(display.mapWorld.get());
}

// Copies the visible tiles one by one (when no world picture can be made).
void DrawMapTiles(DisplayDevices& display, const uint32_t* grid, int32_t viewX, int32_t viewY) {
  WalkMapView(grid, viewX, viewY, [&display](int32_t x, int32_t y, const BlitRect& source) {
    SheetBlit(display, x, y, display.MapChipSurface,
              Rect{source.left, source.top, source.right, source.bottom}, false, "Map");
  });
}

// Brings the world picture up to the grid and the sheet. False when there is none to use.
bool UpdateWorld(DisplayDevices& display, const uint32_t* grid) {
  MapWorld& w = World(display);
  Surface* sheet = display.MapChipSurface;
  if (sheet == nullptr) return false;
  if (w.picture == nullptr || !(w.picture->format() == sheet->format())) {
    w.picture.reset(Surface::Create(kWorldSide, kWorldSide, sheet->format()));
    w.Forget();
    if (w.picture == nullptr) return false;
  }
  if (w.sheetSerial != sheet->serial() || w.sheetVersion != sheet->version()) {
    w.Forget();
    w.sheetSerial = sheet->serial();
    w.sheetVersion = sheet->version();
  }
  if (std::memcmp(w.drawn, grid, sizeof(w.drawn)) == 0) return true;
  for (int32_t i = 0; i < kMapCells; ++i) {
    const uint32_t code = grid[i];
    if (w.drawn[i] == code) continue;
    const int32_t x = 32 * (i % kMapColumns), y = 32 * (i / kMapColumns);
    const int32_t left = TileLeft(code);
    const Rect source{left, 0, left + 32, 32};
    HResult result = w.picture->BltFast(x, y, sheet, &source, DDBLTFAST_NOCOLORKEY);
    if (result == DDERR_WASSTILLDRAWING)
      result = w.picture->BltFast(x, y, sheet, &source, DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT);
    if (result == DDERR_SURFACELOST) {
      // The sheets come back reloaded; every tile is drawn again from them next time.
      RestoreGraphics(display);
      w.Forget();
      return true;
    }
    if (result != DD_OK) {
      // Reported once, when the tile comes in; its square stays black.
      char message[96];
      std::snprintf(message, sizeof(message), "BltError Map:%u:%u,%u:%u:%u:%u",
                    static_cast<unsigned>(x), static_cast<unsigned>(y),
                    static_cast<unsigned>(source.left), static_cast<unsigned>(source.top),
                    static_cast<unsigned>(source.right), static_cast<unsigned>(source.bottom));
      ErrorLog(message, result);
      const Rect square{x, y, x + 32, y + 32};
      const BltEffects black{0};
      w.picture->Blt(&square, nullptr, nullptr, DDBLT_COLORFILL, &black);
    }
    w.drawn[i] = code;
    ++w.tilesDrawn;
  }
  // Drawing into the world picture does not change the sheet.
  w.sheetVersion = sheet->version();
  return true;
}

}  // namespace

void DrawMap(DisplayDevices& display, const uint32_t* grid, int32_t viewX, int32_t viewY) {
  if (grid == nullptr) return;
  if (display.BackSurface == nullptr) return;
  if (!UpdateWorld(display, grid)) {
    DrawMapTiles(display, grid, viewX, viewY);
    return;
  }
  const int32_t x = ClampViewX(viewX), y = ClampViewY(viewY);
  SheetBlit(display, 0, 0, World(display).picture.get(), Rect{x, y, x + kViewWidth, y + kViewHeight},
            false, "Map");
}

uint64_t MapTilesDrawn(const DisplayDevices& display) {
  const auto* world = static_cast<const MapWorld*>(display.mapWorld.get());
  return world != nullptr ? world->tilesDrawn : 0;
}

void ReleaseMapWorld(DisplayDevices& display) { display.mapWorld.reset(); }

void DrawMapPreview(DisplayDevices& display, const uint8_t* mapBytes, int32_t x, int32_t y) {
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
      SheetBlit(display, 32 * c, 32 * r, display.MapChipSurface, Rect{left, 0, left + 32, 32},
                false, "No");
    }
  }
}

}  // namespace sorumedo
