// Screen captures as 8-bit BMP files.
#include "assets/bmp_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/display/surface.h"

namespace sorumedo {

namespace {

// Low byte first, as BMP fields are stored; bits above the low 16 are dropped. 0x0436 becomes 36
// 04.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// lstat does not follow links, so a dangling symbolic link also counts as taken.
bool NameTaken(const std::string& name) {
  struct stat info;
  return lstat(name.c_str(), &info) == 0;
}

}  // namespace

uint32_t ImageFile::SaveBmp(Surface* surface, const char* prefix, const PaletteEntry* palette) {
  if (palette == nullptr || prefix == nullptr) return kCaptureCreateFailed;
  if (CreateNumberedFile(prefix, false) != 0) return kCaptureCreateFailed;
  return WriteBmp(surface, palette);
}

// Returns 0 with file open and capturePath_ set, 1 when a file is already open (without replace)
// or cannot be made, 2 when kCaptureNumbers names in a row were taken. Success leaves
// captureNumber as it is: the next search starts at the name just used and steps past it while
// that file exists.
uint32_t ImageFile::CreateNumberedFile(const char* prefix, bool replace) {
  if (file != nullptr) {
    if (!replace) return 1;
    Close();
  }
  for (uint32_t tries = 0; tries < kCaptureNumbers; ++tries) {
    const std::string name = std::string(prefix) + std::to_string(captureNumber) + ".bmp";
    if (!NameTaken(name)) {
      // O_EXCL makes the check and the creation one step, so a file that appears after NameTaken
      // is not overwritten.
      const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) {
        if (errno != EEXIST) return 1;
        // Somebody took the name since we looked: try the next one.
      } else {
        file = fdopen(fd, "wb");
        if (file == nullptr) {
          close(fd);
          return 1;
        }
        capturePath_ = name;
        return 0;
      }
    }
    ++captureNumber;
  }
  return 2;
}

// Needs file already open, and leaves it open for the caller to close. The header comes to 14 + 40
// + 256 * 4 = 1078 bytes, which kBmpPixelOffset must match.
uint32_t ImageFile::WriteBmp(Surface* surface, const PaletteEntry* palette) {
  ReadPixelFormat(surface);
  if (surfaceBitCount != 8) return kCaptureNot8Bit;
  LockedRect locked{};
  if (surface->Lock(nullptr, &locked, DDLOCK_WAIT) != DD_OK) return kCaptureLockFailed;

  const uint32_t width = locked.width;
  const uint32_t height = locked.height;
  const uint32_t rowBytes = BmpRowBytes(width);
  std::vector<uint8_t> head;
  head.reserve(kBmpPixelOffset);
  head.push_back('B');
  head.push_back('M');
  PutU32(head, kBmpPixelOffset + rowBytes * height);
  PutU16(head, 0);
  PutU16(head, 0);
  PutU32(head, kBmpPixelOffset);
  PutU32(head, 40);
  PutU32(head, width);
  PutU32(head, height);
  PutU16(head, 1);
  PutU16(head, 8);
  for (int i = 0; i < 6; ++i) PutU32(head, 0);  // compression, size, resolutions, colours
  for (int i = 0; i < 256; ++i) {
    head.push_back(palette[i].blue);
    head.push_back(palette[i].green);
    head.push_back(palette[i].red);
    head.push_back(0);
  }
  std::fwrite(head.data(), 1, head.size(), file);
  std::vector<uint8_t> row(rowBytes, 0);
  // A positive height in the header means bottom row first: for 480 rows, y runs from 479 down to
  // 0.
  for (uint32_t y = height; y-- > 0;) {
    // Source rows are pitch bytes apart, but only width bytes are copied; the rest of row stays
    // zero as padding.
    std::copy_n(locked.bits + static_cast<size_t>(y) * locked.pitch, width, row.begin());
    std::fwrite(row.data(), 1, row.size(), file);
  }
  std::fflush(file);
  if (surface->Unlock() != DD_OK) return kCaptureUnlockFailed;
  return kCaptureOk;
}

}  // namespace sorumedo
