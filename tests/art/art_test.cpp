// The pictures, sounds and icon compiled into the program: their headers, sizes, cell layouts
// and palette rules, and that the generator gives the same bytes every time.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/resources.h"
#include "support/test_env.h"

namespace sorumedo {
namespace {

uint32_t U16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t U32(const uint8_t* p) { return U16(p) | (U16(p + 2) << 16); }

ResourceView Get(ResourceType type, uint32_t id) {
  ResourceView v{nullptr, 0};
  EXPECT_TRUE(FindResource(type, id, &v)) << "resource " << id;
  return v;
}

// A DDF picture taken apart: header words, palette and the inflated pixels.
struct Picture {
  uint32_t width = 0, height = 0, bits = 0, planes = 0, count = 0, channel_bits = 0;
  bool has_palette = false;
  std::vector<uint8_t> palette;  // r, g, b per entry
  std::vector<uint8_t> stream;   // the compressed bytes
  std::vector<uint8_t> pixels;
  bool trailer = false;

  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

Picture Decode(uint32_t id) {
  Picture p;
  ResourceView v = Get(ResourceType::kDdf, id);
  if (!v.data || v.size < 24) {
    ADD_FAILURE() << "picture " << id << " missing or too short";
    return p;
  }
  const uint8_t* d = v.data;
  EXPECT_EQ(0, std::memcmp(d, "DDFH", 4));
  p.width = U16(d + 4);
  p.height = U16(d + 6);
  p.bits = U16(d + 8);
  p.planes = U16(d + 10);
  p.count = U16(d + 12);
  p.channel_bits = U16(d + 14);
  size_t at = 16;
  if (std::memcmp(d + at, "PALT", 4) == 0) {
    p.has_palette = true;
    p.palette.assign(d + at + 4, d + at + 4 + 3 * p.count);
    at += 4 + 3 * p.count;
  }
  EXPECT_EQ(0, std::memcmp(d + at, "IMGD", 4));
  uint32_t length = U32(d + at + 4);
  at += 8;
  if (at + length + 4 > v.size) {
    ADD_FAILURE() << "picture " << id << ": the stream runs past the end";
    return p;
  }
  p.stream.assign(d + at, d + at + length);
  p.trailer = std::memcmp(d + at + length, "DEOF", 4) == 0 && at + length + 4 == v.size;
  p.pixels.resize(static_cast<size_t>(p.width) * p.height + 1);  // one spare byte shows overruns
  uLongf out_size = static_cast<uLongf>(p.pixels.size());
  EXPECT_EQ(Z_OK, uncompress(p.pixels.data(), &out_size, p.stream.data(), length));
  EXPECT_EQ(static_cast<size_t>(p.width) * p.height, out_size);
  p.pixels.resize(out_size);
  return p;
}

struct PictureCase {
  uint32_t id;
  uint32_t width, height;
  bool palette;
};

class PictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureTest, HeaderPartsAndSizes) {
  const PictureCase& c = GetParam();
  Picture p = Decode(c.id);
  EXPECT_EQ(c.width, p.width);
  EXPECT_EQ(c.height, p.height);
  EXPECT_EQ(8u, p.bits);
  EXPECT_EQ(1u, p.planes);
  EXPECT_EQ(256u, p.count);
  EXPECT_EQ(8u, p.channel_bits);
  EXPECT_EQ(c.palette, p.has_palette);
  ASSERT_GE(p.stream.size(), 2u);
  EXPECT_EQ(0x78, p.stream[0]);
  EXPECT_EQ(0xDA, p.stream[1]);
  EXPECT_TRUE(p.trailer);
  ASSERT_EQ(static_cast<size_t>(c.width) * c.height, p.pixels.size());
  // The static entries (0..9, 246..255) come from the system at run time: the art may use
  // only the key 0 and its own entries 10..245.
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    uint8_t v = p.pixels[i];
    ASSERT_TRUE(v == 0 || (v >= 10 && v <= 245))
        << "picture " << c.id << " pixel " << i % c.width << "," << i / c.width << " is " << +v;
  }
}

INSTANTIATE_TEST_SUITE_P(Sheets, PictureTest,
                         ::testing::Values(PictureCase{110, 256, 480, true},
                                           PictureCase{111, 640, 32, false},
                                           PictureCase{112, 256, 96, false},
                                           PictureCase{113, 288, 48, false},
                                           PictureCase{114, 384, 176, false}),
                         [](const auto& info) { return std::to_string(info.param.id); });

int CountOpaque(const Picture& p, int l, int t, int r, int b) {
  int n = 0;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) n += p.At(x, y) != 0;
  return n;
}

TEST(Palette, BlackKeyYellowGaugeAndDistinctArtColours) {
  Picture p = Decode(110);
  ASSERT_EQ(768u, p.palette.size());
  EXPECT_EQ(0, p.palette[0]);
  EXPECT_EQ(0, p.palette[1]);
  EXPECT_EQ(0, p.palette[2]);
  EXPECT_EQ(255, p.palette[21 * 3]);
  EXPECT_EQ(255, p.palette[21 * 3 + 1]);
  EXPECT_EQ(0, p.palette[21 * 3 + 2]);
  // No art colour is pure black, so nothing drawn can be mistaken for the key on a deep
  // surface, where the key pixels are converted to black.
  for (int i = 10; i <= 245; ++i) {
    const uint8_t* e = &p.palette[static_cast<size_t>(i) * 3];
    bool used = false;
    for (uint8_t v : p.pixels) used = used || v == i;
    if (used) {
      EXPECT_FALSE(e[0] == 0 && e[1] == 0 && e[2] == 0) << "entry " << i;
    }
  }
}

TEST(Sheets, CharacterCellsAreSpritesOnTheKey) {
  Picture p = Decode(110);
  ASSERT_EQ(256u * 480u, p.pixels.size());
  for (int row = 0; row < 15; ++row)
    for (int col = 0; col < 8; ++col) {
      int n = CountOpaque(p, 32 * col, 32 * row, 32 * col + 32, 32 * row + 32);
      // A character covers a good part of its cell, a shot less; both leave the key around.
      EXPECT_GT(n, col < 4 ? 200 : 40) << "character " << row << " column " << col;
      EXPECT_LT(n, 1024 - 100) << "character " << row << " column " << col;
    }
  // Characters differ from each other (in their downward view).
  for (int a = 0; a < 15; ++a)
    for (int b = a + 1; b < 15; ++b) {
      int diff = 0;
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) diff += p.At(64 + x, 32 * a + y) != p.At(64 + x, 32 * b + y);
      EXPECT_GT(diff, 150) << "characters " << a << " and " << b << " look alike";
    }
}

TEST(Sheets, MapChipsHaveNoKeyPixels) {
  Picture p = Decode(111);
  ASSERT_EQ(640u * 32u, p.pixels.size());
  for (int tile = 0; tile < 20; ++tile)
    EXPECT_EQ(32 * 32, CountOpaque(p, 32 * tile, 0, 32 * tile + 32, 32)) << "tile " << tile;
}

TEST(Sheets, EffectFramesAndTheHalfSeeThroughGauge) {
  Picture p = Decode(113);
  ASSERT_EQ(288u * 48u, p.pixels.size());
  for (int f = 0; f < 9; ++f) EXPECT_GT(CountOpaque(p, 32 * f, 0, 32 * f + 32, 32), 40) << f;
  // The explosion blooms: the first frame is smaller than the fullest one.
  EXPECT_LT(CountOpaque(p, 0, 0, 32, 32), CountOpaque(p, 128, 0, 160, 32));
  // Gauge frame at (0, 32)-(205, 48): a border two pixels wide, every pixel drawn...
  for (int y = 32; y < 48; ++y)
    for (int x = 0; x < 205; ++x) {
      bool border = x < 2 || x >= 203 || y < 34 || y >= 46;
      if (border) {
        EXPECT_NE(0, p.At(x, y)) << x << "," << y;
      }
    }
  // ... around an interior where the key and a dark colour alternate.
  for (int y = 34; y < 46; ++y)
    for (int x = 2; x < 203; ++x) {
      bool key = p.At(x, y) == 0, right_key = p.At(x + 1, y) == 0, below_key = p.At(x, y + 1) == 0;
      if (x + 1 < 203) {
        EXPECT_NE(key, right_key) << x << "," << y;
      }
      if (y + 1 < 46) {
        EXPECT_NE(key, below_key) << x << "," << y;
      }
    }
  // The rest of the bottom band is the key.
  EXPECT_EQ(0, CountOpaque(p, 205, 32, 288, 48));
}

TEST(Sheets, FontHasAGlyphForEveryPrintableCode) {
  Picture p = Decode(112);
  ASSERT_EQ(256u * 96u, p.pixels.size());
  for (int code = 32; code < 128; ++code) {
    int col = (code - 32) % 16, row = (code - 32) / 16;
    int n = CountOpaque(p, 16 * col, 16 * row, 16 * col + 16, 16 * row + 16);
    if (code == 32) {
      EXPECT_EQ(0, n);
    } else {
      EXPECT_GT(n, 2) << "code " << code;
      EXPECT_LT(n, 200) << "code " << code;
    }
  }
}

// The colours of the pictures (all share the palette carried by picture 110).
struct Colours {
  std::vector<uint8_t> rgb;
  int Brightness(uint8_t index) const {
    return (rgb[index * 3] * 3 + rgb[index * 3 + 1] * 6 + rgb[index * 3 + 2]) / 10;
  }
  bool Green(uint8_t index) const {
    const int r = rgb[index * 3], g = rgb[index * 3 + 1], b = rgb[index * 3 + 2];
    return g > r + 20 && g > b + 20;
  }
};

Colours GameColours() { return Colours{Decode(110).palette}; }

// A glyph's letter pixels (the bright ones, not the shadow), as rows of '#' and '.'.
std::vector<std::string> Glyph(const Picture& font, const Colours& colours, char code) {
  const int col = (code - 32) % 16, row = (code - 32) / 16;
  std::vector<std::string> rows;
  for (int y = 0; y < 16; ++y) {
    std::string line;
    for (int x = 0; x < 16; ++x) {
      const uint8_t v = font.At(16 * col + x, 16 * row + y);
      line += v != 0 && colours.Brightness(v) > 160 ? '#' : '.';
    }
    rows.push_back(line);
  }
  return rows;
}

int InkWidth(const std::vector<std::string>& glyph) {
  int left = 16, right = -1;
  for (const std::string& line : glyph)
    for (int x = 0; x < 16; ++x)
      if (line[x] == '#') {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return right < left ? 0 : right - left + 1;
}

// A bitmap game font: letters and digits fill their 16-pixel cells (12 to 14 pixels of ink for
// nearly all), so "It starts" reads as words and not as spaced-out letters; the capital I has
// serifs, so it is not taken for l or 1.
TEST(Sheets, FontGlyphsFillTheirCellsAndIHasSerifs) {
  const Picture font = Decode(112);
  const Colours colours = GameColours();
  int wide = 0, count = 0;
  for (char code = '0'; code <= 'z'; ++code) {
    if (!std::isalnum(static_cast<unsigned char>(code))) continue;
    const int width = InkWidth(Glyph(font, colours, code));
    EXPECT_GE(width, 6) << code;
    EXPECT_LE(width, 14) << code;
    ++count;
    if (width >= 11) ++wide;
  }
  EXPECT_GE(wide * 10, count * 8) << wide << " of " << count << " glyphs are 11 pixels or wider";

  const auto I = Glyph(font, colours, 'I');
  int top = -1, bottom = -1;
  for (int y = 0; y < 16; ++y)
    if (I[y].find('#') != std::string::npos) {
      if (top < 0) top = y;
      bottom = y;
    }
  ASSERT_GE(top, 0);
  auto run = [](const std::string& line) {
    return static_cast<int>(std::count(line.begin(), line.end(), '#'));
  };
  const int middle = run(I[(top + bottom) / 2]);
  ASSERT_GT(middle, 0);
  EXPECT_GE(run(I[top]), 2 * middle) << "a serif at the top";
  EXPECT_GE(run(I[bottom]), 2 * middle) << "a serif at the foot";
  EXPECT_NE(I, Glyph(font, colours, 'l'));
  EXPECT_NE(I, Glyph(font, colours, '1'));
}

// A burnt tree (2) and a burnt hut (9) tell apart at a glance: the tree leaves a narrow trunk
// standing in the grass, the hut a wide frame and rubble on its ash floor; and the burnt tree is
// a dark thing, not the brown cut stump (3).
TEST(Sheets, BurntTreeAndBurntHutDifferAtAGlance) {
  const Picture chips = Decode(111);
  const Colours colours = GameColours();
  struct Look {
    int green = 0;       // grass pixels of the tile's 1024
    int drawn = 0;       // the rest: what stands on the ground
    int columns = 0;     // columns where the rows 8..24 are mostly not grass
    int brightness = 0;  // of the drawn pixels, on average
  };
  auto look = [&](int code) {
    Look l;
    long total = 0;
    for (int x = 0; x < 32; ++x) {
      int standing = 0;
      for (int y = 0; y < 32; ++y) {
        const uint8_t v = chips.At(32 * code + x, y);
        if (colours.Green(v)) {
          ++l.green;
        } else {
          ++l.drawn;
          total += colours.Brightness(v);
          if (y >= 8 && y <= 24) ++standing;
        }
      }
      if (standing > 8) ++l.columns;
    }
    l.brightness = l.drawn > 0 ? static_cast<int>(total / l.drawn) : 0;
    return l;
  };
  const Look tree = look(2), hut = look(9), stump = look(3);
  EXPECT_GE(tree.green, 1024 * 55 / 100) << "the burnt tree stands in grass";
  EXPECT_LE(hut.green, 1024 * 45 / 100) << "the burnt hut covers its ground";
  EXPECT_LE(tree.columns, 10) << "a narrow trunk";
  EXPECT_GE(hut.columns, 20) << "a frame as wide as the hut";
  EXPECT_LE(tree.brightness + 30, stump.brightness) << "charred, not fresh wood";
}

TEST(Sheets, BannersLieInTheirRectangles) {
  Picture p = Decode(114);
  ASSERT_EQ(384u * 176u, p.pixels.size());
  struct R {
    int l, t, r, b;
  };
  const R banners[] = {{0, 0, 360, 32},     {0, 32, 384, 64},    {0, 64, 192, 96},
                       {192, 64, 384, 96},  {0, 96, 184, 136},   {0, 136, 224, 176},
                       {224, 96, 384, 120}, {224, 124, 272, 152}};
  for (const R& b : banners)
    EXPECT_GT(CountOpaque(p, b.l, b.t, b.r, b.b), 300 / 4) << b.l << "," << b.t;
  // Every drawn pixel belongs to one of them, so a renderer's cut never takes a neighbour's.
  for (int y = 0; y < 176; ++y)
    for (int x = 0; x < 384; ++x) {
      if (p.At(x, y) == 0) continue;
      bool inside = false;
      for (const R& b : banners) inside = inside || (x >= b.l && x < b.r && y >= b.t && y < b.b);
      EXPECT_TRUE(inside) << x << "," << y;
      if (!inside) return;
    }
}

struct WaveCase {
  uint32_t id;
  uint32_t min_samples, max_samples;
};

class WaveTest : public ::testing::TestWithParam<WaveCase> {};

TEST_P(WaveTest, CanonicalHeaderAndLength) {
  const WaveCase& c = GetParam();
  ResourceView v = Get(ResourceType::kWave, c.id);
  ASSERT_GE(v.size, 44u);
  const uint8_t* d = v.data;
  EXPECT_EQ(0, std::memcmp(d, "RIFF", 4));
  EXPECT_EQ(v.size - 8, U32(d + 4));
  EXPECT_EQ(0, std::memcmp(d + 8, "WAVEfmt ", 8));
  EXPECT_EQ(16u, U32(d + 16));
  EXPECT_EQ(1u, U16(d + 20));      // PCM
  EXPECT_EQ(1u, U16(d + 22));      // mono
  EXPECT_EQ(22050u, U32(d + 24));  // samples per second
  EXPECT_EQ(22050u, U32(d + 28));  // bytes per second
  EXPECT_EQ(1u, U16(d + 32));      // block alignment
  EXPECT_EQ(8u, U16(d + 34));      // bits per sample
  EXPECT_EQ(0, std::memcmp(d + 36, "data", 4));
  uint32_t n = U32(d + 40);
  EXPECT_EQ(v.size - 44, n);
  EXPECT_GE(n, c.min_samples);
  EXPECT_LE(n, c.max_samples);
  // Audible, and ending on silence (no click when the buffer stops).
  int peak = 0;
  for (uint32_t i = 0; i < n && 44 + i < v.size; ++i)
    peak = std::max(peak, std::abs(d[44 + i] - 128));
  EXPECT_GT(peak, 40);
  EXPECT_LE(std::abs(d[v.size - 1] - 128), 2);
}

INSTANTIATE_TEST_SUITE_P(Sounds, WaveTest,
                         ::testing::Values(WaveCase{150, 22050, 26460},  // about 1.1 s
                                           WaveCase{151, 41895, 46305},  // about 2 s
                                           WaveCase{152, 192, 192}),     // a 192-byte blip
                         [](const auto& info) { return std::to_string(info.param.id); });

TEST(Resources, IconIsA64PixelPng) {
  ResourceView v = Get(ResourceType::kIcon, 100);
  ASSERT_GE(v.size, 33u);
  const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(0, std::memcmp(v.data, sig, 8));
  EXPECT_EQ(0, std::memcmp(v.data + 12, "IHDR", 4));
  auto be32 = [](const uint8_t* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; };
  EXPECT_EQ(64, be32(v.data + 16));
  EXPECT_EQ(64, be32(v.data + 20));
}

TEST(Resources, UnknownNumbersAndTypesAreNotFound) {
  const uint8_t marker = 0;
  ResourceView v{&marker, 7};
  EXPECT_FALSE(FindResource(ResourceType::kDdf, 115, &v));
  EXPECT_FALSE(FindResource(ResourceType::kDdf, 150, &v));
  EXPECT_FALSE(FindResource(ResourceType::kWave, 110, &v));
  EXPECT_FALSE(FindResource(ResourceType::kIcon, 110, &v));
  EXPECT_FALSE(FindResource(static_cast<ResourceType>(9), 100, &v));
  EXPECT_EQ(&marker, v.data);  // left alone
  EXPECT_EQ(7u, v.size);
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool RunArtgen(const std::filesystem::path& dir) {
  std::string cmd = std::string("'") + SORUMEDO_ARTGEN_PATH + "' '" + dir.string() + "' --cpp '" +
                    (dir / "embedded.cpp").string() + "'";
  return std::system(cmd.c_str()) == 0;
}

TEST(Generator, SameBytesEveryRunAndTheSameAsEmbedded) {
  const std::filesystem::path a = testing::TestRoot() / "art_a", b = testing::TestRoot() / "art_b";
  ASSERT_TRUE(RunArtgen(a));
  ASSERT_TRUE(RunArtgen(b));
  const char* files[] = {"110.ddf", "111.ddf", "112.ddf",  "113.ddf",     "114.ddf",     "150.wav",
                         "151.wav", "152.wav", "icon.png", "contact.png", "embedded.cpp"};
  for (const char* name : files) {
    std::vector<uint8_t> x = ReadAll(a / name), y = ReadAll(b / name);
    EXPECT_FALSE(x.empty()) << name;
    EXPECT_TRUE(x == y) << name << " differs between two runs";
  }
  // The program carries what the generator draws now.
  struct E {
    ResourceType type;
    uint32_t id;
    const char* file;
  };
  const E embedded[] = {{ResourceType::kDdf, 110, "110.ddf"},
                        {ResourceType::kDdf, 114, "114.ddf"},
                        {ResourceType::kWave, 151, "151.wav"},
                        {ResourceType::kIcon, 100, "icon.png"}};
  for (const E& e : embedded) {
    ResourceView v = Get(e.type, e.id);
    std::vector<uint8_t> file = ReadAll(a / e.file);
    EXPECT_TRUE(v.data && file == std::vector<uint8_t>(v.data, v.data + v.size)) << e.file;
  }
}

TEST(Generator, RefusesAMissingOutputArgument) {
  std::string cmd = std::string("'") + SORUMEDO_ARTGEN_PATH + "' 2>/dev/null";
  EXPECT_NE(0, std::system(cmd.c_str()));
}

}  // namespace
}  // namespace sorumedo
