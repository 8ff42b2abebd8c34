// The five sheets, the sounds and the icon, and the files they are written to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "canvas.h"
#include "palette.h"

namespace sorumedo::artgen {

// Sheet sizes.
constexpr int kCharW = 256, kCharH = 480;      // picture 110
constexpr int kChipW = 640, kChipH = 32;       // picture 111
constexpr int kFontW = 256, kFontH = 96;       // picture 112
constexpr int kEffectW = 288, kEffectH = 48;   // picture 113
constexpr int kLetterW = 384, kLetterH = 176;  // picture 114

Canvas DrawCharacterSheet();
Canvas DrawMapChips();
Canvas DrawEffects();
// The text sheets need the Japanese font; they return false with a message in *error.
bool DrawAsciiFont(Canvas* out, std::string* error);
bool DrawLetters(Canvas* out, std::string* error);

// The sounds: 8-bit unsigned mono samples at 22050 Hz.
constexpr int kSampleRate = 22050;
std::vector<uint8_t> MakeShotSound();    // 150, about 1.1 s
std::vector<uint8_t> MakeBombSound();    // 151, about 2 s
std::vector<uint8_t> MakeSelectSound();  // 152, 192 samples

// A true-colour picture for the icon and the contact sheet.
struct RgbaImage {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // r, g, b, a
};
RgbaImage DrawIcon(int size = 64);  // size x size (the resource: 64 x 64)
RgbaImage MakeContactSheet(const Canvas& chars, const Canvas& chips, const Canvas& font,
                           const Canvas& effects, const Canvas& letters, int scale);

// File formats.
std::vector<uint8_t> EncodeDdf(const Canvas& picture, const Palette* palette);
std::vector<uint8_t> EncodeWave(const std::vector<uint8_t>& samples);
bool EncodePng(const RgbaImage& image, std::vector<uint8_t>* out);

}  // namespace sorumedo::artgen
