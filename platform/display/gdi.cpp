// GDI text on surfaces: fonts found through fontconfig, opened with SDL2_ttf and drawn glyph
// pixels only (no antialiasing), clipped to the surface.
#include "platform/display/gdi.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/system_palette.h"

namespace sorumedo {

class Font {
 public:
  TTF_Font* ttf = nullptr;
  std::string path;
  LogFont request;
};

namespace {

std::mutex& TtfMutex() {
  static std::mutex m;
  return m;
}

bool EnsureTtf() {
  static bool ready = (TTF_WasInit() > 0) || (TTF_Init() == 0);
  return ready;
}

// Whether a fontconfig pattern's font covers Japanese text.
bool CoversJapanese(FcPattern* font) {
  FcCharSet* chars = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || chars == nullptr)
    return false;
  return FcCharSetHasChar(chars, 0x660E) && FcCharSetHasChar(chars, 0x3042) &&
         FcCharSetHasChar(chars, 'A');
}

// The file of the best installed face for family, or "" when the match cannot show Japanese.
std::string MatchFamily(FcConfig* config, const std::string& family, int weight) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return "";
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  std::string path;
  if (match != nullptr) {
    FcChar8* file = nullptr;
    if (CoversJapanese(match) && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        file != nullptr)
      path = reinterpret_cast<const char*>(file);
    FcPatternDestroy(match);
  }
  return path;
}

bool IsMinchoName(const std::string& face) {
  return face.find("明朝") != std::string::npos || face.find("Mincho") != std::string::npos ||
         face.find("mincho") != std::string::npos || face.find("MINCHO") != std::string::npos;
}

// The families tried for a face name, best first: Mincho names go to Mincho faces, the rest to
// the face itself; Gothic faces and generic Japanese families are the last resort.
std::vector<std::string> CandidateFamilies(const std::string& face) {
  std::vector<std::string> families;
  if (IsMinchoName(face)) {
    families = {"IPAMincho", "IPAexMincho", "IPAPMincho", "Noto Serif CJK JP", face};
  } else if (!face.empty()) {
    families = {face};
  }
  for (const char* f :
       {"IPAGothic", "IPAexGothic", "IPAPGothic", "Noto Sans CJK JP", "serif", "sans-serif"})
    families.emplace_back(f);
  return families;
}

// A private fontconfig configuration serves each lookup and is freed after it, so that fonts
// are looked up afresh and nothing of fontconfig stays allocated.
std::string FindFontFile(const LogFont& request) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return "";
  std::string path;
  for (const std::string& family : CandidateFamilies(request.faceName)) {
    path = MatchFamily(config, family, request.weight);
    if (!path.empty()) break;
  }
  FcConfigDestroy(config);
  return path;
}

// Opens path so that the cell height (height > 0) or the character height (height < 0) is
// |height| pixels; 0 asks for the usual 16.
TTF_Font* OpenSized(const std::string& path, int32_t height) {
  int target = height == 0 ? 16 : std::abs(height);
  target = std::clamp(target, 1, 512);
  TTF_Font* probe = TTF_OpenFont(path.c_str(), target);
  if (probe == nullptr || height < 0) return probe;
  const int cell = TTF_FontHeight(probe);
  if (cell <= 0 || cell == target) return probe;
  TTF_CloseFont(probe);
  const int size = std::max(1, (target * target + cell / 2) / cell);
  return TTF_OpenFont(path.c_str(), size);
}

// The longest prefix of text (at most count bytes, stopping at a zero byte) made of whole UTF-8
// sequences; malformed bytes become '?'.
std::string WholeCharacters(const char* text, int32_t count) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  int32_t i = 0;
  while (i < count && p[i] != 0) {
    const unsigned char b = p[i];
    int32_t len = 0;
    if (b < 0x80)
      len = 1;
    else if ((b & 0xE0) == 0xC0)
      len = 2;
    else if ((b & 0xF0) == 0xE0)
      len = 3;
    else if ((b & 0xF8) == 0xF0)
      len = 4;
    if (len == 0) {
      out.push_back('?');
      ++i;
      continue;
    }
    if (i + len > count) break;  // cut in half: drop it
    bool whole = true;
    for (int32_t k = 1; k < len; ++k)
      if ((p[i + k] & 0xC0) != 0x80) whole = false;
    if (!whole) {
      out.push_back('?');
      ++i;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p + i), static_cast<size_t>(len));
    i += len;
  }
  return out;
}

uint32_t ScaleToMask(uint8_t value, uint32_t mask) {
  if (mask == 0) return 0;
  uint32_t shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const uint32_t max = mask >> shift;
  return ((static_cast<uint32_t>(value) * max + 127) / 255) << shift;
}

// The pixel value of colour on surface.
uint32_t PixelOf(Surface* surface, ColorRef color) {
  const uint8_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  const PixelFormat& f = surface->format();
  if (f.bitCount == 8) {
    const Palette* palette = surface->palette();
    return NearestPaletteIndex(palette != nullptr ? palette->entries() : SystemPalette(), r, g, b);
  }
  return ScaleToMask(r, f.redMask) | ScaleToMask(g, f.greenMask) | ScaleToMask(b, f.blueMask);
}

}  // namespace

FontObject CreateFontIndirectA(const LogFont* logFont) {
  if (logFont == nullptr) return nullptr;
  if (TakeDisplayFault(DisplayOp::kCreateFont)) return nullptr;
  std::lock_guard<std::mutex> lock(TtfMutex());
  if (!EnsureTtf()) return nullptr;
  const std::string path = FindFontFile(*logFont);
  if (path.empty()) return nullptr;
  TTF_Font* ttf = OpenSized(path, logFont->height);
  if (ttf == nullptr) return nullptr;
  int style = TTF_STYLE_NORMAL;
  if (logFont->weight >= 600) style |= TTF_STYLE_BOLD;
  if (logFont->italic) style |= TTF_STYLE_ITALIC;
  if (logFont->underline) style |= TTF_STYLE_UNDERLINE;
  if (logFont->strikeOut) style |= TTF_STYLE_STRIKETHROUGH;
  TTF_SetFontStyle(ttf, style);
  TTF_SetFontHinting(ttf, TTF_HINTING_MONO);
  Font* font = new Font;
  font->ttf = ttf;
  font->path = path;
  font->request = *logFont;
  return font;
}

bool DeleteObject(FontObject font) {
  if (font == nullptr) return false;
  std::lock_guard<std::mutex> lock(TtfMutex());
  if (font->ttf != nullptr) TTF_CloseFont(font->ttf);
  delete font;
  return true;
}

std::string FontFilePath(FontObject font) { return font == nullptr ? "" : font->path; }

FontObject SelectObject(DeviceContext* dc, FontObject font) {
  if (dc == nullptr) return nullptr;
  FontObject old = dc->font_;
  dc->font_ = font;
  return old;
}

ColorRef SetTextColor(DeviceContext* dc, ColorRef color) {
  if (dc == nullptr) return 0xFFFFFFFFu;
  const ColorRef old = dc->textColor_;
  dc->textColor_ = color & 0xFFFFFF;
  return old;
}

ColorRef SetBkColor(DeviceContext* dc, ColorRef color) {
  if (dc == nullptr) return 0xFFFFFFFFu;
  const ColorRef old = dc->backColor_;
  dc->backColor_ = color & 0xFFFFFF;
  return old;
}

int32_t SetBkMode(DeviceContext* dc, int32_t mode) {
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int32_t old = dc->bkMode_;
  dc->bkMode_ = mode;
  return old;
}

bool GetTextExtentPoint32A(DeviceContext* dc, const char* text, int32_t count, int32_t* width,
                           int32_t* height) {
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  if (dc == nullptr || dc->font() == nullptr || text == nullptr || count < 0) return false;
  const std::string whole = WholeCharacters(text, count);
  std::lock_guard<std::mutex> lock(TtfMutex());
  int w = 0;
  if (!whole.empty() && TTF_SizeUTF8(dc->font()->ttf, whole.c_str(), &w, nullptr) != 0)
    return false;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = TTF_FontHeight(dc->font()->ttf);
  return true;
}

bool TextOutA(DeviceContext* dc, int32_t x, int32_t y, const char* text, int32_t count) {
  if (dc == nullptr || dc->font() == nullptr || text == nullptr || count < 0) return false;
  Surface* surface = dc->surface();
  if (surface == nullptr || surface->IsLost() != DD_OK) return false;
  const std::string whole = WholeCharacters(text, count);
  if (whole.empty()) return true;

  std::lock_guard<std::mutex> lock(TtfMutex());
  const SDL_Color white{255, 255, 255, 255};
  SDL_Surface* glyphs = TTF_RenderUTF8_Solid(dc->font()->ttf, whole.c_str(), white);
  if (glyphs == nullptr) return false;
  if (SDL_MUSTLOCK(glyphs)) SDL_LockSurface(glyphs);

  const int64_t sw = surface->width(), sh = surface->height();
  const int64_t x0 = std::max<int64_t>(0, x), y0 = std::max<int64_t>(0, y);
  const int64_t x1 = std::min<int64_t>(sw, static_cast<int64_t>(x) + glyphs->w);
  const int64_t y1 = std::min<int64_t>(sh, static_cast<int64_t>(y) + glyphs->h);
  if (dc->bkMode() == OPAQUE) {
    const uint32_t back = PixelOf(surface, dc->backColor());
    for (int64_t yy = y0; yy < y1; ++yy)
      for (int64_t xx = x0; xx < x1; ++xx)
        surface->SetPixel(static_cast<int32_t>(xx), static_cast<int32_t>(yy), back);
  }
  const uint32_t ink = PixelOf(surface, dc->textColor());
  // A solid rendering is 8-bit: index 0 is the background, anything else ink.
  const auto* pixels = static_cast<const uint8_t*>(glyphs->pixels);
  for (int64_t yy = y0; yy < y1; ++yy) {
    const uint8_t* row = pixels + (yy - y) * glyphs->pitch;
    for (int64_t xx = x0; xx < x1; ++xx)
      if (row[xx - x] != 0)
        surface->SetPixel(static_cast<int32_t>(xx), static_cast<int32_t>(yy), ink);
  }
  if (SDL_MUSTLOCK(glyphs)) SDL_UnlockSurface(glyphs);
  SDL_FreeSurface(glyphs);
  return true;
}

}  // namespace sorumedo
