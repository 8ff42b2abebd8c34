// Where several game windows on one desktop go: rows of as many as fit with their real frames,
// covering each other only where the screen has no room; and the places copies hold.
#include "app/window_layout.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace sorumedo {
namespace {

// A window's frame rectangle (left, top, right, bottom exclusive).
WindowRect FrameAt(const Point& corner, const FrameExtents& f) {
  return {corner.x, corner.y, corner.x + 640 + f.left + f.right, corner.y + 480 + f.top + f.bottom};
}

bool Overlap(const WindowRect& a, const WindowRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string Show(const WindowRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

TEST(WindowLayout, CopiesNeverCoverOneAnotherWhereTheScreenHasRoom) {
  const FrameExtents none{}, thin{4, 4, 4, 4}, titled{4, 27, 4, 4};
  struct Case {
    const char* what;
    WindowRect area;
    FrameExtents frame;
    int32_t room;  // how many 640 x 480 windows in that frame fit apart (worked out by hand)
  };
  const Case cases[] = {
      {"1024 x 768, no frame", {0, 0, 1024, 768}, none, 1},
      {"1024 x 768, 4 px", {0, 0, 1024, 768}, thin, 1},
      {"1024 x 768, 27 px title", {0, 0, 1024, 768}, titled, 1},
      {"1280 x 1024, no frame: two by two", {0, 0, 1280, 1024}, none, 4},
      {"1280 x 1024, 4 px: one column", {0, 0, 1280, 1024}, thin, 2},
      {"1280 x 1024, 27 px title: one column", {0, 0, 1280, 1024}, titled, 2},
      {"1920 x 1080, no frame: three by two", {0, 0, 1920, 1080}, none, 6},
      {"1920 x 1080, 4 px: two by two", {0, 0, 1920, 1080}, thin, 4},
      {"1920 x 1080, 27 px title: two by two", {0, 0, 1920, 1080}, titled, 4},
      {"1920 x 1080 below a 30 px panel, 27 px title", {0, 30, 1920, 1080}, titled, 4},
  };
  for (const Case& c : cases) {
    for (int32_t count = 2; count <= 8; ++count) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(count) + " windows");
      std::vector<WindowRect> frames;
      for (int32_t place = 1; place <= count; ++place) {
        frames.push_back(FrameAt(TiledWindowPosition(place, count, c.area, c.frame), c.frame));
      }
      for (int32_t i = 0; i < count; ++i) {
        const WindowRect& r = frames[i];
        // Every window lies wholly in the work area: the screens here hold one window each.
        EXPECT_TRUE(r.left >= c.area.left && r.top >= c.area.top && r.right <= c.area.right &&
                    r.bottom <= c.area.bottom)
            << "window " << i + 1 << " at " << Show(r);
        for (int32_t j = i + 1; j < count; ++j) {
          const WindowRect& s = frames[j];
          if (count <= c.room) {
            EXPECT_FALSE(Overlap(r, s)) << "windows " << i + 1 << " (" << Show(r) << ") and "
                                        << j + 1 << " (" << Show(s) << ") overlap";
          } else {
            // No room for all: cascaded, each title bar's corner still in view.
            EXPECT_TRUE(std::abs(r.left - s.left) >= kCascadeStep ||
                        std::abs(r.top - s.top) >= kCascadeStep)
                << "windows " << i + 1 << " (" << Show(r) << ") and " << j + 1 << " (" << Show(s)
                << ") share a corner";
          }
        }
      }
    }
  }
}

TEST(WindowLayout, RowsFillFirstAtTheWorkAreasCorner) {
  const FrameExtents openbox{1, 20, 1, 5};  // the frame openbox gives a game window
  struct Case {
    const char* what;
    WindowRect area;
    FrameExtents frame;
    int32_t count;
    std::vector<Point> expected;  // frame corners of places 1..count
  };
  const Case cases[] = {
      // The case that overlapped by 27 px: two side by side need 1,284 px.
      {"two on 1280 x 1024 under openbox: one above the other",
       {0, 0, 1280, 1024},
       openbox,
       2,
       {{0, 0}, {0, 505}}},
      {"1920 x 1080 without frames: three in a row, the fourth below",
       {0, 0, 1920, 1080},
       {},
       4,
       {{0, 0}, {640, 0}, {1280, 0}, {0, 480}}},
      {"four below a panel",
       {0, 30, 1920, 1080},
       openbox,
       4,
       {{0, 30}, {642, 30}, {0, 535}, {642, 535}}},
      {"one window", {0, 0, 800, 600}, openbox, 1, {{0, 0}}},
      {"two on 800 x 600: cascaded to the far edge", {0, 0, 800, 600}, {}, 2, {{0, 0}, {0, 120}}},
      {"four on 650 x 500: never closer than a title bar",
       {0, 0, 650, 500},
       {},
       4,
       {{0, 0}, {0, kCascadeStep}, {0, 2 * kCascadeStep}, {0, 3 * kCascadeStep}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t place = 1; place <= c.count; ++place) {
      const Point p = TiledWindowPosition(place, c.count, c.area, c.frame);
      EXPECT_EQ(p.x, c.expected[place - 1].x) << "place " << place;
      EXPECT_EQ(p.y, c.expected[place - 1].y) << "place " << place;
    }
  }
  // Out-of-range places stay on the grid; a doubled window is measured doubled.
  EXPECT_EQ(TiledWindowPosition(9, 4, {0, 0, 1920, 1080}, {}).y, 480);
  EXPECT_EQ(TiledWindowPosition(0, 4, {0, 0, 1920, 1080}, {}).x, 0);
  EXPECT_EQ(TiledWindowPosition(2, 2, {0, 0, 2600, 2000}, {}, 1280, 960).x, 1280);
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

// What the environment asks for: a fixed place, the lobby's place, none (the lobby's
// "-e SORUMEDO_WINDOW_TILE=", which scripts use to keep the window system's place), or, for a
// copy started by hand, the first place nobody holds.
TEST(WindowPlaces, TheEnvironmentChoosesFixedLobbyNoneOrAFreePlace) {
  const std::string runtime = (testing::TestRoot() / "places-env").string();
  std::filesystem::create_directories(runtime);
  auto saved = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  };
  const std::optional<std::string> display = saved("DISPLAY"), folder = saved("XDG_RUNTIME_DIR");
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  setenv("DISPLAY", ":places-env", 1);
  struct Case {
    const char* what;
    const char* pos;   // nullptr: unset
    const char* tile;  // nullptr: unset
    bool tiled;
    int32_t place, count;
    Point corner;  // checked when not tiled
  };
  const Case cases[] = {
      {"a fixed place wins", "10,20", "2/4", false, 0, 0, {10, 20}},
      {"a bad fixed place: the window system's",
       "10;20",
       nullptr,
       false,
       0,
       0,
       {CW_USEDEFAULT, CW_USEDEFAULT}},
      {"the lobby's place", nullptr, "2/4", true, 2, 4, {}},
      {"set but empty: the window system's",
       nullptr,
       "",
       false,
       0,
       0,
       {CW_USEDEFAULT, CW_USEDEFAULT}},
      {"by hand: the first free place", nullptr, nullptr, true, 1, 1, {}},
      {"a bad tile: as by hand", nullptr, "5/4", true, 1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.pos != nullptr ? setenv("SORUMEDO_WINDOW_POS", c.pos, 1) : unsetenv("SORUMEDO_WINDOW_POS");
    c.tile != nullptr ? setenv("SORUMEDO_WINDOW_TILE", c.tile, 1)
                      : unsetenv("SORUMEDO_WINDOW_TILE");
    WindowSlot slot;
    const WindowPlace chosen = ChooseWindowPlace(slot, 640, 480);
    EXPECT_EQ(chosen.tiled, c.tiled);
    EXPECT_EQ(slot.place(), c.tiled ? c.place : 0) << "a place is held only when tiled";
    if (c.tiled) {
      EXPECT_EQ(chosen.place, c.place);
      EXPECT_EQ(chosen.count, c.count);
    } else {
      EXPECT_EQ(chosen.corner.x, c.corner.x);
      EXPECT_EQ(chosen.corner.y, c.corner.y);
    }
  }
  unsetenv("SORUMEDO_WINDOW_POS");
  unsetenv("SORUMEDO_WINDOW_TILE");
  display ? setenv("DISPLAY", display->c_str(), 1) : unsetenv("DISPLAY");
  folder ? setenv("XDG_RUNTIME_DIR", folder->c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
}

// Copies started by hand take the first place nobody holds; a copy that was killed frees its
// place; each display has places of its own.
TEST(WindowSlots, EachCopyHoldsAPlaceOfItsOwnUntilItEndsHoweverItEnds) {
  const std::string folder = (testing::TestRoot() / "window-slots").string();
  WindowSlot first, second, third;
  EXPECT_EQ(first.Take(folder, ":7", 0), 1);
  EXPECT_EQ(second.Take(folder, ":7", 0), 2);
  EXPECT_EQ(third.Take(folder, ":7", 1), 3) << "the lobby's place is held: the next free one";
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  WindowSlot elsewhere;
  EXPECT_EQ(elsewhere.Take(folder, "localhost:8.0", 0), 1) << "another display";
  second.Release();
  WindowSlot again;
  EXPECT_EQ(again.Take(folder, ":7", 0), 2) << "a place let go is taken again";
  WindowSlot preferred;
  EXPECT_EQ(preferred.Take(folder, ":7", 6), 6);

  // Another program holds place 4 and is killed: the place is free at once.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    WindowSlot held;
    const char got = static_cast<char>(held.Take(folder, ":7", 0));
    (void)!write(ready[1], &got, 1);
    pause();
    _exit(0);
  }
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  EXPECT_EQ(got, 4);
  WindowSlot meanwhile;
  EXPECT_EQ(meanwhile.Take(folder, ":7", 4), 5) << "held by the other program";
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  WindowSlot after;
  EXPECT_EQ(after.Take(folder, ":7", 4), 4) << "the killed program's place";

  // A folder that is not one (or not this user's) gives no place, and nothing is made there.
  const std::string file = (testing::TestRoot() / "not-a-folder").string();
  std::ofstream(file) << "x";
  WindowSlot refused;
  EXPECT_EQ(refused.Take(file, ":7", 0), 0);
  EXPECT_EQ(refused.Take("", ":7", 0), 0);
}

}  // namespace
}  // namespace sorumedo
