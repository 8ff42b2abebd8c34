// Characters, shots, explosions and the life gauge on real surfaces.
#include "platform/display/desktop.h"
#include "render/sprite_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dxctrl/devices.h"
#include "render_fixture.h"

namespace sorumedo {
namespace {

using testing::RenderTest;

// Sets up the renderer tests that place PlayerTable and BombTable records by hand, draw them
// through the real display, and compare the logged back-surface calls and pixels with expected
// values. RenderTest supplies the surfaces, the patterned sheets and the report list; this class
// adds empty tables, so a test sees only the records it writes itself. A zeroed record has state
// 0, which draws neither a character nor a shot.
class SpriteRendererTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // The tables are reached through GameLock() and do not belong to the fixture, so records from
    // an earlier test could still be in them. One leftover record would add a copy and upset the
    // exact call counts checked below.
    std::memset(GameLock()->PlayerTable, 0, sizeof(GameLock()->PlayerTable));
    std::memset(GameLock()->BombTable, 0, sizeof(GameLock()->BombTable));
  }
  void TearDown() override {
    std::memset(GameLock()->PlayerTable, 0, sizeof(GameLock()->PlayerTable));
    std::memset(GameLock()->BombTable, 0, sizeof(GameLock()->BombTable));
    RenderTest::TearDown();
  }
};

// One record to draw and the single copy expected from it. Cases that draw nothing stop after
// drawn, and aggregate initialization zeroes the members left out.
struct SpriteCase {
  // Becomes the suffix of the GoogleTest test name, so it must be unique within the table and hold
  // only characters valid there: letters, digits or underscores.
  const char* name;
  bool shot;  // a BombTable record, else a PlayerTable record
  // State 10 shows the normal sprite, 9 down to 1 the explosion frames, and 0 nothing. The
  // character picks the sheet row; the facing or direction picks the column.
  int32_t state, character, facingOrDirection;
  // The cell's top-left corner before clipping; it may be negative or so far out that nothing is
  // visible.
  int32_t screenX, screenY;
  bool drawn;
  bool effectSheet;  // copied from EffectSurface, else CharacterSurface
  // Differs from screenX and screenY only when the left or top edge cuts the cell; the coordinate
  // is then 0.
  int32_t x, y;      // where the copy lands
  // The part of the sheet left after clipping, with right and bottom exclusive, so its size is
  // also the size of the area drawn.
  BlitRect source;
  const char* tag;  // what a failure would report
  // GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
  // of the raw bytes of the struct.
  friend void PrintTo(const SpriteCase& c, std::ostream* out) { *out << c.name; }
};

class SpriteCells : public SpriteRendererTest, public ::testing::WithParamInterface<SpriteCase> {};

TEST_P(SpriteCells, PicksTheCellAndClipsIt) {
  const SpriteCase& c = GetParam();
  // SetUp ends by filling the back surface with kUnderneath, so this snapshot holds that value
  // everywhere.
  const std::vector<uint8_t> before = Back();
  // This is a reference to the fixture's own log, so the calls made by the draw below appear in
  // it.
  std::vector<SurfaceCall>& calls = LogBackCalls();
  if (c.shot) {
    // Slot 2 is the only record in use, so exactly one copy is expected. The two record types
    // order their fields differently: a shot has its position before the character, a player has
    // the character right after the state.
    GameLock()->BombTable[2] =
        BombRecord{c.state, 0, 0, c.screenX, c.screenY, c.character, c.facingOrDirection, 0};
    DrawShots(TheDevices().display, *GameLock());
  } else {
    GameLock()->PlayerTable[2] = PlayerRecord{
        c.state, c.character, 0, 0, c.screenX, c.screenY, 100, 100, c.facingOrDirection, 0, 0};
    DrawCharacters(TheDevices().display, GameLock()->PlayerTable);
  }
  if (!c.drawn) {
    // A sprite that is out of play or wholly off screen must make no call at all; a call with an
    // empty rectangle would fail here.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Changed(before), 0);
    return;
  }
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].flags, DDBLTFAST_SRCCOLORKEY);
  EXPECT_EQ(calls[0].source, c.effectSheet ? TheDevices().display.EffectSurface
                                           : TheDevices().display.CharacterSurface);
  EXPECT_EQ(calls[0].x, c.x);
  EXPECT_EQ(calls[0].y, c.y);
  EXPECT_EQ(testing::AsBlit(calls[0].sourceRect), c.source);
  const Rect source{c.source.left, c.source.top, c.source.right, c.source.bottom};
  EXPECT_TRUE(ShowsCopy(
      before, c.x, c.y,
      c.effectSheet ? TheDevices().display.EffectSurface : TheDevices().display.CharacterSurface,
      source, true));
  // Nothing outside the copy changed.
  const int area = (c.source.right - c.source.left) * (c.source.bottom - c.source.top);
  // The area is an upper bound because key pixels leave the back surface as it was. A whole
  // character cell has 32 x 32 = 1024 pixels, of which the 4 x 4 key corner stays, so 1008 change.
  // Sheet patterns stay within 1..200 and never equal kUnderneath (222), so every copied pixel
  // counts as changed.
  EXPECT_LE(Changed(before), area);
  EXPECT_TRUE(reports_.empty());
}

// Character cells start at (32 * facing, 32 * character); shots use the same rows but columns 4 +
// direction, so direction 2 of character 3 starts at (192, 96). Explosions take row 0 of the
// effect sheet at column 9 - state: state 9 gives x 0, state 5 gives 128, state 1 gives 256.
// Clipping moves the source along with the screen position: at screenX -31 only column 63 of the
// cell 32..64 is left, drawn at x 0, and at -32 nothing is.
INSTANTIATE_TEST_SUITE_P(
    Cells, SpriteCells,
    ::testing::Values(SpriteCase{"CharacterFacingLeft",
                                 false,
                                 10,
                                 5,
                                 3,
                                 200,
                                 150,
                                 true,
                                 false,
                                 200,
                                 150,
                                 {96, 160, 128, 192},
                                 "character"},
                      SpriteCase{"CharacterLeftEdgeOneColumn",
                                 false,
                                 10,
                                 0,
                                 1,
                                 -31,
                                 100,
                                 true,
                                 false,
                                 0,
                                 100,
                                 {63, 0, 64, 32},
                                 "character"},
                      SpriteCase{"CharacterLeftEdgeGone", false, 10, 0, 1, -32, 100, false},
                      SpriteCase{"CharacterBottomRightCorner",
                                 false,
                                 10,
                                 14,
                                 2,
                                 620,
                                 470,
                                 true,
                                 false,
                                 620,
                                 470,
                                 {64, 448, 84, 458},
                                 "character"},
                      SpriteCase{"CharacterTopEdge",
                                 false,
                                 10,
                                 1,
                                 0,
                                 50,
                                 -20,
                                 true,
                                 false,
                                 50,
                                 0,
                                 {0, 52, 32, 64},
                                 "character"},
                      SpriteCase{"CharacterBelowTheScreen", false, 10, 1, 0, 50, 480, false},
                      SpriteCase{"OutOfPlayNotDrawn", false, 0, 3, 0, 100, 100, false},
                      SpriteCase{"ExplodingCharacterFirstFrame",
                                 false,
                                 9,
                                 3,
                                 0,
                                 100,
                                 100,
                                 true,
                                 true,
                                 100,
                                 100,
                                 {0, 0, 32, 32},
                                 "Effect"},
                      SpriteCase{"ExplodingCharacterLastFrame",
                                 false,
                                 1,
                                 3,
                                 0,
                                 100,
                                 100,
                                 true,
                                 true,
                                 100,
                                 100,
                                 {256, 0, 288, 32},
                                 "Effect"},
                      SpriteCase{"ShotDown",
                                 true,
                                 10,
                                 3,
                                 2,
                                 300,
                                 200,
                                 true,
                                 false,
                                 300,
                                 200,
                                 {192, 96, 224, 128},
                                 "Shot"},
                      SpriteCase{"ShotRightEdge",
                                 true,
                                 10,
                                 0,
                                 1,
                                 630,
                                 10,
                                 true,
                                 false,
                                 630,
                                 10,
                                 {160, 0, 170, 32},
                                 "Shot"},
                      SpriteCase{"FreeShotNotDrawn", true, 0, 0, 1, 300, 200, false},
                      SpriteCase{"ShotExplosionMiddleFrame",
                                 true,
                                 5,
                                 0,
                                 1,
                                 0,
                                 -31,
                                 true,
                                 true,
                                 0,
                                 0,
                                 {128, 31, 160, 32},
                                 "Effect"}),
    [](const ::testing::TestParamInfo<SpriteCase>& info) { return std::string(info.param.name); });

// Checks the painter's order: slots are drawn from high to low, so a lower slot covers a higher
// one. The source top is 32 * character, which tells the three copies apart in the log.
TEST_F(SpriteRendererTest, LowerSlotsLieOnTopAndSlotZeroAboveAll) {
  // Slots 0, 3 and 6 on the same spot with different characters and facings.
  GameLock()->PlayerTable[0] = PlayerRecord{10, 1, 0, 0, 300, 200, 100, 100, 0, 0, 0};
  GameLock()->PlayerTable[3] = PlayerRecord{10, 2, 0, 0, 300, 200, 100, 100, 1, 0, 0};
  GameLock()->PlayerTable[6] = PlayerRecord{10, 3, 0, 0, 300, 200, 100, 100, 2, 0, 0};
  std::vector<SurfaceCall>& calls = LogBackCalls();
  const std::vector<uint8_t> before = Back();
  DrawCharacters(TheDevices().display, GameLock()->PlayerTable);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].sourceRect.top, 96);  // slot 6 first
  EXPECT_EQ(calls[1].sourceRect.top, 64);
  EXPECT_EQ(calls[2].sourceRect.top, 32);  // slot 0 last
  // Slot 0's cell shows whole, apart from its key corner where slot 3's shows through.
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      // Follows the layers from the top down: slot 0, then 3, then 6, then the background, moving
      // on whenever a pixel holds the key value 0. All cells are keyed in the same 4 x 4 corner,
      // so those 16 pixels fall through to kUnderneath, and elsewhere slot 0's value stands.
      uint32_t want = TheDevices().display.CharacterSurface->GetPixel(x, 32 + y);
      if (want == 0) want = TheDevices().display.CharacterSurface->GetPixel(32 + x, 64 + y);
      if (want == 0) want = TheDevices().display.CharacterSurface->GetPixel(64 + x, 96 + y);
      if (want == 0) want = testing::kUnderneath;
      ASSERT_EQ(TheDevices().display.BackSurface->GetPixel(300 + x, 200 + y), want)
          << x << "," << y;
    }
  }
}

TEST_F(SpriteRendererTest, ShotsGoInSlotOrder) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    // Steps of 40 keep the 32-pixel cells apart and inside the screen, so no copy is clipped. Each
    // slot gets its own character, and its x tells which slot a call came from.
    GameLock()->BombTable[slot] = BombRecord{10, 0, 0, 40 * slot, 100, slot, slot % 4, 0};
  }
  std::vector<SurfaceCall>& calls = LogBackCalls();
  DrawShots(TheDevices().display, *GameLock());
  ASSERT_EQ(calls.size(), 8u);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    EXPECT_EQ(calls[slot].x, 40 * slot);
    // Shots run upward from slot 0, the reverse of the characters. Slot 5, for instance, has
    // direction 5 % 4 = 1 and so expects column 5, row 5.
    EXPECT_EQ(testing::AsBlit(calls[slot].sourceRect), CellRect(4 + slot % 4, slot));
  }
}

TEST_F(SpriteRendererTest, BadCellIsReportedWithItsTagAfterClipping) {
  // Character 20 has no row in the sheet; clipped at the left edge first.
  GameLock()->PlayerTable[1] = PlayerRecord{10, 20, 0, 0, -10, 5, 100, 100, 1, 0, 0};
  // Slot 0 is drawn after slot 1, so its pixels show that a failed copy does not end the loop.
  GameLock()->PlayerTable[0] = PlayerRecord{10, 0, 0, 0, 100, 100, 100, 100, 0, 0, 0};
  DrawCharacters(TheDevices().display, GameLock()->PlayerTable);
  ASSERT_EQ(reports_.size(), 1u);
  // The numbers are the destination x:y, then the source left:top:right:bottom, all after
  // clipping. Facing 1 starts at 32 and loses 10 columns, giving 42 at x 0; character 20 gives
  // rows 640 to 672.
  EXPECT_EQ(reports_[0].message, "BltError character:0:5,42:640:64:672");
  // The next character is still drawn.
  EXPECT_EQ(TheDevices().display.BackSurface->GetPixel(110, 110),
            TheDevices().display.CharacterSurface->GetPixel(10, 10));
  reports_.clear();
  // Character 16 gives rows 512 to 544, and direction 0 gives shot column 4, so x runs from 128 to
  // 160. Nothing is clipped here.
  GameLock()->BombTable[4] = BombRecord{10, 0, 0, 10, 20, 16, 0, 0};
  DrawShots(TheDevices().display, *GameLock());
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].message, "BltError Shot:10:20,128:512:160:544");
}

// An expected bar for one life value. Where there is a bar, right is 18 + 2 * shownLife + 1, so 37
// gives 93; life 0 has no bar, not a bar one pixel wide.
struct GaugeCase {
  int32_t shownLife;
  bool bar;
  int32_t right;  // exclusive
};

TEST_F(SpriteRendererTest, GaugeFrameAndBarFollowShownLife) {
  const GaugeCase cases[] = {{0, false, 0}, {1, true, 21}, {37, true, 93}, {100, true, 219}};
  AppSettings.lifeGageColor = 21;
  for (const GaugeCase& c : cases) {
    FillBack(testing::kUnderneath);
    const std::vector<uint8_t> before = Back();
    // Only shownLife is set; the state stays 0, so the gauge is drawn whether or not slot 0 is in
    // play.
    GameLock()->PlayerTable[0].shownLife = c.shownLife;
    GameLock()->PlayerTable[3].shownLife = 50;  // only slot 0 counts
    std::vector<SurfaceCall>& calls = LogBackCalls();
    DrawLifeGage(TheDevices().display, *GameLock());
    // The frame is copied in every case, and the bar is a second call made after it, so that the
    // fill lies on top.
    ASSERT_EQ(calls.size(), c.bar ? 2u : 1u) << c.shownLife;
    EXPECT_EQ(calls[0].op, SurfaceCall::Op::kBltFast);
    EXPECT_EQ(calls[0].x, 16);
    EXPECT_EQ(calls[0].y, 32);
    EXPECT_EQ(testing::AsBlit(calls[0].sourceRect), (BlitRect{0, 32, 205, 48}));
    EXPECT_EQ(calls[0].flags, DDBLTFAST_SRCCOLORKEY);
    if (c.bar) {
      EXPECT_EQ(calls[1].op, SurfaceCall::Op::kBlt);
      EXPECT_EQ(calls[1].flags, DDBLT_COLORFILL | DDBLT_ASYNC);
      EXPECT_EQ(calls[1].fillColor, 21u);
      EXPECT_EQ(testing::AsBlit(calls[1].destRect), (BlitRect{18, 34, c.right, 46}));
      // The bar's pixels: rows 34..45 from x 18, 2L + 1 wide; the frame around it.
      for (int32_t y = 34; y < 46; ++y) {
        EXPECT_EQ(TheDevices().display.BackSurface->GetPixel(18, y), 21u);
        EXPECT_EQ(TheDevices().display.BackSurface->GetPixel(c.right - 1, y), 21u);
        // The frame covers x 16 to 220, so a bar ending before 221 has a frame pixel just right of
        // it, which must not hold the fill colour. The longest bar here ends at 219.
        if (c.right < 221) {
          EXPECT_NE(TheDevices().display.BackSurface->GetPixel(c.right, y), 21u);
        }
      }
      EXPECT_NE(TheDevices().display.BackSurface->GetPixel(18, 33), 21u);
      EXPECT_NE(TheDevices().display.BackSurface->GetPixel(18, 46), 21u);
    } else {
      // With no bar over it, the whole frame can be compared with its source.
      EXPECT_TRUE(ShowsCopy(before, 16, 32, TheDevices().display.EffectSurface,
                            Rect{0, 32, 205, 48}, true));
    }
  }
  EXPECT_TRUE(reports_.empty());
}

// The fill is repeated only after a busy result, once and with DDBLT_WAIT added; a lost surface or
// another error is reported after the first attempt.
TEST_F(SpriteRendererTest, GaugeBarRetriesOnceThenReports) {
  // Injected results reach the frame's copy first; the frame takes one call per result and one
  // more for its own retry when busy, so the counts below include the frame's calls.
  struct Case {
    const char* name;
    HResult result;
    // Number of back-surface calls that get the injected result. A busy frame uses two, so 3
    // leaves one for the bar, whose waiting retry then succeeds, and 4 makes that retry fail as
    // well. For the other results the frame and the bar use one each. Each count is used up within
    // its own case.
    int count;
    std::vector<uint32_t> fillFlags;
    bool reported;
  };
  const uint32_t fill = DDBLT_COLORFILL | DDBLT_ASYNC;
  const Case cases[] = {
      {"BusyOnce", DDERR_WASSTILLDRAWING, 3, {fill, fill | DDBLT_WAIT}, false},
      {"BusyTwice", DDERR_WASSTILLDRAWING, 4, {fill, fill | DDBLT_WAIT}, true},
      {"Lost", DDERR_SURFACELOST, 2, {fill}, true},
      {"Other", DDERR_GENERIC, 2, {fill}, true},
  };
  GameLock()->PlayerTable[0].shownLife = 50;
  for (const Case& c : cases) {
    reports_.clear();
    std::vector<SurfaceCall>& calls = LogBackCalls();
    TheDevices().display.BackSurface->InjectResult(c.result, c.count);
    DrawLifeGage(TheDevices().display, *GameLock());
    std::vector<uint32_t> fillFlags;
    for (const SurfaceCall& call : calls) {
      // The frame goes through BltFast, so picking out kBlt leaves just the bar's attempts, in
      // order.
      if (call.op == SurfaceCall::Op::kBlt) fillFlags.push_back(call.flags);
    }
    EXPECT_EQ(fillFlags, c.fillFlags) << c.name;
    int gaugeReports = 0;
    for (const testing::Report& r : reports_) {
      // Other reports may come from the frame's own failed copy, so only the bar's message is
      // counted.
      if (r.message == "Failed DrawLifeGage") {
        ++gaugeReports;
        EXPECT_EQ(r.number, c.result) << c.name;
      }
    }
    EXPECT_EQ(gaugeReports, c.reported ? 1 : 0) << c.name;
  }
}

}  // namespace
}  // namespace sorumedo

namespace sorumedo {
namespace {

// Window mode on a 32-bit desktop: the same surfaces hold 32-bit pixels, the gauge takes the
// desktop's pixel value of its colour and keyed copies still skip the value 0.
class DeepDesktopTest : public SpriteRendererTest {
 protected:
  void SetUp() override {
    // The desktop must change before the base SetUp, which creates the surfaces: in window mode
    // they take their pixel depth from the desktop.
    TheDesktop().Set(1024, 768, kFormat32);
    SpriteRendererTest::SetUp();
  }
  void TearDown() override {
    // The display is released first, then the desktop goes back to 8 bits, so that later tests do
    // not get 32-bit surfaces. GoogleTest runs TearDown even after a fatal failure in SetUp, so
    // this happens then too.
    SpriteRendererTest::TearDown();
    TheDesktop().Set(640, 480, kFormat8);
  }
};

TEST_F(DeepDesktopTest, SpritesAndGaugeOnThirtyTwoBitSurfaces) {
  // Stops the test here if the depth did not take effect, since the checks below would then not be
  // about 32-bit pixels.
  ASSERT_EQ(TheDevices().display.BackSurface->bitCount(), 32u);
  // Set after SetUp, yet it still counts: the display was made with a pointer to this record, and
  // the colour is read when the gauge is drawn.
  AppSettings.lifeGageColor = 0x00FFFF00;
  GameLock()->PlayerTable[0] = PlayerRecord{10, 2, 0, 0, -7, 460, 100, 40, 1, 0, 0};
  DrawCharacters(TheDevices().display, GameLock()->PlayerTable);
  DrawLifeGage(TheDevices().display, *GameLock());
  EXPECT_TRUE(reports_.empty());
  // The character clipped at the left and bottom edges, its key corner left alone.
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 25; ++x) {
      // At x -7 and y 460 the cell loses 7 columns on the left and keeps 480 - 460 = 20 rows,
      // leaving 25 x 20 pixels. Facing 1 and character 2 start at (32, 64), so the first visible
      // source pixel is (39, 64).
      const uint32_t s = TheDevices().display.CharacterSurface->GetPixel(32 + 7 + x, 64 + y);
      const uint32_t want = s == 0 ? testing::kUnderneath : s;
      ASSERT_EQ(TheDevices().display.BackSurface->GetPixel(x, 460 + y), want) << x << "," << y;
    }
  }
  EXPECT_EQ(TheDevices().display.BackSurface->GetPixel(18, 34), 0x00FFFF00u);
  // Life 40 gives an exclusive right edge of 19 + 2 * 40 = 99, so (98, 45) is the bar's last pixel
  // and x 99 already belongs to the frame.
  EXPECT_EQ(TheDevices().display.BackSurface->GetPixel(98, 45), 0x00FFFF00u);
  EXPECT_NE(TheDevices().display.BackSurface->GetPixel(99, 40), 0x00FFFF00u);
}

}  // namespace
}  // namespace sorumedo
