// Kept text renderings: whatever was drawn before, in whatever order, every TextOutA call leaves
// exactly the pixels a fresh rendering written pixel by pixel leaves, on every surface format,
// clipped on every side, in both background modes, after font and colour changes and when the
// same buffer is reused for another text. The memory kept stays bounded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display/desktop.h"
#include "platform/display/gdi.h"
#include "platform/display/system_palette.h"

namespace sorumedo {
namespace {

LogFont FontRequest(int32_t height, int32_t weight) {
  LogFont f{};
  f.height = height;
  f.weight = weight;
  f.charSet = DEFAULT_CHARSET;
  f.pitchAndFamily = FF_SCRIPT;
  f.faceName = "ＭＳ 明朝";
  return f;
}

// One TextOutA call with everything the device context holds.
struct Draw {
  FontObject font;
  int32_t x, y;
  std::string text;
  int32_t count;
  ColorRef ink, back;
  int32_t mode;
};

// A background no text colour matches, so that every written pixel shows.
void FillPattern(Surface* s) {
  for (uint32_t y = 0; y < s->height(); ++y)
    for (uint32_t x = 0; x < s->width(); ++x)
      s->SetPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), 3 + (x * 5 + y * 11) % 97);
}

bool Apply(Surface* s, const Draw& d) {
  DeviceContext* dc = nullptr;
  if (s->GetDC(&dc) != DD_OK) return false;
  SelectObject(dc, d.font);
  SetBkMode(dc, d.mode);
  SetTextColor(dc, d.ink);
  SetBkColor(dc, d.back);
  const bool ok = TextOutA(dc, d.x, d.y, d.text.c_str(), d.count);
  SelectObject(dc, nullptr);
  EXPECT_EQ(s->ReleaseDC(dc), DD_OK);
  return ok;
}

// The first differing pixel of two same-sized surfaces, or "" when they are equal (row padding
// included, so that a write past a row's end shows too).
std::string FirstDifference(const Surface& a, const Surface& b) {
  for (uint32_t y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.Row(y), b.Row(y), static_cast<size_t>(a.pitch())) == 0) continue;
    for (int32_t k = 0; k < a.pitch(); ++k) {
      if (a.Row(y)[k] != b.Row(y)[k]) {
        char where[96];
        std::snprintf(where, sizeof(where), "byte %d of row %u: %u kept, %u fresh", k, y,
                      a.Row(y)[k], b.Row(y)[k]);
        return where;
      }
    }
  }
  return "";
}

class GdiCacheTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const LogFont game = FontRequest(18, FW_NORMAL), small = FontRequest(12, FW_BOLD);
    game_ = CreateFontIndirectA(&game);
    small_ = CreateFontIndirectA(&small);
  }
  static void TearDownTestSuite() {
    DeleteObject(game_);
    DeleteObject(small_);
    game_ = small_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(game_, nullptr) << "no Japanese font installed";
    ASSERT_NE(small_, nullptr);
    UseTextCache(game_, true);
    UseTextCache(small_, true);
  }
  void TearDown() override {
    UseTextCache(game_, true);
    UseTextCache(small_, true);
  }

  // Draws d on kept (through the kept renderings) and on fresh (rendered afresh) and expects the
  // two pictures to stay equal.
  static void DrawBoth(Surface* kept, Surface* fresh, const Draw& d, const std::string& step) {
    UseTextCache(d.font, true);
    const bool keptOk = Apply(kept, d);
    UseTextCache(d.font, false);
    const bool freshOk = Apply(fresh, d);
    UseTextCache(d.font, true);
    EXPECT_EQ(keptOk, freshOk) << step;
    const std::string difference = FirstDifference(*kept, *fresh);
    EXPECT_EQ(difference, "") << step << " (\"" << d.text << "\" at " << d.x << ", " << d.y << ")";
  }

  static FontObject game_;
  static FontObject small_;
};

FontObject GdiCacheTest::game_ = nullptr;
FontObject GdiCacheTest::small_ = nullptr;

TEST_F(GdiCacheTest, EveryDrawEqualsAFreshRenderingOnEveryFormatInAnyOrder) {
  // Texts that repeat, share prefixes, differ by one byte, and are cut inside a character.
  const std::vector<std::string> texts = {"Player 3 : Clean HIT!",
                                          "Player 3 : Clean HIT?",
                                          "Player 3",
                                          "そるめーど",
                                          "そるめーど name",
                                          "漢字テキスト",
                                          "A",
                                          "\xff\xfe\x80",
                                          "  ",
                                          "あい"};
  const ColorRef inks[] = {Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(255, 0, 0), Rgb(1, 2, 3),
                           Rgb(0, 255, 0)};
  // Positions inside and clipped on each side and corner of a 96 x 40 surface, and outside.
  const int32_t xs[] = {2, 30, -25, 70, -200, 95, 0};
  const int32_t ys[] = {3, 20, -8, 30, -17, 39, 0};

  DirectDraw* dd = DirectDraw::Create(TheDesktop());
  ASSERT_EQ(dd->Initialize(DriverKind::kDefault, nullptr), DD_OK);
  ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  dd->SetPitchPadding(12);
  PaletteEntry entries[256] = {};
  for (int i = 0; i < 256; ++i)
    entries[i] = {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i),
                  static_cast<uint8_t>(i * 3), 0};
  Palette* palette = nullptr;
  ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT, entries, &palette), DD_OK);

  struct Target {
    const char* name;
    PixelFormat format;
    bool ownPalette;
  };
  const Target targets[] = {{"8-bit system palette", kFormat8, false},
                            {"8-bit own palette", kFormat8, true},
                            {"565", kFormat565, false},
                            {"555", kFormat555, false},
                            {"24-bit", kFormat24, false},
                            {"32-bit", kFormat32, false}};
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (const Target& t : targets) {
    SCOPED_TRACE(t.name);
    Surface* kept = nullptr;
    Surface* fresh = nullptr;
    for (Surface** s : {&kept, &fresh}) {
      ASSERT_EQ(dd->CreateSurface({DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, 96, 40,
                                   0, DDSCAPS_OFFSCREENPLAIN, t.format},
                                  s),
                DD_OK);
      if (t.ownPalette) {
        ASSERT_EQ((*s)->SetPalette(palette), DD_OK);
      }
      FillPattern(*s);
    }
    // The same text twice in a row (the shadow and the text), then a random walk.
    for (int step = 0; step < 160; ++step) {
      Draw d{};
      if (step < 2) {
        d = {game_, 32 + 2 * (1 - step), 10 + 2 * (1 - step), texts[0],
             -1,    inks[step],          Rgb(9, 9, 9),        TRANSPARENT};
      } else {
        d.font = next(4) == 0 ? small_ : game_;
        d.x = xs[next(7)];
        d.y = ys[next(7)];
        d.text = texts[next(static_cast<uint32_t>(texts.size()))];
        d.count = next(3) == 0 ? static_cast<int32_t>(next(8)) : -1;
        d.ink = inks[next(5)];
        d.back = inks[next(5)];
        d.mode = next(3) == 0 ? OPAQUE : TRANSPARENT;
      }
      if (d.count < 0 || d.count > static_cast<int32_t>(d.text.size()))
        d.count = static_cast<int32_t>(d.text.size());
      DrawBoth(kept, fresh, d, "step " + std::to_string(step));
      if (HasFailure()) break;
    }
    // The palette changes under colours already mapped: each ink again, on both surfaces.
    PaletteEntry changed[256];
    for (int i = 0; i < 256; ++i)
      changed[i] = {static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 11),
                    static_cast<uint8_t>(i), 0};
    if (t.ownPalette) {
      ASSERT_EQ(palette->SetEntries(0, 0, 256, changed), DD_OK);
    } else {
      TheDesktop().palette().SetEntries(kStaticColorsLow, kStaticColorsHigh - kStaticColorsLow,
                                        changed + kStaticColorsLow);
    }
    for (const ColorRef ink : inks)
      DrawBoth(kept, fresh,
               {game_, 1, 1, texts[3], static_cast<int32_t>(texts[3].size()), ink, inks[2], OPAQUE},
               "new palette");
    TheDesktop().palette().Reset();
    ASSERT_EQ(palette->SetEntries(0, 0, 256, entries), DD_OK);
    // A lost surface takes no text either way, and nothing is left half drawn.
    kept->MarkLost();
    fresh->MarkLost();
    DrawBoth(kept, fresh, {game_, 4, 4, texts[0], 5, inks[1], inks[0], OPAQUE}, "lost");
    kept->Release();
    fresh->Release();
  }
  dd->Release();
}

TEST_F(GdiCacheTest, AReusedBufferAFreedFontAndManyTextsNeverShowAStaleRendering) {
  SurfacePtr kept(Surface::Create(200, 30, kFormat8));
  SurfacePtr fresh(Surface::Create(200, 30, kFormat8));
  FillPattern(kept.get());
  FillPattern(fresh.get());

  // The chat line lives in one buffer whose contents change between pictures.
  char line[64] = "Player 1 : hello";
  for (const char* next : {"Player 1 : hellp", "Player 2 : hello", "Player 1 : hello"}) {
    DrawBoth(kept.get(), fresh.get(),
             {game_, 4, 4, line, static_cast<int32_t>(std::strlen(line)), Rgb(255, 255, 255), 0,
              TRANSPARENT},
             line);
    std::snprintf(line, sizeof(line), "%s", next);
  }

  // A font freed and another made (likely at the same address) draws the same text anew.
  for (int32_t height : {18, 14, 22}) {
    const LogFont request = FontRequest(height, FW_NORMAL);
    FontObject font = CreateFontIndirectA(&request);
    ASSERT_NE(font, nullptr);
    DrawBoth(kept.get(), fresh.get(), {font, 10, 2, "同じ文字", 12, Rgb(0, 0, 0), 0, TRANSPARENT},
             "font of height " + std::to_string(height));
    DeleteObject(font);
  }

  // Texts from the network can be anything: hundreds of distinct ones keep the memory bounded,
  // and the early ones still draw right once they have been dropped.
  for (int i = 0; i < 300; ++i) {
    const std::string text =
        "name " + std::to_string(i) + std::string(static_cast<size_t>(i % 40), 'W');
    DrawBoth(kept.get(), fresh.get(),
             {i % 2 == 0 ? game_ : small_, -(i % 50), i % 7, text,
              static_cast<int32_t>(text.size()), Rgb(255, 255, 255), 0, TRANSPARENT},
             text);
    if (HasFailure()) return;
    EXPECT_LE(KeptTextBytes(game_) + KeptTextBytes(small_), 512u * 1024u);
  }
  // One text far too wide to keep is drawn all the same.
  const std::string wide(3000, 'M');
  DrawBoth(kept.get(), fresh.get(),
           {game_, -5000, 3, wide, static_cast<int32_t>(wide.size()), Rgb(0, 0, 0),
            Rgb(255, 255, 255), OPAQUE},
           "wide");
  EXPECT_LE(KeptTextBytes(game_) + KeptTextBytes(small_), 512u * 1024u);
  for (int i = 0; i < 300; i += 37) {
    const std::string text =
        "name " + std::to_string(i) + std::string(static_cast<size_t>(i % 40), 'W');
    DrawBoth(kept.get(), fresh.get(),
             {i % 2 == 0 ? game_ : small_, 3, 1, text, static_cast<int32_t>(text.size()),
              Rgb(0, 0, 0), 0, TRANSPARENT},
             "again " + text);
  }
}

}  // namespace
}  // namespace sorumedo
