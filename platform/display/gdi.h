// Text on surfaces: logical fonts found through fontconfig and drawn without antialiasing, and
// the device context a surface hands out for it (Surface::GetDC / ReleaseDC).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/display/surface.h"

namespace sorumedo {

using ColorRef = uint32_t;  // red in the low byte, then green, then blue
constexpr ColorRef Rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<ColorRef>(red) | (static_cast<ColorRef>(green) << 8) |
         (static_cast<ColorRef>(blue) << 16);
}

constexpr int32_t TRANSPARENT = 1;
constexpr int32_t OPAQUE = 2;
constexpr uint8_t DEFAULT_CHARSET = 1;
constexpr uint8_t FF_SCRIPT = 0x40;
constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_BOLD = 700;

// What a font is asked for. faceName is UTF-8.
struct LogFont {
  int32_t height;  // cell height in pixels (negative: character height)
  int32_t width;   // 0: the face's own proportions
  int32_t escapement;
  int32_t orientation;
  int32_t weight;
  uint8_t italic;
  uint8_t underline;
  uint8_t strikeOut;
  uint8_t charSet;
  uint8_t outPrecision;
  uint8_t clipPrecision;
  uint8_t quality;
  uint8_t pitchAndFamily;
  std::string faceName;
};

class Font;
using FontObject = Font*;

// Finds the face through fontconfig ("ＭＳ 明朝" and other Mincho names: a Mincho face such as
// IPA Mincho, else any Japanese face) and opens it at the height asked for. nullptr when no
// usable font file is found or it cannot be opened.
FontObject CreateFontIndirectA(const LogFont* logFont);
// Frees a font made by CreateFontIndirectA. false for null.
bool DeleteObject(FontObject font);
// The file that was opened for a font (for diagnostics and tests).
std::string FontFilePath(FontObject font);

// A drawing context bound to one surface between GetDC and ReleaseDC.
class DeviceContext {
 public:
  Surface* surface() const { return surface_; }
  FontObject font() const { return font_; }
  ColorRef textColor() const { return textColor_; }
  ColorRef backColor() const { return backColor_; }
  int32_t bkMode() const { return bkMode_; }

 private:
  friend class Surface;
  friend FontObject SelectObject(DeviceContext*, FontObject);
  friend ColorRef SetTextColor(DeviceContext*, ColorRef);
  friend ColorRef SetBkColor(DeviceContext*, ColorRef);
  friend int32_t SetBkMode(DeviceContext*, int32_t);
  explicit DeviceContext(Surface* surface) : surface_(surface) {}
  Surface* surface_;
  FontObject font_ = nullptr;
  ColorRef textColor_ = Rgb(0, 0, 0);
  ColorRef backColor_ = Rgb(255, 255, 255);
  int32_t bkMode_ = OPAQUE;
};

// Selects font and returns the one it replaces (null when none was selected or dc is null).
FontObject SelectObject(DeviceContext* dc, FontObject font);
ColorRef SetTextColor(DeviceContext* dc, ColorRef color);  // returns the previous colour
ColorRef SetBkColor(DeviceContext* dc, ColorRef color);
int32_t SetBkMode(DeviceContext* dc, int32_t mode);  // returns the previous mode, 0 on error

// Writes count bytes of UTF-8 text with the top-left corner of the text cell at (x, y), in the
// text colour (on an 8-bit surface: the nearest entry of its palette, or of the system palette
// when it has none), without antialiasing, clipped to the surface. With OPAQUE the cell is
// painted in the background colour first. A count that ends inside a multibyte character drops
// that character. false when dc, the font or the text is missing or the surface is lost.
bool TextOutA(DeviceContext* dc, int32_t x, int32_t y, const char* text, int32_t count);

// TextOutA keeps the renderings of the last few texts in each font (at most a few hundred KB a
// font, freed with it) and draws from them while the text stays the same. Test hooks: off, every
// call in that font renders afresh and sets pixel by pixel (the plain reference the kept
// renderings are checked against; what is kept stays kept); KeptTextBytes is the memory the
// font's kept renderings take.
void UseTextCache(FontObject font, bool on);
size_t KeptTextBytes(FontObject font);

// Width and height in pixels that TextOutA would cover for the text (0, 0 when it cannot say).
bool GetTextExtentPoint32A(DeviceContext* dc, const char* text, int32_t count, int32_t* width,
                           int32_t* height);

}  // namespace sorumedo
