// The copy step, the presentation in both screen modes and the restore of lost surfaces.
#include "platform/display/desktop.h"
#include "render/display_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assets/resources.h"
#include "dxctrl/devices.h"
#include "dxctrl/setup.h"
#include "render_fixture.h"
#include "support/test_shell.h"

namespace sorumedo {
namespace {

using testing::RenderTest;
using testing::Report;

// Adds nothing to the fixture; the separate class gives these tests their own suite and a common
// base for the parameterised and the plain ones.
class SheetBlitTest : public RenderTest {};

// One row pairs what the back surface is made to answer with everything the copy must then show:
// its calls, its report and its pixels.
struct SheetBlitCase {
  const char* name;
  HResult injected;  // DD_OK: nothing injected
  int count;         // how many calls get it
  bool keyed;
  // The length matters as much as the values, since it is also the expected number of calls: two
  // entries mean that a retry took place.
  std::vector<uint32_t> flags;  // of every BltFast that reaches the back surface
  const char* report;           // nullptr: nothing reported
  uint32_t number;
  bool drawn;
  // GoogleTest finds this by name and prints the row as its name instead of as raw bytes.
  friend void PrintTo(const SheetBlitCase& c, std::ostream* out) { *out << c.name; }
};

class SheetBlitResults : public SheetBlitTest,
                         public ::testing::WithParamInterface<SheetBlitCase> {};

// Each row runs one 32 x 32 copy. Only a busy answer leads to a second try, which adds
// DDBLTFAST_WAIT; another failure is reported after the first call. With count 1 the retry gets
// through and nothing is reported; with count 2 the retry is busy as well, so the report carries
// DDERR_WASSTILLDRAWING and the picture stays as it was.
TEST_P(SheetBlitResults, RetriesOnceAndReportsWithTheTag) {
  const SheetBlitCase& c = GetParam();
  std::vector<SurfaceCall>& calls = LogBackCalls();
  // Taken before the copy, so that the checks at the end can tell a drawn piece from an untouched
  // surface.
  const std::vector<uint8_t> before = Back();
  if (c.injected != DD_OK) TheDevices().display.BackSurface->InjectResult(c.injected, c.count);
  SheetBlit(TheDevices().display, 100, 60, TheDevices().display.CharacterSurface,
            Rect{32, 64, 64, 96}, c.keyed, "character");
  // Fatal on a mismatch, because the loop below indexes c.flags by the number of calls made.
  ASSERT_EQ(calls.size(), c.flags.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].op, SurfaceCall::Op::kBltFast);
    EXPECT_EQ(calls[i].flags, c.flags[i]) << "call " << i;
    EXPECT_EQ(calls[i].x, 100);
    EXPECT_EQ(calls[i].y, 60);
  }
  if (c.report == nullptr) {
    // The streamed message is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(reports_.empty()) << reports_.front().message;
  } else {
    ASSERT_EQ(reports_.size(), 1u);
    // The text is the tag, then x:y of the target, then left:top:right:bottom of the source.
    EXPECT_EQ(reports_[0].message, c.report);
    EXPECT_EQ(reports_[0].number, c.number);
  }
  if (c.drawn) {
    EXPECT_TRUE(ShowsCopy(before, 100, 60, TheDevices().display.CharacterSurface,
                          Rect{32, 64, 64, 96}, c.keyed));
  } else {
    EXPECT_EQ(Changed(before), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Results, SheetBlitResults,
    ::testing::Values(
        SheetBlitCase{"Keyed", DD_OK, 0, true, {DDBLTFAST_SRCCOLORKEY}, nullptr, 0, true},
        SheetBlitCase{"Opaque", DD_OK, 0, false, {DDBLTFAST_NOCOLORKEY}, nullptr, 0, true},
        SheetBlitCase{"BusyOnce",
                      DDERR_WASSTILLDRAWING,
                      1,
                      true,
                      {DDBLTFAST_SRCCOLORKEY, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT},
                      nullptr,
                      0,
                      true},
        SheetBlitCase{"StillDrawingTwice",
                      DDERR_WASSTILLDRAWING,
                      2,
                      true,
                      {DDBLTFAST_SRCCOLORKEY, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT},
                      "BltError character:100:60,32:64:64:96",
                      DDERR_WASSTILLDRAWING,
                      false},
        SheetBlitCase{"OtherFailure",
                      DDERR_GENERIC,
                      1,
                      false,
                      {DDBLTFAST_NOCOLORKEY},
                      "BltError character:100:60,32:64:64:96",
                      DDERR_GENERIC,
                      false}),
    [](const ::testing::TestParamInfo<SheetBlitCase>& info) {
      // The name becomes part of the test's name, so each row's must be unique and made of
      // letters, digits or underscores.
      return std::string(info.param.name);
    });

TEST_F(SheetBlitTest, RefusedRectangleIsReportedInUnsignedNumbers) {
  // A wild byte gives a glyph cell left of the sheet; the copy refuses it.
  SheetBlit(TheDevices().display, -3, 5, TheDevices().display.FontAsciiSurface,
            Rect{-16, -16, 0, 0}, true, "Font");
  ASSERT_EQ(reports_.size(), 1u);
  // Negative coordinates are printed as 32-bit unsigned values: -3 becomes 4294967296 - 3 =
  // 4294967293, and -16 becomes 4294967280.
  EXPECT_EQ(reports_[0].message, "BltError Font:4294967293:5,4294967280:4294967280:0:0");
  // Only the fact of a failure is checked here; the exact code of the refusal is left open.
  EXPECT_NE(reports_[0].number, DD_OK);
}

TEST_F(SheetBlitTest, LostSurfaceRestoresAndLeavesThePieceUndrawn) {
  std::vector<SurfaceCall>& calls = LogBackCalls();
  const std::vector<uint8_t> before = Back();
  // Just one call is lost, so a second copy would succeed and would show both in the call count
  // and in the changed pixels.
  TheDevices().display.BackSurface->InjectResult(DDERR_SURFACELOST, 1);
  // The restore is seen through its failure report.
  FailNextDisplayCall(DisplayOp::kRestoreAllSurfaces);
  SheetBlit(TheDevices().display, 10, 10, TheDevices().display.EffectSurface, Rect{0, 0, 32, 32},
            true, "Effect");
  EXPECT_EQ(calls.size(), 1u);  // not copied again
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].message, "Failed Restore Surfaces");
  EXPECT_EQ(Changed(before), 0);
}

// --- presentation ---------------------------------------------------------------------------

class PresentWindowTest : public RenderTest {
 protected:
  void SetUp() override {
    // Set before the base set-up, since the loops below address the primary surface over the whole
    // 1024 x 768 as soon as that returns.
    TheDesktop().Set(1024, 768, kFormat8);
    RenderTest::SetUp();
    // Paint a recognisable picture on the back surface.
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x) {
        TheDevices().display.BackSurface->SetPixel(x, y, testing::Pattern(x, y, 9));
      }
    }
    // Blackens the whole primary surface, because PrimaryShows expects 0 at each pixel outside the
    // destination.
    for (int32_t y = 0; y < 768; ++y) {
      for (int32_t x = 0; x < 1024; ++x) TheDevices().display.PrimarySurface->SetPixel(x, y, 0);
    }
  }
  // Undoes the set-up in reverse order. The desktop outlives the fixture, so its size is put back
  // for the tests that follow.
  void TearDown() override {
    RenderTest::TearDown();
    TheDesktop().Set(640, 480, kFormat8);
  }

  ::testing::AssertionResult PrimaryShows(const Rect& destination, const Rect& source) {
    for (int32_t y = 0; y < 768; ++y) {
      for (int32_t x = 0; x < 1024; ++x) {
        // Right and bottom are exclusive. The size is taken from the destination alone; of the
        // source only left and top are used. For destination left 0 and source left 100, primary
        // column 0 is compared with back column 100, and column 539 with 639.
        const bool inside = x >= destination.left && x < destination.right &&
                            y >= destination.top && y < destination.bottom;
        const uint32_t want =
            inside ? TheDevices().display.BackSurface->GetPixel(source.left + x - destination.left,
                                                                source.top + y - destination.top)
                   : 0;
        if (TheDevices().display.PrimarySurface->GetPixel(x, y) != want) {
          return ::testing::AssertionFailure() << "primary pixel (" << x << "," << y << ")";
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(PresentWindowTest, CopiesIntoTheClientAreaCuttingOnlyLeftAndTop) {
  struct Case {
    ClientOrigin origin;
    Rect destination, source;
  };
  // An origin left of or above the desktop moves the source start by the same amount: at x -100
  // the copy starts at source column 100 and is 540 wide. In the last row the visible part is 1024
  // - 700 = 324 columns by 768 - 500 = 268 rows.
  const Case cases[] = {
      {{0, 0}, {0, 0, 640, 480}, {0, 0, 640, 480}},
      {{-100, 50}, {0, 50, 540, 530}, {100, 0, 640, 480}},
      {{200, -30}, {200, 0, 840, 450}, {0, 30, 640, 480}},
      // Past the desktop's right and bottom edges the clipper cuts the rest.
      {{700, 500}, {700, 500, 1024, 768}, {0, 0, 324, 268}},
  };
  for (const Case& c : cases) {
    // Wipes the previous case's picture, which would otherwise count as wrong pixels outside the
    // new destination.
    for (int32_t y = 0; y < 768; ++y) {
      for (int32_t x = 0; x < 1024; ++x) TheDevices().display.PrimarySurface->SetPixel(x, y, 0);
    }
    AppSettings.clientOrigin = c.origin;
    std::vector<SurfaceCall> calls;
    TheDevices().display.PrimarySurface->SetCallLog(&calls);
    PresentFrame(TheDevices().display);
    // Detached before the first fatal check, because `calls` is local to this pass and the surface
    // would be left with a pointer to a dead vector.
    TheDevices().display.PrimarySurface->SetCallLog(nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].op, SurfaceCall::Op::kBlt);
    EXPECT_EQ(calls[0].flags, DDBLT_ASYNC);
    EXPECT_TRUE(PrimaryShows(c.destination, c.source)) << c.origin.x << "," << c.origin.y;
  }
  EXPECT_TRUE(reports_.empty());
}

TEST_F(PresentWindowTest, AWindowWhollyOffTheDesktopCopiesNothingAndReportsNothing) {
  // -640 and -480 are the exact limits: the window's right or bottom edge then falls on 0, so not
  // one column or row remains. The other origins lie further out, one of them on both axes.
  for (ClientOrigin origin : {ClientOrigin{-640, 0}, ClientOrigin{-2000, 10}, ClientOrigin{5, -480},
                              ClientOrigin{-700, -900}}) {
    AppSettings.clientOrigin = origin;
    std::vector<SurfaceCall> calls;
    TheDevices().display.PrimarySurface->SetCallLog(&calls);
    PresentFrame(TheDevices().display);
    TheDevices().display.PrimarySurface->SetCallLog(nullptr);
    EXPECT_TRUE(calls.empty()) << origin.x << "," << origin.y;
  }
  EXPECT_TRUE(reports_.empty());
}

// In window mode the inactive flag holds back neither the copy nor the restore, unlike in full
// screen.
TEST_F(PresentWindowTest, InactiveWindowStillShowsAndRestoresAtOnce) {
  AppSettings.inactive = 1;
  PresentFrame(TheDevices().display);
  EXPECT_TRUE(PrimaryShows({0, 0, 640, 480}, {0, 0, 640, 480}));
  // The armed failure works as a probe: its report and the return value 0 prove that the restore
  // was really attempted.
  FailNextDisplayCall(DisplayOp::kRestoreAllSurfaces);
  EXPECT_EQ(RestoreGraphics(TheDevices().display), 0u);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].message, "Failed Restore Surfaces");
}

struct PresentFailureCase {
  const char* name;
  // Only the first value is injected, with the list's length as its count, so the entries of one
  // row must all be equal.
  std::vector<HResult> results;  // injected into the primary surface's calls
  bool restoreFails;
  std::vector<uint32_t> flags;
  // Leaves out "Failed Restore Surfaces", which the test filters from what it collected before
  // comparing.
  std::vector<std::string> reports;
  friend void PrintTo(const PresentFailureCase& c, std::ostream* out) { *out << c.name; }
};

class PresentWindowFailures : public PresentWindowTest,
                              public ::testing::WithParamInterface<PresentFailureCase> {};

// A busy copy is tried once more with DDBLT_WAIT added; other errors and lost surfaces get a
// single call. After a loss, a failed restore gives "Failed RestoreSurface", while a successful
// one still gives "Failed Flip", since the frame is not copied again.
TEST_P(PresentWindowFailures, RetriesOnceAndReports) {
  const PresentFailureCase& c = GetParam();
  ResourceView art{};
  // Picks out the row whose restore succeeds, the only one that goes on to reload pictures.
  // Reading results[0] relies on each "Failed Flip" row having at least one result.
  if (c.reports == std::vector<std::string>{"Failed Flip"} && c.results[0] == DDERR_SURFACELOST &&
      !FindResource(ResourceType::kDdf, 110, &art)) {
    GTEST_SKIP() << "the restore reloads the embedded pictures, which this build lacks";
  }
  std::vector<SurfaceCall> calls;
  TheDevices().display.PrimarySurface->SetCallLog(&calls);
  if (!c.results.empty())
    TheDevices().display.PrimarySurface->InjectResult(c.results[0],
                                                      static_cast<int>(c.results.size()));
  if (c.restoreFails) FailNextDisplayCall(DisplayOp::kRestoreAllSurfaces);
  PresentFrame(TheDevices().display);
  TheDevices().display.PrimarySurface->SetCallLog(nullptr);
  ASSERT_EQ(calls.size(), c.flags.size());
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].flags, c.flags[i]);
  std::vector<std::string> messages;
  for (const Report& r : reports_) {
    if (r.message != "Failed Restore Surfaces") messages.push_back(r.message);
  }
  // Compares the whole list, so an extra, missing or reordered message fails as well.
  EXPECT_EQ(messages, c.reports);
}

INSTANTIATE_TEST_SUITE_P(
    Results, PresentWindowFailures,
    ::testing::Values(
        PresentFailureCase{"BusyTwice",
                           {DDERR_WASSTILLDRAWING, DDERR_WASSTILLDRAWING},
                           false,
                           {DDBLT_ASYNC, DDBLT_WAIT | DDBLT_ASYNC},
                           {"Failed Flip"}},
        PresentFailureCase{"Other", {DDERR_GENERIC}, false, {DDBLT_ASYNC}, {"Failed Flip"}},
        PresentFailureCase{"LostRestoreFails",
                           {DDERR_SURFACELOST},
                           true,
                           {DDBLT_ASYNC},
                           {"Failed RestoreSurface"}},
        PresentFailureCase{
            "LostRestoredButNotShown", {DDERR_SURFACELOST}, false, {DDBLT_ASYNC}, {"Failed Flip"}}),
    [](const ::testing::TestParamInfo<PresentFailureCase>& info) {
      return std::string(info.param.name);
    });

// Complements the busy-twice row by checking the pixels: the second copy must deliver the complete
// frame, without a report.
TEST_F(PresentWindowTest, BusyOnceIsShownByTheRetry) {
  TheDevices().display.PrimarySurface->InjectResult(DDERR_WASSTILLDRAWING, 1);
  PresentFrame(TheDevices().display);
  EXPECT_TRUE(PrimaryShows({0, 0, 640, 480}, {0, 0, 640, 480}));
  EXPECT_TRUE(reports_.empty());
}

// Full screen: a flipping primary surface with its attached back buffer.
class PresentFullScreenTest : public ::testing::Test {
 protected:
  // The test's own settings record, the one the display keeps.
  AppSettingsRecord AppSettings;
  void SetUp() override {
    ClearDisplayFaults();
    // The callback captures this fixture, so TearDown has to stop the watch before the fixture
    // goes away.
    errorWatch.Start([this](const char* m, uint32_t n) { reports_.push_back({m, n}); });
    AppSettings.ScreenMode = kScreenModeFull;
    // Must be 0 for the tests that expect a flip, as an inactive full-screen program presents
    // nothing.
    AppSettings.inactive = 0;
    // The display made by hand keeps the settings as CreateDisplaySurfaces would.
    TheDevices().display.settings = &AppSettings;
    // The order is fixed: the primary surface needs the DirectDraw object, and the back surface is
    // obtained from the primary one. A fatal failure here skips the test body, but TearDown still
    // runs.
    ASSERT_EQ(TheDevices().display.CreateDirectDraw(), 1u);
    ASSERT_EQ(TheDevices().display.CreatePrimarySurface(nullptr, 640, 480, 8, 1, kScreenModeFull),
              1u);
    ASSERT_EQ(TheDevices().display.GetAttachedBackSurface(&TheDevices().display.BackSurface), 1u);
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x)
        TheDevices().display.BackSurface->SetPixel(x, y, testing::Pattern(x, y, 4));
    }
  }
  void TearDown() override {
    TheDevices().display.ReleaseDirectDraw();
    errorWatch.Stop();
    ClearDisplayFaults();
    // The record is a member of the fixture, so the global display must not keep its address after
    // the test.
    TheDevices().display.settings = nullptr;
  }
  // Holds after a flip only if the shown picture is also still in the back surface; a bare
  // exchange of two different pictures would not match.
  bool PrimaryMatchesBack() const {
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x) {
        if (TheDevices().display.PrimarySurface->GetPixel(x, y) !=
            TheDevices().display.BackSurface->GetPixel(x, y))
          return false;
      }
    }
    return true;
  }
  std::vector<Report> reports_;
  ::sorumedo::testing::ShellWatch errorWatch;
};

TEST_F(PresentFullScreenTest, FlipsAndRetriesOnceWithWait) {
  std::vector<SurfaceCall> calls;
  TheDevices().display.PrimarySurface->SetCallLog(&calls);
  PresentFrame(TheDevices().display);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, SurfaceCall::Op::kFlip);
  EXPECT_EQ(calls[0].flags, 0u);
  EXPECT_TRUE(PrimaryMatchesBack());

  // The log stays attached, so it is emptied to make the second frame's calls count from zero.
  calls.clear();
  TheDevices().display.PrimarySurface->InjectResult(DDERR_WASSTILLDRAWING, 1);
  PresentFrame(TheDevices().display);
  ASSERT_EQ(calls.size(), 2u);
  // The first flip carries no flags; the retry after a busy answer waits.
  EXPECT_EQ(calls[1].flags, DDFLIP_WAIT);
  EXPECT_TRUE(reports_.empty());
  TheDevices().display.PrimarySurface->SetCallLog(nullptr);
}

TEST_F(PresentFullScreenTest, InactiveShowsNothingAndRestoresNothing) {
  AppSettings.inactive = 1;
  std::vector<SurfaceCall> calls;
  TheDevices().display.PrimarySurface->SetCallLog(&calls);
  PresentFrame(TheDevices().display);
  EXPECT_TRUE(calls.empty());
  // A restore while in the background does not touch the surfaces.
  FailNextDisplayCall(DisplayOp::kRestoreAllSurfaces);
  // Returns 1 although a failure is armed, which shows that the surfaces were left alone; in
  // window mode the same set-up returns 0.
  EXPECT_EQ(RestoreGraphics(TheDevices().display), 1u);
  EXPECT_TRUE(reports_.empty());
  // The armed failure was not used up by the skipped restore, so it is disarmed here.
  ClearDisplayFaults();
  TheDevices().display.PrimarySurface->SetCallLog(nullptr);
}

TEST_F(PresentFullScreenTest, LostFlipWhoseRestoreFails) {
  TheDevices().display.PrimarySurface->InjectResult(DDERR_SURFACELOST, 1);
  FailNextDisplayCall(DisplayOp::kRestoreAllSurfaces);
  PresentFrame(TheDevices().display);
  // Two reports in this order: the restore's own, then the presentation's. The second carries the
  // flip's error, DDERR_SURFACELOST, rather than a code from the restore.
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[0].message, "Failed Restore Surfaces");
  EXPECT_EQ(reports_[1].message, "Failed RestoreSurface");
  EXPECT_EQ(reports_[1].number, DDERR_SURFACELOST);
}

}  // namespace
}  // namespace sorumedo
