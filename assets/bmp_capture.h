// Screen captures: ImageFile::SaveBmp writes an 8-bit surface to the next free numbered BMP file
// (sm1.bmp, sm2.bmp, ...) of the current directory.
#pragma once

#include <cstdint>

#include "assets/ddf_loader.h"

namespace sorumedo {

constexpr const char* kCapturePrefix = "sm";
constexpr uint32_t kCaptureNumbers = 10000;  // sm1.bmp .. sm10000.bmp
constexpr uint32_t kBmpPixelOffset = 1078;   // 14 + 40 + 256 × 4

// SaveBmp results.
enum : uint32_t {
  kCaptureOk = 0,
  kCaptureCreateFailed = 1,
  kCaptureLockFailed = 5,
  kCaptureUnlockFailed = 6,
  kCaptureNot8Bit = 10,
};

// Bytes of one stored row of a capture of the given width (rows are padded to 4 bytes).
constexpr uint32_t BmpRowBytes(uint32_t width) { return (width + 3) & ~3u; }

}  // namespace sorumedo
