// Screen captures: the numbered file name, the exact BMP byte layout, and the failure codes.
#include "assets/bmp_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace sorumedo {
namespace {

namespace fs = std::filesystem;

// Checks screen captures by reading the written files back as raw bytes. The fixture changes into
// a directory named after the running test, builds surfaces from a pixel formula and saves them
// through SaveBmp. The tests then compare sizes, header fields, palette and rows with the same
// formula. File numbers depend on what already exists in the directory, so a step that leaves
// sm1.bmp behind has to remove it before a later step can expect that name again.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to uint32_t before the shift, because as a promoted int a byte from
  // 0x80 up would reach the sign bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Each test works in an empty current directory of its own.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ =
        sorumedo::testing::TestRoot() /
        (std::string("capture-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    fs::current_path(dir_);
    // The three channels follow different formulas, so swapped channels show up: entry 1 is red 1,
    // green 0x54, blue 254. The non-zero flags prove later that they are not copied into the file.
    for (int i = 0; i < 256; ++i)
      palette_[i] = PaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(i ^ 0x55),
                                 static_cast<uint8_t>(255 - i), PC_RESERVED};
  }
  void TearDown() override {
    // The current directory belongs to the whole process, so it is put back before another test
    // runs.
    fs::current_path(old_);
    ClearDisplayFaults();
  }

  // An 8-bit surface whose pixel (x, y) is (x + 7y) mod 256.
  SurfacePtr Picture(uint32_t w, uint32_t h, const PixelFormat& format = kFormat8) {
    SurfacePtr s(Surface::Create(w, h, format));
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) s->SetPixel(x, y, (x + 7 * y) & 0xFF);
    return s;
  }

  // Each capture uses a new ImageFile and closes it, so the bytes are on disk before a test reads
  // them and the next capture starts with no file open.
  uint32_t Capture(Surface* s) {
    ImageFile image;
    const uint32_t code = image.SaveBmp(s, kCapturePrefix, palette_);
    image.Close();
    return code;
  }

  fs::path old_;
  fs::path dir_;
  PaletteEntry palette_[256];
};

TEST_F(CaptureTest, FullScreenCaptureHasTheExactLayout) {
  SurfacePtr s = Picture(640, 480);
  ASSERT_EQ(Capture(s.get()), kCaptureOk);
  const auto b = ReadAll("sm1.bmp");
  // 14 bytes of file header, 40 of information header, 256 * 4 of palette and 640 * 480 pixels: 54
  // + 1024 + 307200 = 308278.
  ASSERT_EQ(b.size(), 308278u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(U32(b, 2), 308278u);
  EXPECT_EQ(U32(b, 6), 0u);
  EXPECT_EQ(U32(b, 10), 1078u);
  EXPECT_EQ(U32(b, 14), 40u);
  EXPECT_EQ(U32(b, 18), 640u);
  // A positive height means that the rows are stored bottom-up.
  EXPECT_EQ(U32(b, 22), 480u);
  EXPECT_EQ(U16(b, 26), 1u);
  EXPECT_EQ(U16(b, 28), 8u);
  for (size_t at = 30; at < 54; at += 4) EXPECT_EQ(U32(b, at), 0u) << at;
  for (int i = 0; i < 256; ++i) {
    // A BMP palette entry is blue, green, red and a zero byte, so the order differs from
    // PaletteEntry.
    const size_t at = 54 + 4 * i;
    ASSERT_EQ(b[at], palette_[i].blue) << i;
    ASSERT_EQ(b[at + 1], palette_[i].green) << i;
    ASSERT_EQ(b[at + 2], palette_[i].red) << i;
    ASSERT_EQ(b[at + 3], 0) << i;
  }
  // Bottom row first.
  for (uint32_t fileRow = 0; fileRow < 480; fileRow += 37) {
    // File row 0 is surface row 479, whose first pixel is 7 * 479 = 3353, stored as 25.
    const uint32_t y = 479 - fileRow;
    for (uint32_t x = 0; x < 640; x += 53)
      ASSERT_EQ(b[1078 + fileRow * 640 + x], (x + 7 * y) & 0xFF) << x << "," << y;
  }
}

TEST_F(CaptureTest, CommonImageReaderOpensTheCapture) {
  if (std::system("command -v identify >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick";
  // 640 needs no row padding and 13 does, so both layouts reach the reader.
  for (uint32_t w : {640u, 13u}) {
    SCOPED_TRACE(w);
    SurfacePtr s = Picture(w, 5);
    ImageFile image;
    ASSERT_EQ(image.SaveBmp(s.get(), "shot", palette_), kCaptureOk);
    // The name is asked for because the file of the first pass still exists in the second.
    const std::string name = image.capturePath();
    image.Close();
    const std::string command = "identify -format '%m %w %h %z' " + name + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char out[256] = {};
    const size_t n = fread(out, 1, sizeof(out) - 1, pipe);
    pclose(pipe);
    // BMP3: the Windows 3 layout with the 40-byte information header.
    EXPECT_EQ(std::string(out, n), "BMP3 " + std::to_string(w) + " 5 8");
  }
}

TEST_F(CaptureTest, RowsOfOddWidthArePaddedToFourBytes) {
  SurfacePtr s = Picture(13, 3);
  ASSERT_EQ(Capture(s.get()), kCaptureOk);
  const auto b = ReadAll("sm1.bmp");
  // 13 pixels are rounded up to 16 bytes per row.
  ASSERT_EQ(b.size(), 1078u + 16u * 3u);
  EXPECT_EQ(U32(b, 2), b.size());
  EXPECT_EQ(b[1078 + 0 * 16 + 12], (12 + 14) & 0xFF) << "row 2 is stored first";
  EXPECT_EQ(b[1078 + 0 * 16 + 13], 0) << "padding is zero";
  EXPECT_EQ(b[1078 + 2 * 16 + 1], 1) << "row 0 is stored last";
}

TEST_F(CaptureTest, TakesTheFirstFreeNumber) {
  SurfacePtr s = Picture(8, 8);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Capture(s.get()), kCaptureOk);
  EXPECT_TRUE(fs::exists("sm1.bmp") && fs::exists("sm2.bmp") && fs::exists("sm3.bmp"));
  ASSERT_EQ(Capture(s.get()), kCaptureOk);
  EXPECT_TRUE(fs::exists("sm4.bmp"));
  // A gap in the numbering is filled before the count goes on.
  fs::remove("sm2.bmp");
  ASSERT_EQ(Capture(s.get()), kCaptureOk);
  EXPECT_TRUE(fs::exists("sm2.bmp"));
  // Anything of that name counts as taken, a directory as well.
  fs::create_directory("sm5.bmp");
  ASSERT_EQ(Capture(s.get()), kCaptureOk);
  EXPECT_TRUE(fs::is_regular_file("sm6.bmp"));
}

TEST_F(CaptureTest, FailuresGiveTheirCodes) {
  SurfacePtr s = Picture(8, 8);
  {
    SCOPED_TRACE("surface deeper than 8 bits");
    SurfacePtr deep = Picture(8, 8, kFormat565);
    // The file is created before the depth is checked, which is why an empty sm1.bmp remains.
    EXPECT_EQ(Capture(deep.get()), kCaptureNot8Bit);
    EXPECT_TRUE(fs::exists("sm1.bmp"));
    EXPECT_EQ(fs::file_size("sm1.bmp"), 0u) << "the created file stays, empty";
    fs::remove("sm1.bmp");
  }
  {
    SCOPED_TRACE("surface cannot be locked");
    LockedRect held{};
    // Holding the lock here makes the capture's own Lock fail.
    ASSERT_EQ(s->Lock(nullptr, &held, 0), DD_OK);
    EXPECT_EQ(Capture(s.get()), kCaptureLockFailed);
    s->Unlock();
    fs::remove("sm1.bmp");
  }
  {
    SCOPED_TRACE("surface cannot be unlocked: the file is complete");
    FailNextDisplayCall(DisplayOp::kUnlock);
    EXPECT_EQ(Capture(s.get()), kCaptureUnlockFailed);
    EXPECT_EQ(fs::file_size("sm1.bmp"), 1078u + 64u);
    fs::remove("sm1.bmp");
  }
  {
    SCOPED_TRACE("no palette");
    ImageFile image;
    EXPECT_EQ(image.SaveBmp(s.get(), kCapturePrefix, nullptr), kCaptureCreateFailed);
    EXPECT_FALSE(fs::exists("sm1.bmp"));
  }
  {
    SCOPED_TRACE("a file is still open");
    ImageFile image;
    ASSERT_EQ(image.SaveBmp(s.get(), kCapturePrefix, palette_), kCaptureOk);
    // The second save on the same ImageFile is refused before a new file is created, so sm2.bmp
    // never appears.
    EXPECT_EQ(image.SaveBmp(s.get(), kCapturePrefix, palette_), kCaptureCreateFailed);
    image.Close();
    EXPECT_FALSE(fs::exists("sm2.bmp"));
  }
  {
    SCOPED_TRACE("no directory to create the file in");
    ImageFile image;
    EXPECT_EQ(image.SaveBmp(s.get(), "missing/sm", palette_), kCaptureCreateFailed);
  }
}

}  // namespace
}  // namespace sorumedo
