// The fast row kernels behind surface copies and picture conversion, held against plain
// pixel-by-pixel references over every short width, odd offsets, padded pitches and each depth.
// Whole rows (padding included) are compared, so a kernel that writes past its block shows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/display/desktop.h"
#include "platform/display/fast_copy.h"
#include "platform/display/surface.h"
#include "platform/system/presenter.h"

namespace sorumedo {
namespace {

class FastPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dd_ = DirectDraw::Create(TheDesktop());
    ASSERT_NE(dd_, nullptr);
    ASSERT_EQ(dd_->Initialize(DriverKind::kDefault, nullptr), DD_OK);
    ASSERT_EQ(dd_->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  }
  void TearDown() override { dd_->Release(); }

  Surface* Make(uint32_t w, uint32_t h, const PixelFormat& f, uint32_t padding) {
    dd_->SetPitchPadding(padding);
    Surface* s = nullptr;
    EXPECT_EQ(dd_->CreateSurface({DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, w, h, 0,
                                  DDSCAPS_OFFSCREENPLAIN, f},
                                 &s),
              DD_OK);
    return s;
  }

  DirectDraw* dd_ = nullptr;
};

// Every byte of every row, padding included.
std::vector<uint8_t> RawRows(const Surface* s) {
  std::vector<uint8_t> out(static_cast<size_t>(s->pitch()) * s->height());
  for (uint32_t y = 0; y < s->height(); ++y)
    std::memcpy(out.data() + static_cast<size_t>(y) * s->pitch(), s->Row(y),
                static_cast<size_t>(s->pitch()));
  return out;
}

// Random bytes, about a third of the pixels all zero (the usual transparent index) and some
// in the range 3..5 (a key range other than {0, 0}).
void Scramble(Surface* s, std::mt19937* random) {
  const uint32_t bytes = s->bytesPerPixel();
  for (uint32_t y = 0; y < s->height(); ++y) {
    uint8_t* row = s->Row(y);
    for (int32_t i = 0; i < s->pitch(); ++i) row[i] = static_cast<uint8_t>((*random)());
    for (uint32_t x = 0; x < s->width(); ++x) {
      const uint32_t pick = (*random)() % 6;
      if (pick < 2) std::memset(row + x * bytes, 0, bytes);
      if (pick == 2) {
        std::memset(row + x * bytes, 0, bytes);
        row[x * bytes] = static_cast<uint8_t>(3 + (*random)() % 3);
      }
    }
  }
}

uint32_t ReadLittle(const uint8_t* p, uint32_t bytes) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

// What a copy of a w × h block from (sx, sy) of source to (dx, dy) leaves in the destination's
// rows: the plain definition, pixel by pixel. sourceRows are the source as it was before.
std::vector<uint8_t> ReferenceCopy(const std::vector<uint8_t>& destRows, int32_t destPitch,
                                   const std::vector<uint8_t>& sourceRows, int32_t sourcePitch,
                                   uint32_t bytes, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                                   int32_t w, int32_t h, const ColorKey* key) {
  std::vector<uint8_t> out = destRows;
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) {
      const uint8_t* from =
          sourceRows.data() + static_cast<size_t>(sy + r) * sourcePitch + (sx + c) * bytes;
      const uint32_t v = ReadLittle(from, bytes);
      if (key != nullptr && v >= key->low && v <= key->high) continue;
      std::memcpy(out.data() + static_cast<size_t>(dy + r) * destPitch + (dx + c) * bytes, from,
                  bytes);
    }
  return out;
}

TEST_F(FastPathTest, CopiesMatchThePixelByPixelDefinitionForEveryWidthDepthKeyAndPitch) {
  struct KeyCase {
    const char* name;
    bool keyed;
    ColorKey key;
  };
  const KeyCase keys[] = {
      {"unkeyed", false, {0, 0}}, {"key 0", true, {0, 0}}, {"key 3..5", true, {3, 5}}};
  std::mt19937 random(12345);
  for (const PixelFormat& f : {kFormat8, kFormat565, kFormat555, kFormat24, kFormat32}) {
    for (uint32_t padding : {0u, 3u, 16u}) {
      for (const KeyCase& k : keys) {
        // 44 pixels of 1, 2, 3 or 4 bytes fill whole 4-byte units, so with no padding the last
        // row ends where the surface's memory ends.
        Surface* src = Make(44, 5, f, padding);
        Surface* dst = Make(44, 5, f, padding);
        ASSERT_NE(src, nullptr);
        ASSERT_NE(dst, nullptr);
        if (k.keyed) {
          ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &k.key), DD_OK);
        }
        for (int32_t w = 1; w <= 40; ++w) {
          // Odd offsets on both sides, then the block against the bottom-right corner of both.
          struct Place {
            int32_t sx, sy, dx, dy;
          };
          const Place places[] = {{3, 1, 1, 2}, {44 - w, 2, 44 - w, 2}, {0, 0, 4 - (w & 3), 1}};
          for (const Place& p : places) {
            SCOPED_TRACE(testing::Message()
                         << "bits " << f.bitCount << ", padding " << padding << ", " << k.name
                         << ", width " << w << ", source (" << p.sx << "," << p.sy
                         << "), destination (" << p.dx << "," << p.dy << ")");
            Scramble(src, &random);
            Scramble(dst, &random);
            const std::vector<uint8_t> before = RawRows(dst);
            const std::vector<uint8_t> source = RawRows(src);
            const Rect rect{p.sx, p.sy, p.sx + w, p.sy + 3};
            ASSERT_EQ(dst->BltFast(p.dx, p.dy, src, &rect,
                                   k.keyed ? DDBLTFAST_SRCCOLORKEY : DDBLTFAST_NOCOLORKEY),
                      DD_OK);
            const std::vector<uint8_t> want =
                ReferenceCopy(before, dst->pitch(), source, src->pitch(), dst->bytesPerPixel(),
                              p.dx, p.dy, p.sx, p.sy, w, 3, k.keyed ? &k.key : nullptr);
            ASSERT_EQ(RawRows(dst), want);

            // The same block within one surface (the source is taken before anything is
            // written) and through Blt.
            if (k.keyed) {
              ASSERT_EQ(dst->SetColorKey(DDCKEY_SRCBLT, &k.key), DD_OK);
            }
            const std::vector<uint8_t> self = RawRows(dst);
            ASSERT_EQ(dst->BltFast(p.dx, p.dy == 2 ? 1 : 2, dst, &rect,
                                   k.keyed ? DDBLTFAST_SRCCOLORKEY : DDBLTFAST_NOCOLORKEY),
                      DD_OK);
            ASSERT_EQ(RawRows(dst), ReferenceCopy(self, dst->pitch(), self, dst->pitch(),
                                                  dst->bytesPerPixel(), p.dx, p.dy == 2 ? 1 : 2,
                                                  p.sx, p.sy, w, 3, k.keyed ? &k.key : nullptr));
            const std::vector<uint8_t> beforeBlt = RawRows(dst);
            const Rect to{p.dx, p.dy, p.dx + w, p.dy + 3};
            ASSERT_EQ(dst->Blt(&to, src, &rect, k.keyed ? DDBLT_KEYSRC : 0, nullptr), DD_OK);
            ASSERT_EQ(RawRows(dst), ReferenceCopy(beforeBlt, dst->pitch(), source, src->pitch(),
                                                  dst->bytesPerPixel(), p.dx, p.dy, p.sx, p.sy, w,
                                                  3, k.keyed ? &k.key : nullptr));
            if (k.keyed) {
              ASSERT_EQ(dst->SetColorKey(DDCKEY_SRCBLT, nullptr), DD_OK);
            }
          }
        }
        src->Release();
        dst->Release();
      }
    }
  }
}

TEST_F(FastPathTest, ColourFillsMatchThePixelByPixelDefinitionForEveryWidthAndDepth) {
  std::mt19937 random(4242);
  for (const PixelFormat& f : {kFormat8, kFormat565, kFormat24, kFormat32}) {
    for (uint32_t padding : {0u, 3u}) {
      Surface* s = Make(44, 5, f, padding);
      ASSERT_NE(s, nullptr);
      const uint32_t bytes = s->bytesPerPixel();
      const uint32_t fill = 0xA1B2C3D4u;  // more bits than any depth holds
      for (int32_t w = 0; w <= 40; ++w) {
        for (int32_t h : {0, 1, 3}) {
          for (int32_t left : {3, 44 - w}) {
            SCOPED_TRACE(testing::Message() << "bits " << f.bitCount << ", padding " << padding
                                            << ", " << w << " x " << h << " at " << left);
            Scramble(s, &random);
            std::vector<uint8_t> want = RawRows(s);
            const int32_t top = 5 - h;
            for (int32_t y = top; y < top + h; ++y)
              for (int32_t x = left; x < left + w; ++x)
                for (uint32_t i = 0; i < bytes; ++i)
                  want[static_cast<size_t>(y) * s->pitch() + x * bytes + i] =
                      static_cast<uint8_t>(fill >> (8 * i));
            const Rect r{left, top, left + w, top + h};
            const BltEffects fx{fill};
            ASSERT_EQ(s->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
            ASSERT_EQ(RawRows(s), want);
          }
        }
      }
      s->Release();
    }
  }
}

// Each kernel against the plain lookup, on random pictures and random palettes, at scale 1,
// doubled and widened, stored and streamed: widths around every block size the kernels use (8, 16, 64), odd starts,
// several rows with pitches wider than a row. The buffers are sized exactly and framed by guard
// pixels, so a kernel that touches a pixel outside its rows shows (and the address sanitizer sees
// reads past the input).
TEST(FastRowKernels, EveryConversionKernelMatchesThePlainLookup) {
  const ConvertKernel* kernels = nullptr;
  const int count = ConvertKernels(&kernels);
  ASSERT_GE(count, 1);
  EXPECT_STREQ(kernels[0].name, "plain");
  EXPECT_STREQ(ChosenConvertKernel().name, kernels[count - 1].name);
  std::mt19937 random(7);
  std::vector<int32_t> widths;
  for (int32_t w = 0; w <= 40; ++w) widths.push_back(w);
  for (int32_t w : {63, 64, 65, 127, 128, 129, 200, 640}) widths.push_back(w);
  constexpr uint32_t kGuard = 0x12345678u;
  for (int round = 0; round < 3; ++round) {
    uint32_t lookup[256];
    for (uint32_t& entry : lookup) entry = static_cast<uint32_t>(random());
    for (int32_t width : widths) {
      for (int32_t start : {0, 1, 3}) {
        const int32_t rows = width > 100 ? 3 : 2;
        const ptrdiff_t inPitch = start + width + 5;
        std::vector<uint8_t> in(static_cast<size_t>(inPitch * (rows - 1) + start + width));
        for (uint8_t& b : in) b = static_cast<uint8_t>(random());
        // Scale 1, doubled (each pixel 2 x 2, input row r into output rows 2r and 2r + 1) and
        // widened (each pixel 2 x 1, input row r into output row r).
        enum Shape { kSingle, kDoubled, kWidened };
        for (Shape shape : {kSingle, kDoubled, kWidened}) {
          const int wide = shape == kSingle ? 0 : 1;
          const int tall = shape == kDoubled ? 1 : 0;
          for (bool aligned : {false, true}) {
            // Aligned: every output row starts on 64 bytes (the window's own rows usually do,
            // and some kernels write those past the caches).
            const int32_t outWidth = width << wide;
            const int32_t outRows = rows << tall;
            const ptrdiff_t outPitch = aligned ? (outWidth + 3 + 15) / 16 * 16 : outWidth + 3;
            const ptrdiff_t lead = aligned ? 16 : 1;  // guard pixels before the first row
            const size_t outSize = static_cast<size_t>(lead + outPitch * outRows + 2);
            std::vector<uint32_t> want(outSize, kGuard);
            for (int32_t r = 0; r < outRows; ++r)
              for (int32_t x = 0; x < outWidth; ++x)
                want[lead + r * outPitch + x] =
                    lookup[in[start + (r >> tall) * inPitch + (x >> wide)]];
            // The output, at a 64-byte boundary of a larger block.
            std::vector<uint32_t> storage(outSize + 16);
            const size_t skew = (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64 / 4;
            auto run = [&](ConvertRows8To32Fn fn) {
              std::fill(storage.begin(), storage.end(), kGuard);
              fn(lookup, in.data() + start, inPitch, storage.data() + skew + lead, outPitch, width,
                 rows);
              return std::vector<uint32_t>(
                  storage.begin() + static_cast<ptrdiff_t>(skew),
                  storage.begin() + static_cast<ptrdiff_t>(skew + outSize));
            };
            // Each kernel's stored and streamed forms, then the chosen kernel's through the
            // functions the presentation calls.
            for (int k = 0; k < count; ++k) {
              for (bool streamed : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << kernels[k].name << ", width " << width << ", start " << start
                             << (shape == kDoubled   ? ", doubled"
                                 : shape == kWidened ? ", widened"
                                                     : "")
                             << (aligned ? ", aligned" : "") << (streamed ? ", streamed" : ""));
                const ConvertKernel& c = kernels[k];
                ASSERT_EQ(run(shape == kDoubled   ? (streamed ? c.doubledStreamed : c.doubled)
                              : shape == kWidened ? (streamed ? c.widenedStreamed : c.widened)
                                                  : (streamed ? c.singleStreamed : c.single)),
                          want);
              }
            }
            ASSERT_EQ(run(shape == kDoubled   ? &ConvertRows8To32Doubled
                          : shape == kWidened ? &ConvertRows8To32Widened
                                              : &ConvertRows8To32),
                      want);
            ASSERT_EQ(run(shape == kDoubled   ? &ConvertRows8To32DoubledStreamed
                          : shape == kWidened ? &ConvertRows8To32WidenedStreamed
                                              : &ConvertRows8To32Streamed),
                      want);
          }
        }
      }
    }
  }
}

// On a processor with AVX-512 VBMI the byte-permute kernel (its single, doubled and widened
// forms) is listed, and chosen, so the test above holds each of its forms against the plain
// lookup. Elsewhere it cannot run, and this says so.
TEST(FastRowKernels, TheByteLookupKernelIsHeldWhereTheProcessorHasIt) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  const bool vbmi = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                    __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
#else
  const bool vbmi = false;
#endif
  if (!vbmi) {
    GTEST_SKIP() << "this processor has no AVX-512 VBMI: the avx512vbmi kernels (single, "
                    "doubled and widened) are not run here";
  }
  const ConvertKernel* kernels = nullptr;
  const int count = ConvertKernels(&kernels);
  EXPECT_STREQ(kernels[count - 1].name, "avx512vbmi");
  EXPECT_STREQ(ChosenConvertKernel().name, "avx512vbmi");
  for (int k = 0; k < count; ++k)
    EXPECT_TRUE(kernels[k].single != nullptr && kernels[k].doubled != nullptr &&
                kernels[k].widened != nullptr && kernels[k].singleStreamed != nullptr &&
                kernels[k].doubledStreamed != nullptr && kernels[k].widenedStreamed != nullptr)
        << kernels[k].name;
}

// A channel of `bits` bits stretched to 8 by repeating its top bits.
uint32_t Stretch(uint32_t v, int bits) {
  uint32_t out = 0;
  for (int have = 0; have < 8; have += bits)
    out |= (have == 0 ? v << (8 - bits) : v << (8 - bits) >> have);
  return out & 0xFF;
}

TEST_F(FastPathTest, DeepPicturesConvertEveryPixelValueExactly) {
  Desktop desktop;
  Presenter presenter(desktop);
  // Every 16-bit value once, in a padded surface of an odd width.
  for (const PixelFormat& f : {kFormat565, kFormat555}) {
    SCOPED_TRACE(f.redMask);
    Surface* s = Make(257, 256, f, 6);
    ASSERT_NE(s, nullptr);
    for (uint32_t v = 0; v < 65536; ++v) s->SetPixel(v % 257, v / 257, v);
    std::vector<uint32_t> out(257 * 256);
    presenter.ConvertPicture(s, nullptr, out.data(), 257);
    const int greenBits = f.greenMask == 0x07E0 ? 6 : 5;
    const int redShift = 5 + greenBits;
    for (uint32_t i = 0; i < out.size(); ++i) {
      const uint32_t v = s->GetPixel(i % 257, i / 257);
      const uint32_t want = 0xFF000000u | (Stretch((v >> redShift) & 31, 5) << 16) |
                            (Stretch((v >> 5) & ((1u << greenBits) - 1), greenBits) << 8) |
                            Stretch(v & 31, 5);
      ASSERT_EQ(out[i], want) << "value " << v;
    }
    s->Release();
  }
  for (const PixelFormat& f : {kFormat24, kFormat32}) {
    SCOPED_TRACE(f.bitCount);
    Surface* s = Make(13, 7, f, 3);
    ASSERT_NE(s, nullptr);
    std::mt19937 random(99);
    for (uint32_t y = 0; y < 7; ++y)
      for (uint32_t x = 0; x < 13; ++x) s->SetPixel(x, y, random());
    std::vector<uint32_t> out(13 * 7);
    presenter.ConvertPicture(s, nullptr, out.data(), 13);
    for (uint32_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], 0xFF000000u | (s->GetPixel(i % 13, i / 13) & 0xFFFFFF)) << i;
    s->Release();
  }
}

TEST_F(FastPathTest, EightBitPicturesConvertThroughThePaletteWithAPaddedPitch) {
  Surface* s = Make(37, 5, kFormat8, 5);
  ASSERT_NE(s, nullptr);
  PaletteEntry palette[256];
  for (int i = 0; i < 256; ++i)
    palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                  static_cast<uint8_t>(i * 7), 0};
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 37; ++x) s->SetPixel(x, y, (x * 31 + y * 17) & 255);
  std::vector<uint32_t> out(40 * 5, 0xDEADBEEFu);
  Desktop desktop;
  Presenter presenter(desktop);
  presenter.ConvertPicture(s, palette, out.data(), 40);
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 40; ++x) {
      const PaletteEntry& e = palette[s->GetPixel(x, y)];
      const uint32_t want =
          x < 37 ? 0xFF000000u | (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue
                 : 0xDEADBEEFu;
      ASSERT_EQ(out[y * 40 + x], want) << x << "," << y;
    }
  s->Release();
}

}  // namespace
}  // namespace sorumedo
