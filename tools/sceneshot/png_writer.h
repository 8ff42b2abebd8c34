// Writes an 8-bit indexed picture as a paletted PNG file.
#pragma once

#include <cstdint>
#include <string>

namespace sceneshot {

struct Rgb {
  uint8_t r, g, b;
};

// pixels: height rows of width bytes, row start pitch bytes apart; palette: 256 colours.
// Returns an empty string on success, otherwise what went wrong.
std::string WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                            int pitch, const Rgb* palette);

}  // namespace sceneshot
