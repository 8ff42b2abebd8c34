// Sprite-font lines, shadowed GDI text, the chat line, the phase banners and the observer panel.
#include "render/text_renderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dxctrl/devices.h"
#include "platform/display/gdi.h"
#include "render_fixture.h"

namespace sorumedo {
namespace {

using testing::RenderTest;

// Judges the text drawing by two kinds of evidence: the log of copies made onto the back surface,
// for sprite glyphs and banners, and pixels read back from that surface, for GDI text. The fixture
// prepares a grey palette, a font and a match in which the local player is alive during a battle;
// each test then changes only the match fields its case depends on. Those fields belong to state
// shared through GameLock(), so TearDown has to put back what would outlast the fixture.
class TextRendererTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // The back surface needs the palette's black and white for GDI text.
    ASSERT_EQ(TheDevices().display.DirectDrawObject->CreatePalette(DDPCAPS_8BIT, GreyPalette(),
                                                                   &palette_),
              DD_OK);
    // With this grey ramp a pixel's index equals its brightness, so white text reads back as 255
    // and its black shadow as 0.
    TheDevices().display.BackSurface->SetPalette(palette_);
    LogFont logFont{18, 0, 0, 900,       FW_NORMAL,  0, 0, 0, DEFAULT_CHARSET,
                    0,  0, 0, FF_SCRIPT, "ＭＳ 明朝"};
    // The result may be null where the font can't be had; tests that need visible text skip or
    // leave out those checks then.
    font_ = CreateFontIndirectA(&logFont);
    // DrawShadowText is handed its font, while DrawChatLine and DrawObserverPanel get no font
    // argument, so the setting has to be filled before they run.
    AppSettings.gameFont = font_;
    // The operand of sizeof is not evaluated, so this statement takes the lock once, not twice.
    std::memset(GameLock()->PlayerTable, 0, sizeof(GameLock()->PlayerTable));
    GameLock()->PlayerTable[0].state = kStateAlive;
    // The old pointer is kept because the match is about to point into chatBuffer_, which dies
    // with the fixture.
    savedChat_ = GameLock()->chatLine;
    GameLock()->chatLine = chatBuffer_;
    GameLock()->chatLineTimer = 0;
    GameLock()->battle.killerSlot = 0;
    GameLock()->GroupData.phase = kPhaseBattle;
  }
  void TearDown() override {
    // The observer test points a slot at an array local to its body, which is gone by now, so no
    // name may stay behind.
    for (NetPlayerRecord& slot : GameLock()->NetPlayerTable) slot.name = nullptr;
    GameLock()->chatLine = savedChat_;
    GameLock()->chatLineTimer = 0;
    GameLock()->GroupData.phase = kPhaseNoBattle;
    std::memset(GameLock()->PlayerTable, 0, sizeof(GameLock()->PlayerTable));
    if (font_ != nullptr) DeleteObject(font_);
    RenderTest::TearDown();
  }

  // A palette with black at 0 and white at 255 and greys between.
  static const PaletteEntry* GreyPalette() {
    // Static storage keeps the returned pointer valid after the call; a repeated call writes the
    // same values again.
    static PaletteEntry entries[256];
    for (int i = 0; i < 256; ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      entries[i] = {v, v, v, 0};
    }
    return entries;
  }

  // Pixels of one value inside a rectangle.
  static int CountIn(const BlitRect& r, uint32_t value) {
    int count = 0;
    // Right and bottom are exclusive: {30, 50, 400, 100} covers x 30 to 399 and y 50 to 99, so
    // rectangles that share an edge count no pixel twice.
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x)
        count += TheDevices().display.BackSurface->GetPixel(x, y) == value;
    }
    return count;
  }

  sorumedo::Palette* palette_ = nullptr;
  FontObject font_ = nullptr;
  char chatBuffer_[kChatLineSize] = {};
  char* savedChat_ = nullptr;
};

struct AsciiCase {
  const char* name;
  int32_t x, y;
  const char* text;
  std::vector<int32_t> pens;    // x of every glyph copy, in order
  std::vector<BlitRect> cells;  // the first few cells, when checked
  // Number of refused copies that must be reported. Refused glyphs still appear in pens, because
  // the log holds attempts as well as successes.
  size_t reports;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name on failure
  // instead of its raw bytes.
  friend void PrintTo(const AsciiCase& c, std::ostream* out) { *out << c.name; }
};

class AsciiLines : public TextRendererTest, public ::testing::WithParamInterface<AsciiCase> {};

TEST_P(AsciiLines, PlacesOneGlyphPer16Pixels) {
  const AsciiCase& c = GetParam();
  // The reference is taken before drawing and fills up while DrawAsciiText runs, so the loop below
  // sees its copies.
  std::vector<SurfaceCall>& calls = LogBackCalls();
  DrawAsciiText(TheDevices().display, c.x, c.y, c.text);
  std::vector<int32_t> pens;
  for (const SurfaceCall& call : calls) {
    pens.push_back(call.x);
    EXPECT_EQ(call.y, c.y);
    EXPECT_EQ(call.source, TheDevices().display.FontAsciiSurface);
    EXPECT_EQ(call.flags, DDBLTFAST_SRCCOLORKEY);
  }
  EXPECT_EQ(pens, c.pens);
  // Bounded by both sizes, so a missing copy can't cause a read past the log; the comparison of
  // pens has already reported it.
  for (size_t i = 0; i < c.cells.size() && i < calls.size(); ++i) {
    EXPECT_EQ(testing::AsBlit(calls[i].sourceRect), c.cells[i]) << "glyph " << i;
  }
  EXPECT_EQ(reports_.size(), c.reports);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  for (const testing::Report& r : reports_) EXPECT_EQ(r.message.rfind("BltError Font:", 0), 0u);
}

std::vector<int32_t> EndLinePens() {
  // "It ends when a ESC key is pushed." at x 32: 33 cells up to x 544, six of them spaces.
  const char* text = "It ends when a ESC key is pushed.";
  std::vector<int32_t> pens;
  for (int i = 0; text[i] != 0; ++i) {
    // A space still uses up its index, so the pen moves on without a copy: the first 'e' has index
    // 3 and lands at 32 + 48 = 80.
    if (text[i] != ' ') pens.push_back(32 + 16 * i);
  }
  return pens;
}

// The expected cells follow from 16 glyphs a row starting at the space: 'B' is 66, 66 - 32 = 34,
// which is row 2, column 2, so its cell starts at (32, 32). For byte 1 the difference is -31, and
// division truncating toward zero gives column -15 and row -1, hence (-240, -16).
INSTANTIATE_TEST_SUITE_P(
    Lines, AsciiLines,
    ::testing::Values(
        AsciiCase{"SpacesAdvanceWithoutACopy",
                  0,
                  0,
                  "A B",
                  {0, 32},
                  {{16, 32, 32, 48}, {32, 32, 48, 48}},
                  0},
        AsciiCase{"EndLine", 32, 384, "It ends when a ESC key is pushed.", EndLinePens(), {}, 0},
        AsciiCase{"Empty", 10, 10, "", {}, {}, 0},
        AsciiCase{"StartsAtTheRightEdge", 640, 0, "ABC", {}, {}, 0},
        // Glyphs past 624 reach beyond the screen: refused, reported, the pen goes on to 640.
        AsciiCase{"RunsOffTheRightEdge", 600, 0, "ABCDE", {600, 616, 632}, {}, 1},
        // A byte without a glyph is refused and reported; the next glyph is 16 further on.
        AsciiCase{"ByteWithoutAGlyph",
                  0,
                  100,
                  "a\x01z\xe3",
                  {0, 16, 32, 48},
                  {{16, 64, 32, 80}, {-240, -16, -224, 0}, {160, 80, 176, 96}},
                  2}),
    [](const ::testing::TestParamInfo<AsciiCase>& info) { return std::string(info.param.name); });

TEST_F(TextRendererTest, GlyphsAreKeyedCopiesOfTheirCells) {
  // Taken before drawing, since a keyed copy leaves the old background showing wherever the glyph
  // has the key colour.
  const std::vector<uint8_t> before = Back();
  DrawAsciiText(TheDevices().display, 100, 200, "Hi");
  EXPECT_TRUE(ShowsCopy(before, 100, 200, TheDevices().display.FontAsciiSurface,
                        Rect{128, 32, 144, 48}, true));
  EXPECT_TRUE(ShowsCopy(before, 116, 200, TheDevices().display.FontAsciiSurface,
                        Rect{144, 64, 160, 80}, true));
  EXPECT_TRUE(reports_.empty());
}

TEST_F(TextRendererTest, ShadowTextIsWhiteOverBlackTwoPixelsDownRight) {
  if (font_ == nullptr) GTEST_SKIP() << "no Japanese font installed";
  // 100 is neither the text's 255 nor the shadow's 0, so the counts below see only what the call
  // painted.
  FillBack(100);
  DrawShadowText(TheDevices().display, 40, 60, "Sorumedo そるめーど", font_);
  const BlitRect area{30, 50, 400, 100};
  const int white = CountIn(area, 255), black = CountIn(area, 0);
  EXPECT_GT(white, 50);
  EXPECT_GT(black, 10);
  // Nothing is painted above or left of the text corner: the shadow lies down and right.
  EXPECT_EQ(CountIn({0, 0, 640, 58}, 255) + CountIn({0, 0, 640, 58}, 0), 0);
  EXPECT_EQ(CountIn({0, 0, 38, 480}, 255) + CountIn({0, 0, 38, 480}, 0), 0);
  // Black pixels exist right of and below the last white ones (the shadow's offset).
  int maxWhiteY = 0, maxBlackY = 0;
  for (int32_t y = 50; y < 100; ++y) {
    for (int32_t x = 30; x < 400; ++x) {
      const uint32_t p = TheDevices().display.BackSurface->GetPixel(x, y);
      // Rows are visited downwards, so plain assignment ends with the lowest row of each colour.
      // If the last white row is 74, the last black one must be 76.
      if (p == 255) maxWhiteY = y;
      if (p == 0) maxBlackY = y;
    }
  }
  EXPECT_EQ(maxBlackY, maxWhiteY + 2);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(TextRendererTest, NoDeviceContextMeansNoTextAndNoReport) {
  const std::vector<uint8_t> before = Back();
  // Without a device context GDI can't draw. The call must then leave every pixel alone and stay
  // silent, unlike a refused glyph copy, which is reported.
  FailNextDisplayCall(DisplayOp::kGetDC);
  DrawShadowText(TheDevices().display, 40, 60, "name", font_);
  EXPECT_EQ(Changed(before), 0);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(TextRendererTest, ChatLineOnlyWhileItsTimerRuns) {
  if (font_ == nullptr) GTEST_SKIP() << "no Japanese font installed";
  std::strcpy(GameLock()->chatLine, "Alice : Clean HIT!");
  const std::vector<uint8_t> before = Back();
  GameLock()->chatLineTimer = 0;
  DrawChatLine(TheDevices().display, *GameLock());
  EXPECT_EQ(Changed(before), 0);
  // 1 is the smallest running value, so this and the 0 above pin both sides of the condition.
  GameLock()->chatLineTimer = 1;
  DrawChatLine(TheDevices().display, *GameLock());
  EXPECT_GT(CountIn({32, 448, 640, 480}, 255), 20);
  EXPECT_EQ(CountIn({0, 0, 640, 440}, 255), 0);
}

TEST_F(TextRendererTest, PhaseBannerFollowsThePhase) {
  struct Case {
    uint8_t phase;
    int32_t x;
    BlitRect source;
  };
  // Phase 3 shares the battle banner, so of these phases only kPhaseNoBattle selects the other
  // one. That one is 224 wide and ends at 416 + 224 = 640, exactly the screen's right edge.
  const Case cases[] = {{kPhaseNoBattle, 416, {0, 136, 224, 176}},
                        {kPhaseBattle, 436, {0, 96, 184, 136}},
                        {3, 436, {0, 96, 184, 136}}};
  for (const Case& c : cases) {
    GameLock()->GroupData.phase = c.phase;
    std::vector<SurfaceCall>& calls = LogBackCalls();
    DrawPhaseBanner(TheDevices().display, *GameLock());
    // The log must start afresh with each LogBackCalls(), or the second case would count two
    // copies.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].x, c.x);
    EXPECT_EQ(calls[0].y, 432);
    EXPECT_EQ(calls[0].source, TheDevices().display.LetterSurface);
    EXPECT_EQ(calls[0].flags, DDBLTFAST_SRCCOLORKEY);
    EXPECT_EQ(testing::AsBlit(calls[0].sourceRect), c.source);
  }
}

TEST_F(TextRendererTest, ObserverPanelOnlyOnceTheLocalPlayerIsGone) {
  char killer[] = "Bob";
  GameLock()->NetPlayerTable[5].name = killer;
  GameLock()->battle.killerSlot = 5;
  // Any of these nonzero states must suppress the whole panel, even with a killer name ready; only
  // state 0 below brings it up.
  for (int32_t state : {10, 9, 1}) {
    GameLock()->PlayerTable[0].state = state;
    const std::vector<uint8_t> before = Back();
    DrawObserverPanel(TheDevices().display, *GameLock());
    EXPECT_EQ(Changed(before), 0) << "state " << state;
  }

  GameLock()->PlayerTable[0].state = 0;
  std::vector<SurfaceCall>& calls = LogBackCalls();
  DrawObserverPanel(TheDevices().display, *GameLock());
  // Just the two banners are logged. The killer's name is GDI text, so it adds no entry and is
  // looked for by its white pixels.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].x, 48);
  EXPECT_EQ(calls[0].y, 416);
  EXPECT_EQ(testing::AsBlit(calls[0].sourceRect), (BlitRect{0, 64, 192, 96}));
  EXPECT_EQ(calls[1].x, 436);  // a battle still runs
  if (font_ != nullptr) {
    EXPECT_GT(CountIn({32, 400, 200, 420}, 255), 5);
  }
}

TEST_F(TextRendererTest, ObserverPanelWithoutAKillerNameDrawsBothBanners) {
  GameLock()->PlayerTable[0].state = 0;
  GameLock()->battle.killerSlot = 2;  // slot 2 has no name
  GameLock()->GroupData.phase = kPhaseNoBattle;
  std::vector<SurfaceCall>& calls = LogBackCalls();
  const std::vector<uint8_t> before = Back();
  DrawObserverPanel(TheDevices().display, *GameLock());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].x, 416);
  EXPECT_EQ(testing::AsBlit(calls[1].sourceRect), (BlitRect{0, 136, 224, 176}));
  // No text: only the two banners' areas changed.
  EXPECT_EQ(CountIn({32, 400, 240, 416}, 255), 0);
  EXPECT_TRUE(
      ShowsCopy(before, 48, 416, TheDevices().display.LetterSurface, Rect{0, 64, 192, 96}, true));
  // A killer slot outside the table is treated as having no name.
  GameLock()->battle.killerSlot = 99;
  // The same log goes on growing, so without clearing it the second call would bring the count to
  // four.
  calls.clear();
  DrawObserverPanel(TheDevices().display, *GameLock());
  EXPECT_EQ(calls.size(), 2u);
}

}  // namespace
}  // namespace sorumedo
