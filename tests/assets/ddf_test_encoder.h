// Builds DDF pictures for the loader tests, with knobs for the broken files the loader must
// survive. Test-only.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace sorumedo::testing {

struct DdfPicture {
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<uint8_t> indices;  // width × height, top row first
  // 256 (or paletteCount) red, green, blue triples; none: no palette part.
  std::optional<std::vector<std::array<uint8_t, 3>>> palette;
  uint16_t bitsPerPixel = 8;
  uint16_t paletteCount = 256;
  uint32_t magic = 0x48464444;           // "DDFH"
  uint32_t imageTag = 0x44474D49;        // "IMGD"
  std::optional<uint32_t> statedLength;  // lie about the stream length
  bool trailer = true;
  std::vector<uint8_t> afterStream;  // bytes between the stream and the trailer
};

inline void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(size);
  return out;
}

inline std::vector<uint8_t> EncodeDdf(const DdfPicture& p) {
  std::vector<uint8_t> out;
  PutLe(out, p.magic, 4);
  PutLe(out, p.width, 2);
  PutLe(out, p.height, 2);
  PutLe(out, p.bitsPerPixel, 2);
  PutLe(out, 1, 2);
  PutLe(out, p.paletteCount, 2);
  PutLe(out, 8, 2);
  if (p.palette) {
    PutLe(out, 0x544C4150, 4);  // "PALT"
    for (uint32_t i = 0; i < p.paletteCount; ++i) {
      const auto c = i < p.palette->size() ? (*p.palette)[i] : std::array<uint8_t, 3>{0, 0, 0};
      out.insert(out.end(), c.begin(), c.end());
    }
  }
  const std::vector<uint8_t> stream = Deflate(p.indices);
  PutLe(out, p.imageTag, 4);
  PutLe(out, p.statedLength.value_or(static_cast<uint32_t>(stream.size())), 4);
  out.insert(out.end(), stream.begin(), stream.end());
  out.insert(out.end(), p.afterStream.begin(), p.afterStream.end());
  if (p.trailer) PutLe(out, 0x464F4544, 4);  // "DEOF"
  return out;
}

// A picture whose pixel (x, y) is (x + 3y) mod 256, with a palette whose entry i is
// (i, 255 - i, i / 2).
inline DdfPicture Gradient(uint16_t width, uint16_t height, bool withPalette) {
  DdfPicture p;
  p.width = width;
  p.height = height;
  p.indices.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      p.indices[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(x + 3 * y);
  if (withPalette) {
    std::vector<std::array<uint8_t, 3>> colours(256);
    for (int i = 0; i < 256; ++i)
      colours[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                    static_cast<uint8_t>(i / 2)};
    p.palette = colours;
  }
  return p;
}

}  // namespace sorumedo::testing
