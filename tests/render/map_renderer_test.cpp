// The battle map and the map preview, drawn onto real surfaces and checked pixel by pixel.
#include "render/map_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dxctrl/devices.h"
#include "render_fixture.h"

namespace sorumedo {
namespace {

using testing::RenderTest;

class MapRendererTest : public RenderTest {
 protected:
  // Codes 0..19 spread so that neighbouring tiles differ.
  static std::vector<uint32_t> MixedGrid() {
    std::vector<uint32_t> grid(kMapCells);
    for (int i = 0; i < kMapCells; ++i) grid[i] = static_cast<uint32_t>((i * 7 + i / 32) % 20);
    return grid;
  }

  // The pixel that world point (wx, wy) should show.
  static uint32_t WorldPixel(const std::vector<uint32_t>& grid, int32_t wx, int32_t wy) {
    const uint32_t code = grid[(wy / 32) * 32 + wx / 32];
    return TheDevices().display.MapChipSurface->GetPixel(static_cast<int32_t>(code) * 32 + wx % 32,
                                                         wy % 32);
  }

  static ::testing::AssertionResult ShowsWorldAt(const std::vector<uint32_t>& grid, int32_t viewX,
                                                 int32_t viewY) {
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x) {
        const uint32_t want = WorldPixel(grid, viewX + x, viewY + y);
        if (TheDevices().display.BackSurface->GetPixel(x, y) != want) {
          return ::testing::AssertionFailure()
                 << "screen (" << x << "," << y << ") of view (" << viewX << "," << viewY << ")";
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
};

// Every view, clamped or not, shows its world pixels; each picture is one opaque copy of the
// visible rectangle of the world picture.
TEST_F(MapRendererTest, EveryScreenPixelShowsItsWorldPixel) {
  struct Case {
    int32_t viewX, viewY;    // as passed
    int32_t shownX, shownY;  // the corner that is shown
  };
  const Case cases[] = {
      {0, 0, 0, 0},       {-50, -50, 0, 0},    {700, 900, 384, 544},
      {16, 0, 16, 0},     {0, 31, 0, 31},      {383, 543, 383, 543},
      {205, 77, 205, 77}, {-320, 700, 0, 544}, {384, 1, 384, 1},
  };
  const std::vector<uint32_t> grid = MixedGrid();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.viewX << "," << c.viewY);
    testing::RenderTest::FillBack(testing::kUnderneath);
    std::vector<SurfaceCall>& calls = LogBackCalls();
    DrawMap(TheDevices().display, grid.data(), c.viewX, c.viewY);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].flags, DDBLTFAST_NOCOLORKEY);
    EXPECT_EQ(calls[0].x, 0);
    EXPECT_EQ(calls[0].y, 0);
    EXPECT_EQ(calls[0].sourceRect.left, c.shownX);
    EXPECT_EQ(calls[0].sourceRect.top, c.shownY);
    EXPECT_EQ(calls[0].sourceRect.right, c.shownX + 640);
    EXPECT_EQ(calls[0].sourceRect.bottom, c.shownY + 480);
    EXPECT_TRUE(ShowsWorldAt(grid, c.shownX, c.shownY));
  }
  EXPECT_TRUE(reports_.empty());
}

// The world picture follows the grid one tile at a time (a broken tree), and the sheet whole
// (reloaded pictures); a new grid of the same codes costs nothing.
TEST_F(MapRendererTest, TheWorldPictureFollowsTileChangesAndTheSheet) {
  std::vector<uint32_t> grid = MixedGrid();
  DrawMap(TheDevices().display, grid.data(), 205, 77);
  const uint64_t first = MapTilesDrawn(TheDevices().display);
  DrawMap(TheDevices().display, grid.data(), 100, 300);
  EXPECT_EQ(MapTilesDrawn(TheDevices().display), first) << "only the view moved";
  EXPECT_TRUE(ShowsWorldAt(grid, 100, 300));

  grid[10 * 32 + 12] = grid[10 * 32 + 12] == 1 ? 2 : 1;
  DrawMap(TheDevices().display, grid.data(), 205, 77);
  EXPECT_EQ(MapTilesDrawn(TheDevices().display), first + 1);
  EXPECT_TRUE(ShowsWorldAt(grid, 205, 77));

  const std::vector<uint32_t> copy = grid;
  DrawMap(TheDevices().display, copy.data(), 205, 77);
  EXPECT_EQ(MapTilesDrawn(TheDevices().display), first + 1) << "the same codes in another grid";

  // The sheet changes (as when the pictures are loaded again): every tile is drawn anew.
  TheDevices().display.MapChipSurface->SetPixel(32 * grid[3 * 32 + 8] + 5, 6, 199);
  DrawMap(TheDevices().display, grid.data(), 0, 0);
  EXPECT_EQ(MapTilesDrawn(TheDevices().display), first + 1 + kMapCells);
  EXPECT_TRUE(ShowsWorldAt(grid, 0, 0));
  EXPECT_TRUE(reports_.empty());
}

// A code outside the sheet's 20 tiles is reported once, when it comes into the grid, with the
// tile's world position; its square shows black and the rest is drawn.
TEST_F(MapRendererTest, WildTileCodeIsReportedOnceAndTheRestDrawn) {
  std::vector<uint32_t> grid = MixedGrid();
  grid[2 * 32 + 3] = 25;  // column 3, row 2: outside the 20 tiles of the sheet
  DrawMap(TheDevices().display, grid.data(), 0, 0);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].message, "BltError Map:96:64,800:0:832:32");
  EXPECT_EQ(TheDevices().display.BackSurface->GetPixel(100, 70), 0u);
  EXPECT_EQ(TheDevices().display.BackSurface->GetPixel(130, 70), WorldPixel(grid, 130, 70));
  EXPECT_EQ(TheDevices().display.BackSurface->GetPixel(639, 479), WorldPixel(grid, 639, 479));
  DrawMap(TheDevices().display, grid.data(), 10, 0);
  EXPECT_EQ(reports_.size(), 1u) << "not again with every picture";
}

TEST_F(MapRendererTest, PreviewShowsTheFixedMiddleOfTheMap) {
  std::vector<uint8_t> bytes(kMapCells);
  for (int i = 0; i < kMapCells; ++i) bytes[i] = static_cast<uint8_t>((i * 3 + i / 32) % 20);
  std::vector<SurfaceCall>& calls = LogBackCalls();
  DrawMapPreview(TheDevices().display, bytes.data(), 192, 160);
  ASSERT_EQ(calls.size(), 300u);
  // Row by row, left to right, whole tiles from column 6 and row 5.
  for (int r = 0; r < 15; ++r) {
    for (int c = 0; c < 20; ++c) {
      const SurfaceCall& call = calls[r * 20 + c];
      const int32_t code = bytes[(5 + r) * 32 + 6 + c];
      EXPECT_EQ(call.x, 32 * c);
      EXPECT_EQ(call.y, 32 * r);
      EXPECT_EQ(testing::AsBlit(call.sourceRect), (BlitRect{32 * code, 0, 32 * code + 32, 32}));
      EXPECT_EQ(call.flags, DDBLTFAST_NOCOLORKEY);
    }
  }
  // The world pixel of (192 + x, 160 + y) on every screen pixel.
  for (int32_t y = 0; y < 480; y += 7) {
    for (int32_t x = 0; x < 640; x += 5) {
      const int32_t code = bytes[((160 + y) / 32) * 32 + (192 + x) / 32];
      ASSERT_EQ(TheDevices().display.BackSurface->GetPixel(x, y),
                TheDevices().display.MapChipSurface->GetPixel(code * 32 + x % 32, y % 32));
    }
  }
  EXPECT_TRUE(reports_.empty());
}

TEST_F(MapRendererTest, PreviewChangesWithTheMapAndReportsWithItsTag) {
  std::vector<uint8_t> first(kMapCells, 4), second(kMapCells, 9);
  DrawMapPreview(TheDevices().display, first.data(), 192, 160);
  EXPECT_EQ(TheDevices().display.BackSurface->GetPixel(10, 10),
            TheDevices().display.MapChipSurface->GetPixel(4 * 32 + 10, 10));
  DrawMapPreview(TheDevices().display, second.data(), 192, 160);
  EXPECT_EQ(TheDevices().display.BackSurface->GetPixel(10, 10),
            TheDevices().display.MapChipSurface->GetPixel(9 * 32 + 10, 10));
  second[5 * 32 + 7] = 200;  // second tile of the first row
  DrawMapPreview(TheDevices().display, second.data(), 192, 160);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].message, "BltError No:32:0,6400:0:6432:32");
}

TEST_F(MapRendererTest, PreviewCornerOutsideTheTableStaysInsideIt) {
  std::vector<uint8_t> bytes(kMapCells);
  for (int i = 0; i < kMapCells; ++i) bytes[i] = static_cast<uint8_t>(i % 20);
  std::vector<SurfaceCall>& calls = LogBackCalls();
  // Beyond the last 20 x 15 window: the bottom-right window is shown, nothing read past the end.
  DrawMapPreview(TheDevices().display, bytes.data(), 1000, 1000);
  ASSERT_EQ(calls.size(), 300u);
  EXPECT_EQ(calls.back().sourceRect.left, 32 * (1023 % 20));  // column 31, row 31
  EXPECT_TRUE(reports_.empty());
}

}  // namespace
}  // namespace sorumedo
