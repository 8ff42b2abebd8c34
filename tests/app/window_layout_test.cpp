// The grid that several game windows on one desktop are laid out in.
#include "app/window_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace sorumedo {
namespace {

// Computes the frame corner of every place in a table of work areas and window counts, then feeds
// text to the parser that yields a place and a count. Corners are listed row by row, so place n is
// compared with element n - 1 and a row needs at least count entries.
struct LayoutCase {
  const char* what;
  WindowRect area;
  int32_t count;
  std::vector<Point> expected;  // frame corners of places 1..count
};

TEST(WindowLayout, TwoColumnsAndAsManyRowsAsNeededCascadingOnlyWhenTooSmall) {
  constexpr int32_t W = kTileWidth, H = kTileHeight;
  // Three windows leave the lower right corner free because a row fills before the next starts.
  // With eight windows the row step is 186, so the fourth row begins at 3 x 186 = 558, leaving 542
  // of the 1100 pixels for its frames.
  const LayoutCase cases[] = {
      {"one window", {0, 0, 1400, 1100}, 1, {{0, 0}}},
      {"two side by side", {0, 0, 1400, 1100}, 2, {{0, 0}, {W, 0}}},
      {"four in a 2 x 2 grid", {0, 0, 1400, 1100}, 4, {{0, 0}, {W, 0}, {0, H}, {W, H}}},
      {"three: the third below the first", {0, 0, 1400, 1100}, 3, {{0, 0}, {W, 0}, {0, H}}},
      {"a panel above: the work area's corner",
       {0, 30, 1920, 1200},
       4,
       {{0, 30}, {W, 30}, {0, 30 + H}, {W, 30 + H}}},
      {"eight on 1400 x 1100: four rows cascade to fit",
       {0, 0, 1400, 1100},
       8,
       {{0, 0}, {W, 0}, {0, 186}, {W, 186}, {0, 372}, {W, 372}, {0, 558}, {W, 558}}},
      {"two on 800 x 600: the columns cascade", {0, 0, 800, 600}, 2, {{0, 0}, {136, 0}}},
      {"four on 650 x 500: never closer than a title bar",
       {0, 0, 650, 500},
       4,
       {{0, 0}, {kCascadeStep, 0}, {0, kCascadeStep}, {kCascadeStep, kCascadeStep}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t place = 1; place <= c.count; ++place) {
      const Point p = TiledWindowPosition(place, c.count, c.area);
      EXPECT_EQ(p.x, c.expected[place - 1].x) << "place " << place;
      EXPECT_EQ(p.y, c.expected[place - 1].y) << "place " << place;
    }
  }
  // Out-of-range places stay on the grid.
  EXPECT_EQ(TiledWindowPosition(9, 4, {0, 0, 1400, 1100}).y, H);
  EXPECT_EQ(TiledWindowPosition(0, 4, {0, 0, 1400, 1100}).x, 0);
}

TEST(WindowLayout, TheLobbysTileSettingIsReadStrictly) {
  int32_t place = 0, count = 0;
  EXPECT_TRUE(ParseWindowTile("3/4", &place, &count));
  EXPECT_EQ(place, 3);
  EXPECT_EQ(count, 4);
  // "1/9" fails although its place is within its count: the count has an upper limit of its own,
  // below nine.
  for (const char* bad : {"", "3", "0/4", "5/4", "1/9", "1/0", "2/4x", "a/b", "-1/4"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseWindowTile(bad, &place, &count));
  }
  EXPECT_FALSE(ParseWindowTile(nullptr, &place, &count));
}

}  // namespace
}  // namespace sorumedo
