// GDI text on surfaces: the game font is a Japanese Mincho face, text lands where asked in the
// exact text colour (no antialiasing), is clipped to the surface and survives cut characters.
#include "platform/display/desktop.h"
#include "platform/display/gdi.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/display/system_palette.h"

namespace sorumedo {
namespace {

// Draws short strings through the GDI-style calls onto small surfaces and reads the pixels back,
// so the checks rest on exact pixel values rather than on stored pictures. One font, made for the
// whole suite, is shared by the tests. A typical test fills a plain background, writes through a
// borrowed device context, then counts or boxes the pixels of the ink value. The context has to be
// given back before the surface lends another.
LogFont GameFontRequest() {
  LogFont f{};
  f.height = 18;
  f.orientation = 900;
  f.weight = FW_NORMAL;
  f.charSet = DEFAULT_CHARSET;
  f.pitchAndFamily = FF_SCRIPT;
  f.faceName = "ＭＳ 明朝";
  return f;
}

// Starts inside out, so the first matching pixel sets all four edges. With no match the edges keep
// these extreme values, and only a count of 0 tells that the box is empty.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
  int count = 0;
};

// Compares raw pixel values, not colours: ink is a palette index on 8-bit surfaces and a packed
// value on deeper ones. It must differ from the background value, or the whole surface counts as
// ink.
Box InkBox(const Surface& s, uint32_t ink) {
  Box b;
  for (int y = 0; y < static_cast<int>(s.height()); ++y)
    for (int x = 0; x < static_cast<int>(s.width()); ++x)
      if (s.GetPixel(x, y) == ink) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
        ++b.count;
      }
  return b;
}

class GdiTextTest : public ::testing::Test {
 protected:
  // The result is not checked here; SetUp asserts it before each test, which gives the missing
  // font a readable message.
  static void SetUpTestSuite() {
    const LogFont request = GameFontRequest();
    font_ = CreateFontIndirectA(&request);
  }
  static void TearDownTestSuite() {
    DeleteObject(font_);
    font_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(font_, nullptr) << "no Japanese font installed"; }
  // Keeps a fault armed by one test from reaching the next, even when an assertion ended that test
  // early.
  void TearDown() override { ClearDisplayFaults(); }

  // value is written as a raw pixel in format f, so 7 means palette index 7 on an 8-bit surface.
  // The null rectangle fills the whole surface.
  SurfacePtr Background(uint32_t w, uint32_t h, const PixelFormat& f, uint32_t value) {
    SurfacePtr s(Surface::Create(w, h, f));
    const BltEffects fx{value};
    s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    return s;
  }

  // Writes text the way the game's shadow text does: transparent, one colour.
  bool Write(Surface* s, int x, int y, const std::string& text, ColorRef colour, int count = -1) {
    DeviceContext* dc = nullptr;
    if (s->GetDC(&dc) != DD_OK) return false;
    FontObject old = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    const bool ok =
        TextOutA(dc, x, y, text.c_str(), count < 0 ? static_cast<int32_t>(text.size()) : count);
    // Puts the previous font back so that the context does not go back with the shared one
    // selected.
    SelectObject(dc, old);
    // EXPECT rather than ASSERT, because the fatal form needs a function returning void.
    EXPECT_EQ(s->ReleaseDC(dc), DD_OK);
    return ok;
  }

  static FontObject font_;
};

FontObject GdiTextTest::font_ = nullptr;

TEST_F(GdiTextTest, GameFontIsAMinchoFaceWithTheRequestedCellHeight) {
  const std::string path = FontFilePath(font_);
  EXPECT_TRUE(path.find("ipam") != std::string::npos || path.find("mincho") != std::string::npos)
      << path;
  SurfacePtr s = Background(64, 32, kFormat8, 7);
  DeviceContext* dc = nullptr;
  ASSERT_EQ(s->GetDC(&dc), DD_OK);
  SelectObject(dc, font_);
  int32_t w = 0, h = 0;
  // The count is in bytes: 3 is one whole character in UTF-8.
  ASSERT_TRUE(GetTextExtentPoint32A(dc, "あ", 3, &w, &h));
  EXPECT_NEAR(h, 18, 1);
  EXPECT_GT(w, 10);
  s->ReleaseDC(dc);

  LogFont other = GameFontRequest();
  other.faceName = "No Such Face At All";
  FontObject fallback = CreateFontIndirectA(&other);
  ASSERT_NE(fallback, nullptr) << "any Japanese face serves when the named one is missing";
  DeleteObject(fallback);
  // The same request has just succeeded, so a null font here comes from the armed fault alone.
  FailNextDisplayCall(DisplayOp::kCreateFont);
  EXPECT_EQ(CreateFontIndirectA(&other), nullptr);
  EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
}

TEST_F(GdiTextTest, TextLandsAtTheCornerInThePaletteBlackAndWhiteWithoutAntialiasing) {
  SurfacePtr s = Background(640, 480, kFormat8, 7);
  // The shadow goes first, 2 pixels right and down; in the other order black would cover parts of
  // the white text.
  ASSERT_TRUE(Write(s.get(), 34, 450, "そるめーど name", Rgb(0, 0, 0)));
  ASSERT_TRUE(Write(s.get(), 32, 448, "そるめーど name", Rgb(255, 255, 255)));
  std::set<uint32_t> values;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) values.insert(s->GetPixel(x, y));
  // Blended glyph edges would add further palette indices to this set.
  EXPECT_EQ(values, (std::set<uint32_t>{0, 7, 255})) << "only the background and the two inks";
  const Box white = InkBox(*s, 255);
  EXPECT_GT(white.count, 50);
  EXPECT_GE(white.left, 32);
  EXPECT_LE(white.left, 36);
  EXPECT_GE(white.top, 448);
  EXPECT_LE(white.bottom, 448 + 18);
  EXPECT_GT(white.right, 32 + 5 * 14) << "five wide characters and a word";
  const Box black = InkBox(*s, 0);
  EXPECT_GT(black.right, white.right) << "the shadow sits 2 pixels right";
}

TEST_F(GdiTextTest, TextIsClippedToTheSurfaceOnEverySide) {
  struct Case {
    const char* name;
    int x, y;
  };
  const Case cases[] = {{"left", -20, 10}, {"top", 5, -9},        {"right", 50, 10},
                        {"bottom", 5, 30}, {"all out", 500, 500}, {"far negative", -100000, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DirectDraw* dd = DirectDraw::Create(TheDesktop());
    ASSERT_EQ(dd->Initialize(DriverKind::kDefault, nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    // Makes the pitch wider than the 64 visible bytes; without it the padding loop below would
    // have nothing to look at.
    dd->SetPitchPadding(16);
    Surface* s = nullptr;
    ASSERT_EQ(dd->CreateSurface({DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, 64, 40, 0,
                                 DDSCAPS_OFFSCREENPLAIN, kFormat8},
                                &s),
              DD_OK);
    const BltEffects fx{7};
    s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    // Text wholly outside the surface still counts as success: clipping is not an error.
    EXPECT_TRUE(Write(s, c.x, c.y, "漢字テキスト", Rgb(255, 255, 255)));
    // The fill writes 7 and the text 255, so a 0 here shows that neither ran past the visible row.
    for (int y = 0; y < 40; ++y)
      for (int k = 64; k < s->pitch(); ++k) ASSERT_EQ(s->Row(y)[k], 7 * 0) << "row padding";
    dd->Release();
  }
}

TEST_F(GdiTextTest, ByteCountCuttingACharacterDrawsOnlyWholeCharacters) {
  const std::string text = "あい";  // 3 bytes each
  SurfacePtr whole = Background(80, 24, kFormat8, 7);
  SurfacePtr first = Background(80, 24, kFormat8, 7);
  SurfacePtr cut = Background(80, 24, kFormat8, 7);
  ASSERT_TRUE(Write(whole.get(), 0, 0, text, Rgb(255, 255, 255), 6));
  ASSERT_TRUE(Write(first.get(), 0, 0, "あ", Rgb(255, 255, 255)));
  // 4 bytes hold the first character and one byte of the second. The ink must equal that of the
  // first alone, so the stray byte draws nothing, not even a '?'.
  ASSERT_TRUE(Write(cut.get(), 0, 0, text, Rgb(255, 255, 255), 4));
  EXPECT_EQ(InkBox(*cut, 255).count, InkBox(*first, 255).count);
  EXPECT_GT(InkBox(*whole, 255).count, InkBox(*first, 255).count);
  SurfacePtr none = Background(80, 24, kFormat8, 7);
  // One byte is less than a character and zero is no text, yet both calls report success.
  EXPECT_TRUE(Write(none.get(), 0, 0, text, Rgb(255, 255, 255), 1));
  EXPECT_TRUE(Write(none.get(), 0, 0, text, Rgb(255, 255, 255), 0));
  EXPECT_TRUE(Write(none.get(), 0, 0, "\xff\xfe\x80", Rgb(255, 255, 255), 3));
  EXPECT_EQ(InkBox(*none, 255).count > 0, true) << "malformed bytes show as '?'";
}

TEST_F(GdiTextTest, ColoursFollowTheSurfaceFormatAndPalette) {
  struct Case {
    PixelFormat format;
    ColorRef colour;
    uint32_t pixel;
  };
  // Expected values are packed by hand: full red in 565 is 31 << 11 = 0xF800, full green in 555 is
  // 31 << 5 = 0x03E0.
  const Case cases[] = {{kFormat565, Rgb(255, 255, 255), 0xFFFF},
                        {kFormat565, Rgb(255, 0, 0), 0xF800},
                        {kFormat555, Rgb(0, 255, 0), 0x03E0},
                        {kFormat24, Rgb(1, 2, 3), 0x010203},
                        {kFormat32, Rgb(255, 255, 0), 0xFFFF00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixel);
    SurfacePtr s = Background(60, 24, c.format, 0x0421);
    ASSERT_TRUE(Write(s.get(), 2, 2, "Ab", c.colour));
    EXPECT_GT(InkBox(*s, c.pixel).count, 10);
  }
  // An 8-bit surface with its own palette maps to that palette's nearest entry.
  DirectDraw* dd = DirectDraw::Create(TheDesktop());
  ASSERT_EQ(dd->Initialize(DriverKind::kDefault, nullptr), DD_OK);
  ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  PaletteEntry entries[256] = {};
  // The other 255 entries are black, so pure red is far closer to this one: squared distance 25 +
  // 100 + 100 = 225 against 65025.
  entries[200] = {250, 10, 10, 0};
  Palette* palette = nullptr;
  ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT, entries, &palette), DD_OK);
  Surface* s = nullptr;
  ASSERT_EQ(dd->CreateSurface({DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, 60, 24, 0,
                               DDSCAPS_OFFSCREENPLAIN, kFormat8},
                              &s),
            DD_OK);
  ASSERT_EQ(s->SetPalette(palette), DD_OK);
  ASSERT_TRUE(Write(s, 2, 2, "Ab", Rgb(255, 0, 0)));
  EXPECT_GT(InkBox(*s, 200).count, 10);
  dd->Release();
}

TEST_F(GdiTextTest, OpaqueModePaintsTheCellAndLostSurfacesGetNoText) {
  SurfacePtr s = Background(80, 30, kFormat8, 7);
  DeviceContext* dc = nullptr;
  ASSERT_EQ(s->GetDC(&dc), DD_OK);
  DeviceContext* second = nullptr;
  EXPECT_EQ(s->GetDC(&second), DDERR_SURFACEBUSY);
  SelectObject(dc, font_);
  // The call returns the previous mode, so this also checks that a new context starts out opaque.
  EXPECT_EQ(SetBkMode(dc, OPAQUE), OPAQUE);
  SetBkColor(dc, Rgb(0, 0, 0));
  SetTextColor(dc, Rgb(255, 255, 255));
  ASSERT_TRUE(TextOutA(dc, 10, 5, "A", 1));
  // The glyph's ink does not reach this corner, so 0 comes from the painted cell. The pixel to its
  // left keeps 7, which fixes the cell's edge at x = 10.
  EXPECT_EQ(s->GetPixel(10, 5), 0u) << "the cell's corner is background-coloured";
  EXPECT_EQ(s->GetPixel(9, 5), 7u);
  // The surface is lost while its context is still out: drawing then fails, but the context can
  // still be released, once.
  s->MarkLost();
  EXPECT_FALSE(TextOutA(dc, 10, 5, "A", 1));
  EXPECT_FALSE(TextOutA(nullptr, 0, 0, "A", 1));
  EXPECT_FALSE(TextOutA(dc, 0, 0, nullptr, 1));
  EXPECT_EQ(s->ReleaseDC(dc), DD_OK);
  EXPECT_EQ(s->ReleaseDC(dc), DDERR_INVALIDPARAMS);
}

}  // namespace
}  // namespace sorumedo
