// The copy arithmetic alone: sprite clipping at every edge, the map view's tiles and their
// order, glyph cells and the window-mode presentation rectangles.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/blit_geometry.h"

namespace sorumedo {
namespace {

struct ClipCase {
  const char* name;
  int32_t x, y;
  bool drawn;
  int32_t outX, outY;
  BlitRect out;
};

// A cell at sheet column 2, row 3: (64, 96)-(96, 128).
constexpr BlitRect kCell = CellRect(2, 3);

class ClipSpriteTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipSpriteTest, CutsToTheScreen) {
  const ClipCase& c = GetParam();
  int32_t x = c.x, y = c.y;
  BlitRect cell = kCell;
  ASSERT_EQ(ClipSprite(&x, &y, &cell), c.drawn);
  if (!c.drawn) return;
  EXPECT_EQ(x, c.outX);
  EXPECT_EQ(y, c.outY);
  EXPECT_EQ(cell, c.out);
  // Whatever survives lies wholly inside the screen.
  EXPECT_GE(x, 0);
  EXPECT_LE(x + cell.right - cell.left, kViewWidth);
  EXPECT_LE(y + cell.bottom - cell.top, kViewHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ClipSpriteTest,
    ::testing::Values(ClipCase{"Inside", 100, 100, true, 100, 100, {64, 96, 96, 128}},
                      ClipCase{"TopLeftCorner", 0, 0, true, 0, 0, {64, 96, 96, 128}},
                      ClipCase{"LastWholeBottomRight", 608, 448, true, 608, 448, {64, 96, 96, 128}},
                      ClipCase{"LeftOneColumn", -31, 100, true, 0, 100, {95, 96, 96, 128}},
                      ClipCase{"LeftGone", -32, 100, false, 0, 0, {}},
                      ClipCase{"RightPart", 620, 470, true, 620, 470, {64, 96, 84, 106}},
                      ClipCase{"RightOneColumn", 639, 0, true, 639, 0, {64, 96, 65, 128}},
                      ClipCase{"RightGone", 640, 0, false, 0, 0, {}},
                      ClipCase{"TopOneRow", 10, -31, true, 10, 0, {64, 127, 96, 128}},
                      ClipCase{"TopGone", 10, -32, false, 0, 0, {}},
                      ClipCase{"BottomOneRow", 10, 479, true, 10, 479, {64, 96, 96, 97}},
                      ClipCase{"BottomGone", 10, 480, false, 0, 0, {}},
                      ClipCase{"TopLeftBoth", -5, -7, true, 0, 0, {69, 103, 96, 128}},
                      ClipCase{"FarAway", -5000, 9000, false, 0, 0, {}}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

struct TileCopy {
  int32_t x, y;
  BlitRect source;
};

// A grid whose code is the column, so that each copy's source names the world column it shows.
std::vector<uint32_t> ColumnGrid() {
  std::vector<uint32_t> grid(1024);
  for (int32_t i = 0; i < 1024; ++i) grid[i] = static_cast<uint32_t>(i % 32);
  return grid;
}

std::vector<TileCopy> Walk(const std::vector<uint32_t>& grid, int32_t viewX, int32_t viewY) {
  std::vector<TileCopy> copies;
  WalkMapView(grid.data(), viewX, viewY, [&](int32_t x, int32_t y, const BlitRect& s) {
    copies.push_back({x, y, s});
  });
  return copies;
}

// Paints every copy into a 640 x 480 coverage count and checks each pixel is covered once, and
// that each screen pixel shows the world pixel (viewX + sx, viewY + sy): tile code = column and
// the source's y is the pixel's y inside its tile.
void ExpectExactCover(const std::vector<TileCopy>& copies, int32_t viewX, int32_t viewY) {
  std::vector<int> cover(kViewWidth * kViewHeight, 0);
  for (const TileCopy& c : copies) {
    ASSERT_GE(c.x, 0);
    ASSERT_GE(c.y, 0);
    ASSERT_LE(c.x + c.source.right - c.source.left, kViewWidth);
    ASSERT_LE(c.y + c.source.bottom - c.source.top, kViewHeight);
    for (int32_t y = c.source.top; y < c.source.bottom; ++y) {
      for (int32_t x = c.source.left; x < c.source.right; ++x) {
        const int32_t sx = c.x + (x - c.source.left);
        const int32_t sy = c.y + (y - c.source.top);
        ++cover[sy * kViewWidth + sx];
        const int32_t worldX = viewX + sx, worldY = viewY + sy;
        ASSERT_EQ(x, (worldX / 32) * 32 + worldX % 32) << "screen " << sx << "," << sy;
        ASSERT_EQ(y, worldY % 32) << "screen " << sx << "," << sy;
      }
    }
  }
  for (int i = 0; i < kViewWidth * kViewHeight; ++i) {
    ASSERT_EQ(cover[i], 1) << "pixel " << i % kViewWidth << "," << i / kViewWidth;
  }
}

struct ViewCase {
  int32_t viewX, viewY;
  int32_t clampedX, clampedY;
  size_t copies;
};

class MapViewTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(MapViewTest, CoversTheScreenOnceWithTheRightWorldPixels) {
  const ViewCase& c = GetParam();
  const std::vector<uint32_t> grid = ColumnGrid();
  const std::vector<TileCopy> copies = Walk(grid, c.viewX, c.viewY);
  EXPECT_EQ(copies.size(), c.copies);
  ExpectExactCover(copies, c.clampedX, c.clampedY);
}

INSTANTIATE_TEST_SUITE_P(Views, MapViewTest,
                         ::testing::Values(ViewCase{0, 0, 0, 0, 300}, ViewCase{-50, -50, 0, 0, 300},
                                           ViewCase{700, 900, 384, 544, 300},
                                           ViewCase{16, 0, 16, 0, 315}, ViewCase{0, 5, 0, 5, 320},
                                           ViewCase{383, 543, 383, 543, 336},
                                           ViewCase{1, 1, 1, 1, 336},
                                           ViewCase{190, 77, 190, 77, 336}));

TEST(MapViewTest, OutOfWorldViewsDrawLikeTheirClampedCorner) {
  std::vector<uint32_t> grid(1024);
  for (int32_t i = 0; i < 1024; ++i) grid[i] = static_cast<uint32_t>(i % 20);
  auto same = [&](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const auto a = Walk(grid, ax, ay), b = Walk(grid, bx, by);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].x, b[i].x);
      EXPECT_EQ(a[i].y, b[i].y);
      EXPECT_EQ(a[i].source, b[i].source);
    }
  };
  same(-50, -50, 0, 0);
  same(700, 900, 384, 544);
  same(-1, 600, 0, 544);
}

TEST(MapViewTest, EdgeStripsAtTheGivenScreenPlaces) {
  const std::vector<uint32_t> grid = ColumnGrid();
  // (16, 0): column 0 at x 0 shows the right half, column 20 at x 624 the left half.
  auto copies = Walk(grid, 16, 0);
  ASSERT_EQ(copies.size(), 315u);
  EXPECT_EQ(copies[0].x, 0);
  EXPECT_EQ(copies[0].source, (BlitRect{16, 0, 32, 32}));
  EXPECT_EQ(copies[15].x, 624);
  EXPECT_EQ(copies[15].source, (BlitRect{20 * 32, 0, 20 * 32 + 16, 32}));
  EXPECT_EQ(copies[30].x, 16);  // first interior tile
  EXPECT_EQ(copies[30].source, (BlitRect{32, 0, 64, 32}));

  // (383, 543): first column and row 1-pixel strips, 21st column at 609, 16th row at 449.
  copies = Walk(grid, 383, 543);
  ASSERT_EQ(copies.size(), 336u);
  // Order: 19 top-row tiles, 19 bottom-row tiles, 14 left, 14 right, 4 corners, 266 interior.
  EXPECT_EQ(copies[0].y, 0);
  EXPECT_EQ(copies[0].source.bottom - copies[0].source.top, 1);
  EXPECT_EQ(copies[19].y, 449);
  EXPECT_EQ(copies[19].source.bottom - copies[19].source.top, 31);
  EXPECT_EQ(copies[38].x, 0);
  EXPECT_EQ(copies[38].source, (BlitRect{11 * 32 + 31, 0, 12 * 32, 32}));
  EXPECT_EQ(copies[52].x, 609);
  EXPECT_EQ(copies[52].source, (BlitRect{31 * 32, 0, 31 * 32 + 31, 32}));
  // Corners: top-left, top-right, bottom-right, bottom-left.
  EXPECT_EQ(copies[66].x, 0);
  EXPECT_EQ(copies[66].y, 0);
  EXPECT_EQ(copies[67].x, 609);
  EXPECT_EQ(copies[67].y, 0);
  EXPECT_EQ(copies[68].x, 609);
  EXPECT_EQ(copies[68].y, 449);
  EXPECT_EQ(copies[69].x, 0);
  EXPECT_EQ(copies[69].y, 449);
  // The interior walks row by row from (1, 1) whole.
  EXPECT_EQ(copies[70].x, 1);
  EXPECT_EQ(copies[70].y, 1);
  EXPECT_EQ(copies[70].source, (BlitRect{12 * 32, 0, 13 * 32, 32}));
  EXPECT_EQ(copies[71].x, 33);
  EXPECT_EQ(copies[89].x, 1);
  EXPECT_EQ(copies[89].y, 33);
}

TEST(MapViewTest, RowStripsComeFirstWhenOnlyTheRowsAreCut) {
  const std::vector<uint32_t> grid = ColumnGrid();
  const auto copies = Walk(grid, 0, 5);
  ASSERT_EQ(copies.size(), 320u);
  // 20 tiles of the first row (their bottom 27 pixels at y 0), 20 of the 16th (top 5 pixels at
  // y 475), then 14 whole rows from y 27.
  for (int c = 0; c < 20; ++c) {
    EXPECT_EQ(copies[c].x, 32 * c);
    EXPECT_EQ(copies[c].y, 0);
    EXPECT_EQ(copies[c].source, (BlitRect{32 * c, 5, 32 * c + 32, 32}));
    EXPECT_EQ(copies[20 + c].y, 475);
    EXPECT_EQ(copies[20 + c].source, (BlitRect{32 * c, 0, 32 * c + 32, 5}));
  }
  EXPECT_EQ(copies[40].x, 0);
  EXPECT_EQ(copies[40].y, 27);
  EXPECT_EQ(copies[59].x, 608);
  EXPECT_EQ(copies[60].y, 59);
  EXPECT_EQ(copies.back().y, 27 + 13 * 32);
}

TEST(MapViewTest, ReadsTheTileCodesOfTheVisibleWindow) {
  // Each code names its row so that the rows can be told apart; view (0, 544) starts at row 17.
  std::vector<uint32_t> grid(1024);
  for (int32_t i = 0; i < 1024; ++i) grid[i] = static_cast<uint32_t>(i / 32);
  const auto copies = Walk(grid, 0, 544);
  ASSERT_EQ(copies.size(), 300u);
  EXPECT_EQ(copies.front().source.left, 17 * 32);
  EXPECT_EQ(copies.back().source.left, 31 * 32);
}

TEST(GlyphCellTest, CodesMapToTheirCells) {
  EXPECT_EQ(GlyphCell('!'), (BlitRect{16, 0, 32, 16}));
  EXPECT_EQ(GlyphCell('A'), (BlitRect{16, 32, 32, 48}));
  EXPECT_EQ(GlyphCell('B'), (BlitRect{32, 32, 48, 48}));
  EXPECT_EQ(GlyphCell('\x7f'), (BlitRect{240, 80, 256, 96}));
  // Below 32 and above 127 the cell leaves the sheet (negative or beyond 256 x 96).
  const BlitRect low = GlyphCell('\x1f');
  EXPECT_LT(low.left, 0);
  const BlitRect high = GlyphCell('\x80');
  EXPECT_LT(high.top, 0);
}

TEST(PresentRectsTest, CutsOnlyTheLeftAndTopEdges) {
  struct Case {
    int32_t ox, oy;
    BlitRect destination, source;
  };
  const Case cases[] = {
      {0, 0, {0, 0, 640, 480}, {0, 0, 640, 480}},
      {-100, 50, {0, 50, 540, 530}, {100, 0, 640, 480}},
      {30, -20, {30, 0, 670, 460}, {0, 20, 640, 480}},
      {1500, 900, {1500, 900, 2140, 1380}, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    BlitRect destination{}, source{};
    PresentRects(c.ox, c.oy, &destination, &source);
    EXPECT_EQ(destination, c.destination) << c.ox << "," << c.oy;
    EXPECT_EQ(source, c.source) << c.ox << "," << c.oy;
  }
}

}  // namespace
}  // namespace sorumedo
