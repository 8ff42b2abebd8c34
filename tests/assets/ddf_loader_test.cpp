// The DDF loader: decoding into 8-bit and deeper surfaces, the palette handed out, the colour
// lookup kept between pictures, cutting to the surface, and every way a file can be broken.
#include "assets/ddf_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "assets/ddf_test_encoder.h"
#include "platform/display/desktop.h"
#include "platform/display/system_palette.h"
#include "support/test_env.h"

namespace sorumedo {
namespace {

using testing::DdfPicture;
using testing::EncodeDdf;
using testing::Gradient;

// Pictures reach the loader by two routes in these tests: ReadDdfResource takes the encoded bytes
// from memory and LoadDdf takes a path, which this helper supplies by writing the bytes under the
// test root. Truncating lets a name be used again, since nothing of a longer earlier file remains.
// The stream closes on return, so the bytes are written out before the caller opens the path.
std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const auto path = sorumedo::testing::TestRoot() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

class DdfLoaderTest : public ::testing::Test {
 protected:
  // Runs even when a fatal assertion ends a test early, so a fault armed with FailNextDisplayCall
  // cannot reach the next test.
  void TearDown() override { ClearDisplayFaults(); }

  // Fills the whole surface first, so pixels the loader did not write can be told from drawn ones.
  // The default 0xEE (238) lies above the indices of the small gradients compared with it: 16 by
  // 32 reaches only 15 + 93 = 108.
  SurfacePtr Make(uint32_t w, uint32_t h, const PixelFormat& f, uint32_t fill = 0xEE) {
    SurfacePtr s(Surface::Create(w, h, f));
    const BltEffects fx{fill};
    s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    return s;
  }

  // Loads bytes from memory and, through a file, into a second surface; both must agree.
  uint32_t LoadBoth(const std::vector<uint8_t>& bytes, Surface* memory, Surface* file,
                    ImageFile* image = nullptr) {
    ImageFile own;
    // One ImageFile serves both loads, memory first, so the file load also shows that an object
    // can be used again after an earlier load, even a failed one.
    ImageFile& use = image != nullptr ? *image : own;
    const uint32_t fromMemory = use.ReadDdfResource(memory, bytes.data(), bytes.size(), nullptr);
    const std::string path = WriteFile("picture.ddf", bytes);
    const uint32_t fromFile = use.LoadDdf(file, nullptr, path.c_str(), nullptr);
    // Only the result codes are compared here; the pixels of the two surfaces are for the caller
    // to check.
    EXPECT_EQ(fromMemory, fromFile);
    EXPECT_EQ(use.file, nullptr) << "the file is closed after a load";
    return fromMemory;
  }
};

TEST_F(DdfLoaderTest, EightBitPictureLandsRowByRowHonouringThePitch) {
  const DdfPicture picture = Gradient(37, 11, true);
  for (bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "memory");
    DirectDraw* dd = DirectDraw::Create(TheDesktop());
    ASSERT_EQ(dd->Initialize(DriverKind::kDefault, nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    // Set before CreateSurface, so that the surface is made with rows longer than their 37 pixels.
    // A loader that took the width for the row step would misplace each row after the first. The
    // padding check at the end also needs the memory to start as zeros, since nothing here fills
    // it.
    dd->SetPitchPadding(13);
    Surface* s = nullptr;
    ASSERT_EQ(dd->CreateSurface({DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, 37, 11, 0,
                                 DDSCAPS_OFFSCREENPLAIN, kFormat8},
                                &s),
              DD_OK);
    const auto bytes = EncodeDdf(picture);
    ImageFile image;
    image.chunkSize = 5;  // many small input pieces
    const std::string path = WriteFile("gradient.ddf", bytes);
    const uint32_t code = fromFile ? image.LoadDdf(s, nullptr, path.c_str(), nullptr)
                                   : image.ReadDdfResource(s, bytes.data(), bytes.size(), nullptr);
    ASSERT_EQ(code, kDdfOk);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 37; ++x)
        ASSERT_EQ(s->GetPixel(x, y), static_cast<uint32_t>((x + 3 * y) & 0xFF)) << x << "," << y;
    // The padding at the end of each row is not written.
    for (int y = 0; y < 11; ++y)
      for (int k = 0; k < 13; ++k) ASSERT_EQ(s->Row(y)[s->pitch() - 1 - k], 0) << y;
    dd->Release();
  }
}

// The expected value is worked out by a plain function for each format, apart from the loader's
// own conversion. The lambdas capture nothing, which is what lets them convert to a function
// pointer.
struct DepthCase {
  const char* name;
  PixelFormat format;
  // Expected pixel for palette colour (r, g, b).
  uint32_t (*expect)(uint8_t r, uint8_t g, uint8_t b);
};

TEST_F(DdfLoaderTest, DeeperSurfacesGetPaletteColoursInTheirFormat) {
  // The two 32-bit cases differ only in their masks, so the loader must follow the masks and not
  // just the depth. Index 10 has the colour (10, 245, 5): 0x0AF505 in the first, 0x05F50A in the
  // second.
  const DepthCase cases[] = {
      {"565", kFormat565,
       [](uint8_t r, uint8_t g, uint8_t b) -> uint32_t {
         // The low bits are dropped, not rounded. For index 10, (10, 245, 5) gives 1 << 11 | 61 <<
         // 5 | 0 = 4000.
         return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
       }},
      {"555", kFormat555,
       [](uint8_t r, uint8_t g, uint8_t b) -> uint32_t {
         // Green has five bits here, so red sits one bit lower than in 565: index 10 gives 1 << 10
         // | 30 << 5 | 0 = 1984.
         return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
       }},
      {"24", kFormat24,
       [](uint8_t r, uint8_t g, uint8_t b) -> uint32_t { return (r << 16) | (g << 8) | b; }},
      {"32", kFormat32,
       [](uint8_t r, uint8_t g, uint8_t b) -> uint32_t { return (r << 16) | (g << 8) | b; }},
      {"32 bgr", PixelFormat{32, 0x0000FF, 0x00FF00, 0xFF0000},
       [](uint8_t r, uint8_t g, uint8_t b) -> uint32_t { return (b << 16) | (g << 8) | r; }},
  };
  // With 29 pixels, a 24-bit row holds 87 bytes, which is not a multiple of four.
  const DdfPicture picture = Gradient(29, 9, true);
  const auto bytes = EncodeDdf(picture);
  for (const DepthCase& c : cases) {
    SCOPED_TRACE(c.name);
    SurfacePtr a = Make(29, 9, c.format), b = Make(29, 9, c.format);
    ASSERT_EQ(LoadBoth(bytes, a.get(), b.get()), kDdfOk);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 29; ++x) {
        // Repeats the formulas of Gradient: pixel (28, 8) has index 28 + 24 = 52 and so the colour
        // (52, 203, 26).
        const uint8_t i = static_cast<uint8_t>(x + 3 * y);
        const uint32_t want =
            c.expect(i, static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2));
        ASSERT_EQ(a->GetPixel(x, y), want) << x << "," << y;
        ASSERT_EQ(b->GetPixel(x, y), want) << x << "," << y;
      }
  }
}

TEST_F(DdfLoaderTest, PictureWithoutPaletteUsesTheColoursOfTheLastPaletteRead) {
  const auto withPalette = EncodeDdf(Gradient(4, 4, true));
  DdfPicture plain = Gradient(4, 4, false);
  // The first picture draws only indices 0 to 12, so a right colour for 200 must come from its
  // palette as a whole and not from the pixels it drew.
  plain.indices.assign(16, 200);
  const auto withoutPalette = EncodeDdf(plain);

  SurfacePtr sheet = Make(4, 4, kFormat565), other = Make(4, 4, kFormat565);
  ImageFile image;
  ASSERT_EQ(image.ReadDdfResource(sheet.get(), withPalette.data(), withPalette.size(), nullptr),
            kDdfOk);
  ASSERT_EQ(
      image.ReadDdfResource(other.get(), withoutPalette.data(), withoutPalette.size(), nullptr),
      kDdfOk);
  // Entry 200 is (200, 55, 100), which becomes 25 << 11 | 13 << 5 | 12 = 51628.
  const uint32_t colour200 = ((200 >> 3) << 11) | ((55 >> 2) << 5) | (100 >> 3);
  EXPECT_EQ(other->GetPixel(2, 2), colour200);

  // A fresh loader has no colours yet: deterministic black, never leftover memory.
  ImageFile fresh;
  SurfacePtr third = Make(4, 4, kFormat565);
  ASSERT_EQ(
      fresh.ReadDdfResource(third.get(), withoutPalette.data(), withoutPalette.size(), nullptr),
      kDdfOk);
  // The surface started as 0xEE, so 0 means that black was drawn, not that the pixel was skipped.
  EXPECT_EQ(third->GetPixel(1, 1), 0u);
}

TEST_F(DdfLoaderTest, PaletteOutGetsPictureColoursOnlyInTheFreeEntries) {
  const auto bytes = EncodeDdf(Gradient(2, 2, true));
  PaletteEntry out[256];
  // A known pattern makes an entry that the loader failed to fill show up in the comparisons
  // below.
  std::memset(out, 0x77, sizeof(out));
  SurfacePtr s = Make(2, 2, kFormat8);
  ImageFile image;
  ASSERT_EQ(image.ReadDdfResource(s.get(), bytes.data(), bytes.size(), out), kDdfOk);
  // The outer entries are compared with the desktop's current palette, not with fixed colours.
  const PaletteEntry* system = TheDesktop().palette().entries();
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    // Ten entries at each end belong to the system, which leaves 236 for the picture. Entry 10 is
    // the first to take its colour, (10, 245, 5); entry 246 is a system colour again.
    if (i >= 10 && i <= 245) {
      EXPECT_EQ(out[i].red, i);
      EXPECT_EQ(out[i].green, 255 - i);
      EXPECT_EQ(out[i].blue, i / 2);
      EXPECT_EQ(out[i].flags, PC_RESERVED);
    } else {
      EXPECT_EQ(out[i].red, system[i].red);
      EXPECT_EQ(out[i].green, system[i].green);
      EXPECT_EQ(out[i].blue, system[i].blue);
    }
  }
  EXPECT_EQ(out[0].red + out[0].green + out[0].blue, 0) << "entry 0 stays black";
}

TEST_F(DdfLoaderTest, PictureIsCutToTheSurfaceAndASmallerOneLeavesTheRestAlone) {
  {
    SCOPED_TRACE("picture larger than the surface");
    // A picture row takes 50 bytes of the stream though only 20 are shown. Stepping by the surface
    // width would put 20 at (0, 1), where 3 belongs. No palette is needed, as an 8-bit surface
    // takes the indices themselves.
    const auto bytes = EncodeDdf(Gradient(50, 40, false));
    SurfacePtr a = Make(20, 10, kFormat8), b = Make(20, 10, kFormat8);
    ASSERT_EQ(LoadBoth(bytes, a.get(), b.get()), kDdfOk);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) {
        ASSERT_EQ(a->GetPixel(x, y), static_cast<uint32_t>((x + 3 * y) & 0xFF));
        ASSERT_EQ(b->GetPixel(x, y), static_cast<uint32_t>((x + 3 * y) & 0xFF));
      }
  }
  {
    SCOPED_TRACE("picture smaller than the surface");
    const auto bytes = EncodeDdf(Gradient(5, 3, false));
    SurfacePtr a = Make(9, 7, kFormat8, 0xEE), b = Make(9, 7, kFormat8, 0xEE);
    ASSERT_EQ(LoadBoth(bytes, a.get(), b.get()), kDdfOk);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        // The picture covers columns 0 to 4 and rows 0 to 2: (4, 2) holds 4 + 6 = 10, while (5, 0)
        // keeps the fill.
        const uint32_t want = (x < 5 && y < 3) ? static_cast<uint32_t>(x + 3 * y) : 0xEE;
        ASSERT_EQ(a->GetPixel(x, y), want) << x << "," << y;
        ASSERT_EQ(b->GetPixel(x, y), want) << x << "," << y;
      }
  }
}

TEST_F(DdfLoaderTest, HarmlessVariationsStillLoad) {
  // The change is made to a good picture before it is encoded. Every case must return kDdfOk;
  // decoded says whether pixels are drawn as well.
  struct Case {
    const char* name;
    void (*change)(DdfPicture&);
    bool decoded;
  };
  // A stated length beyond the data must be limited to the bytes present. With a palette count of
  // 16 the encoder writes 48 palette bytes instead of 768, so the image part is found only if the
  // loader goes by the count.
  const Case cases[] = {
      {"no trailer", [](DdfPicture& p) { p.trailer = false; }, true},
      {"bytes after the stream", [](DdfPicture& p) { p.afterStream = {1, 2, 3, 4, 5, 6, 7}; },
       true},
      {"stated length too large", [](DdfPicture& p) { p.statedLength = 0x7FFFFFFF; }, true},
      {"palette count below 256", [](DdfPicture& p) { p.paletteCount = 16; }, true},
      {"bits per pixel not 8: nothing decoded", [](DdfPicture& p) { p.bitsPerPixel = 4; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DdfPicture p = Gradient(8, 6, true);
    c.change(p);
    SurfacePtr a = Make(8, 6, kFormat8, 0xEE), b = Make(8, 6, kFormat8, 0xEE);
    ASSERT_EQ(LoadBoth(EncodeDdf(p), a.get(), b.get()), kDdfOk);
    // The bottom right pixel is the last in the stream, so its value, 22, shows that decoding
    // reached the end.
    EXPECT_EQ(a->GetPixel(7, 5), c.decoded ? static_cast<uint32_t>(7 + 15) : 0xEEu);
    EXPECT_EQ(b->GetPixel(7, 5), c.decoded ? static_cast<uint32_t>(7 + 15) : 0xEEu);
  }
}

TEST_F(DdfLoaderTest, BrokenFilesGiveTheirResultCodes) {
  const auto good = EncodeDdf(Gradient(8, 6, true));
  // Edits a copy, so each case starts from the same good bytes and has only its own damage.
  auto changed = [&](auto&& edit) {
    auto bytes = good;
    edit(bytes);
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t code;
  };
  // The offsets follow the encoder's layout: a 16-byte header, a 4-byte palette tag, 256 × 3 = 768
  // palette bytes, then the image tag at 788 and the stated length.
  const Case cases[] = {
      {"empty", {}, kDdfBadFormat},
      {"half a header", std::vector<uint8_t>(good.begin(), good.begin() + 9), kDdfBadFormat},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 16), kDdfBadFormat},
      {"wrong magic", changed([](auto& b) { b[0] = 'X'; }), kDdfBadFormat},
      {"palette cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20 + 100),
       kDdfBadFormat},
      {"wrong image tag", changed([](auto& b) { b[20 + 768] = 'X'; }), kDdfBadFormat},
      {"image header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20 + 768 + 6),
       kDdfBadFormat},
      {"no palette and wrong image tag",
       [] {
         // Without a palette the image tag comes straight after the header, at offset 16. The
         // changed tag then matches neither part that may stand there.
         auto b = EncodeDdf(Gradient(8, 6, false));
         b[16] = 'Q';
         return b;
       }(),
       kDdfBadFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaletteEntry out[256];
    std::memset(out, 0x5A, sizeof(out));
    SurfacePtr s = Make(8, 6, kFormat8, 0xEE);
    ImageFile image;
    EXPECT_EQ(image.ReadDdfResource(s.get(), c.bytes.data(), c.bytes.size(), out), c.code);
    const std::string path = WriteFile("broken.ddf", c.bytes);
    EXPECT_EQ(image.LoadDdf(s.get(), nullptr, path.c_str(), out), c.code);
    EXPECT_EQ(s->GetPixel(0, 0), 0xEEu) << "nothing drawn";
    // Entry 100 is one the picture may fill, and its red would be 100, not 0x5A (90). In the wrong
    // image tag case a whole palette comes before the damage, so it must not be handed out as soon
    // as it has been read.
    EXPECT_EQ(out[100].red, 0x5A) << "the caller's palette is left alone";
  }
}

TEST_F(DdfLoaderTest, BrokenStreamsAreReportedAndKeepTheRowsDecodedSoFar) {
  const DdfPicture p = Gradient(16, 32, false);
  const auto good = EncodeDdf(p);
  // The header takes 16 bytes, the image tag and stated length 8 more; there is no palette part.
  const size_t streamStart = 16 + 8;
  // The 4 bytes taken off are the trailer.
  const size_t streamLength = good.size() - streamStart - 4;
  {
    SCOPED_TRACE("stream cut off");
    // The image part still states the full length, but half of the stream and the trailer are
    // gone.
    std::vector<uint8_t> cut(good.begin(), good.begin() + streamStart + streamLength / 2);
    SurfacePtr a = Make(16, 32, kFormat8, 0xEE), b = Make(16, 32, kFormat8, 0xEE);
    ASSERT_EQ(LoadBoth(cut, a.get(), b.get()), kDdfStreamBroken);
    // The top row survives the break, while the bottom one, which would hold 3 + 93 = 96 here,
    // keeps the fill.
    EXPECT_EQ(a->GetPixel(3, 0), 3u);
    EXPECT_EQ(a->GetPixel(3, 31), 0xEEu);
    EXPECT_EQ(b->GetPixel(3, 31), 0xEEu);
  }
  {
    SCOPED_TRACE("stated length shorter than the stream");
    DdfPicture q = p;
    // The whole stream is still in the buffer; only the number describing it is halved.
    q.statedLength = static_cast<uint32_t>(streamLength / 2);
    SurfacePtr a = Make(16, 32, kFormat8, 0xEE);
    ImageFile image;
    const auto bytes = EncodeDdf(q);
    ASSERT_EQ(image.ReadDdfResource(a.get(), bytes.data(), bytes.size(), nullptr),
              kDdfStreamBroken);
    EXPECT_EQ(a->GetPixel(3, 31), 0xEEu) << "memory input stops at the stated length";
  }
  {
    SCOPED_TRACE("garbage instead of zlib");
    auto bytes = good;
    // 0xFF fails zlib's check of its own header at once, so no row comes out and even the first
    // pixel keeps the fill.
    for (size_t i = streamStart; i < streamStart + streamLength; ++i) bytes[i] = 0xFF;
    SurfacePtr a = Make(16, 32, kFormat8, 0xEE), b = Make(16, 32, kFormat8, 0xEE);
    ASSERT_EQ(LoadBoth(bytes, a.get(), b.get()), kDdfStreamBroken);
    EXPECT_EQ(a->GetPixel(0, 0), 0xEEu);
  }
}

TEST_F(DdfLoaderTest, OpeningAndSurfaceFailuresGiveTheirResultCodes) {
  const auto bytes = EncodeDdf(Gradient(8, 6, true));
  const std::string path = WriteFile("ok.ddf", bytes);
  SurfacePtr s = Make(8, 6, kFormat8);
  // The surface and the loader are shared by all checks below, so each failure must leave both fit
  // for the next load.
  ImageFile image;

  EXPECT_EQ(image.LoadDdf(s.get(), nullptr, "/no/such/dir/picture.ddf", nullptr), kDdfOpenFailed);
  EXPECT_EQ(image.LoadDdf(s.get(), nullptr, static_cast<const char*>(nullptr), nullptr),
            kDdfOpenFailed);
  // A directory opens but cannot be read.
  EXPECT_EQ(image.LoadDdf(s.get(), nullptr, sorumedo::testing::TestRoot().c_str(), nullptr),
            kDdfHeaderReadFailed);
  // A resource that does not exist, by number and by name.
  int module = 0;
  // A non-null module turns the next argument from a file path into a resource number or name; the
  // int only lends its address.
  EXPECT_EQ(image.LoadDdf(s.get(), &module, 999999u, nullptr), kDdfOpenFailed);
  EXPECT_EQ(image.LoadDdf(s.get(), &module, "#999999", nullptr), kDdfOpenFailed);
  EXPECT_EQ(image.LoadDdf(s.get(), &module, "not a number", nullptr), kDdfOpenFailed);

  // The file is good from here on. A surface that is missing, already locked or lost gives the
  // same code as a file that cannot be opened.
  EXPECT_EQ(image.LoadDdf(nullptr, nullptr, path.c_str(), nullptr), kDdfOpenFailed);
  LockedRect held{};
  ASSERT_EQ(s->Lock(nullptr, &held, 0), DD_OK);
  EXPECT_EQ(image.LoadDdf(s.get(), nullptr, path.c_str(), nullptr), kDdfOpenFailed);
  ASSERT_EQ(s->Unlock(), DD_OK);
  s->MarkLost();
  EXPECT_EQ(image.ReadDdfResource(s.get(), bytes.data(), bytes.size(), nullptr), kDdfOpenFailed);
  // Must come before the unlock check, since a lost surface would end that load with
  // kDdfOpenFailed first.
  s->Restore();

  // The fault hits one call only: the loader's own unlock, after decoding.
  FailNextDisplayCall(DisplayOp::kUnlock);
  EXPECT_EQ(image.LoadDdf(s.get(), nullptr, path.c_str(), nullptr), kDdfUnlockFailed);
  // Were the lock still held, the next load would return kDdfOpenFailed, as the locked surface did
  // above.
  EXPECT_FALSE(s->isLocked());
  EXPECT_EQ(image.LoadDdf(s.get(), nullptr, path.c_str(), nullptr), kDdfOk);
  EXPECT_EQ(s->GetPixel(5, 1), 8u);
}

TEST_F(DdfLoaderTest, HugeStatedDimensionsAreBoundedByTheSurface) {
  DdfPicture p = Gradient(8, 6, false);
  // The size is changed after encoding, so the stream still holds the 8 × 6 = 48 indices of the
  // small picture.
  auto bytes = EncodeDdf(p);
  bytes[4] = bytes[5] = 0xFF;  // width 65535
  bytes[6] = bytes[7] = 0xFF;  // height 65535
  // A fresh loader without a palette draws black, so this fill also shows up any pixel written by
  // mistake.
  SurfacePtr a = Make(8, 6, kFormat32, 0x123456), b = Make(8, 6, kFormat32, 0x123456);
  ASSERT_EQ(LoadBoth(bytes, a.get(), b.get()), kDdfStreamBroken);
  // The 48 bytes of the stream make less than one row of 65535: nothing is written.
  EXPECT_EQ(a->GetPixel(0, 0), 0x123456u);
  EXPECT_EQ(b->GetPixel(0, 0), 0x123456u);
}

TEST_F(DdfLoaderTest, RandomlyDamagedPicturesNeverCrashOrReadOutside) {
  const auto good = EncodeDdf(Gradient(24, 16, true));
  // The fixed seed repeats the same damage on each run, so the round number in a failure message
  // is enough to find the case again.
  std::mt19937 random(20261218);
  SurfacePtr s = Make(24, 16, kFormat565);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good;
    // One to six bytes change. They may fall on palette colours or get their old value back, so
    // kDdfOk is a valid result too.
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    // About one round in three also cuts the picture, to any length from 0 to one byte less than
    // the whole.
    if (random() % 3 == 0) bytes.resize(random() % bytes.size());
    // An exact-size copy, so a read past the end is caught by the sanitizers.
    std::vector<uint8_t> exact(bytes);
    ImageFile image;
    const uint32_t code = image.ReadDdfResource(s.get(), exact.data(), exact.size(), nullptr);
    // The surface is neither locked nor lost and no fault is armed, so the codes for opening and
    // unlocking must not appear.
    ASSERT_TRUE(code == kDdfOk || code == kDdfBadFormat || code == kDdfStreamBroken)
        << code << " in round " << round;
    // Checked in each round, as every code path, failures included, has to give up the lock on the
    // shared surface.
    ASSERT_FALSE(s->isLocked());
  }
}

}  // namespace
}  // namespace sorumedo
