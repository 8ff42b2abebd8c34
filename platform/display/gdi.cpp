// GDI text on surfaces: fonts found through fontconfig, opened with SDL2_ttf and drawn glyph
// pixels only (no antialiasing), clipped to the surface.
#include "platform/display/gdi.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/desktop.h"
#include "platform/display/system_palette.h"

namespace sorumedo {

namespace {

// SDL_ttf's FreeType library is one per process and not safe from two threads at once, so
// this stays process-wide: every call into it, and every font's kept renderings, go under its
// lock; it is started the first time a font is made. Never destroyed, so that a font freed
// while the program's statics go still finds it.
struct TtfLibrary {
  std::mutex lock;
  bool tried = false;
  bool ready = false;
};

TtfLibrary& Ttf() {
  // Process-wide: SDL_ttf has one FreeType library for the whole program.
  static TtfLibrary* library = new TtfLibrary;
  return *library;
}

bool EnsureTtfLocked() {
  TtfLibrary& library = Ttf();
  if (!library.tried) {
    library.tried = true;
    library.ready = (TTF_WasInit() > 0) || (TTF_Init() == 0);
  }
  return library.ready;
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
void WholeCharactersInto(const char* text, int32_t count, std::string& out) {
  out.clear();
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
}

std::string WholeCharacters(const char* text, int32_t count) {
  std::string out;
  WholeCharactersInto(text, count, out);
  return out;
}

uint32_t ScaleToMask(uint8_t value, uint32_t mask) {
  if (mask == 0) return 0;
  uint32_t shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const uint32_t max = mask >> shift;
  return ((static_cast<uint32_t>(value) * max + 127) / 255) << shift;
}

// The palette text on an 8-bit surface is mapped to: the surface's own, else the screen's of
// its display object (a stand-alone surface is on the screen the program shows on).
const PaletteEntry* TextPalette(const Surface* surface) {
  if (const Palette* palette = surface->palette()) return palette->entries();
  const Desktop& desktop = surface->owner() != nullptr ? surface->owner()->desktop() : TheDesktop();
  return desktop.palette().entries();
}

// The pixel value of colour on surface.
uint32_t PixelOf(Surface* surface, ColorRef color) {
  const uint8_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  const PixelFormat& f = surface->format();
  if (f.bitCount == 8) return NearestPaletteIndex(TextPalette(surface), r, g, b);
  return ScaleToMask(r, f.redMask) | ScaleToMask(g, f.greenMask) | ScaleToMask(b, f.blueMask);
}

// The last few colours mapped to the nearest entry of an 8-bit palette. The same two colours are
// asked for every picture; a kept mapping is used while the palette holds the same entries.
class NearestColours {
 public:
  uint8_t Index(const PaletteEntry* palette, uint8_t r, uint8_t g, uint8_t b) {
    if (!valid_ || std::memcmp(palette, entries_, sizeof(entries_)) != 0) {
      std::memcpy(entries_, palette, sizeof(entries_));
      valid_ = true;
      count_ = 0;
      next_ = 0;
    }
    const ColorRef colour = Rgb(r, g, b);
    for (uint32_t i = 0; i < count_; ++i)
      if (kept_[i].colour == colour) return kept_[i].index;
    const uint8_t index = NearestPaletteIndex(palette, r, g, b);
    kept_[next_] = {colour, index};
    next_ = (next_ + 1) % kKept;
    count_ = std::min(count_ + 1, kKept);
    return index;
  }

 private:
  static constexpr uint32_t kKept = 4;
  struct Mapping {
    ColorRef colour;
    uint8_t index;
  };
  PaletteEntry entries_[256] = {};
  bool valid_ = false;
  Mapping kept_[kKept] = {};
  uint32_t count_ = 0;
  uint32_t next_ = 0;
};

// PixelOf with the palette mappings kept in colours.
uint32_t KeptPixelOf(NearestColours& colours, Surface* surface, ColorRef color) {
  if (surface->format().bitCount != 8) return PixelOf(surface, color);
  return colours.Index(TextPalette(surface), color & 0xFF, (color >> 8) & 0xFF,
                       (color >> 16) & 0xFF);
}

// The ink of one rendered text: 0xFF where a glyph pixel is set, 0 elsewhere, width bytes a row.
struct TextMask {
  std::string text;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> ink;
  size_t bytes() const { return ink.size() + text.size() + sizeof(TextMask); }
};

// Renderings of recent texts in one font. The chat line and the player names are drawn every
// picture (twice, for the shadow), so keeping the last few saves the font rasteriser nearly every
// call. Bounded in entries and bytes, so that texts arriving from the network cannot make it grow.
constexpr size_t kMaxKeptTexts = 16;
constexpr size_t kMaxKeptBytes = 256 * 1024;

class TextCache {
 public:
  // The kept rendering of text, moved to the front; nullptr when there is none.
  const TextMask* Find(const std::string& text) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->text == text) {
        if (it != entries_.begin()) entries_.splice(entries_.begin(), entries_, it);
        return &entries_.front();
      }
    }
    return nullptr;
  }

  // Keeps mask at the front, dropping the least recently used renderings to stay in bounds.
  // mask must not be bigger than the bound itself.
  const TextMask* Keep(TextMask&& mask) {
    bytes_ += mask.bytes();
    entries_.push_front(std::move(mask));
    while (entries_.size() > kMaxKeptTexts || bytes_ > kMaxKeptBytes) {
      bytes_ -= entries_.back().bytes();
      entries_.pop_back();
    }
    return &entries_.front();
  }

  size_t bytes() const { return bytes_; }

 private:
  std::list<TextMask> entries_;
  size_t bytes_ = 0;
};

}  // namespace

// A font owns what TextOutA keeps of its texts, so that what is kept goes with it.
class Font {
 public:
  TTF_Font* ttf = nullptr;
  std::string path;
  LogFont request;
  TextCache kept;          // under the library's lock
  NearestColours colours;  // the same
  bool keepTexts = true;   // off: every text rendered afresh (the tests' reference)
};

namespace {

// Renders text in white without antialiasing (8-bit: index 0 is the background).
SDL_Surface* RenderSolid(TTF_Font* ttf, const std::string& text) {
  const SDL_Color white{255, 255, 255, 255};
  return TTF_RenderUTF8_Solid(ttf, text.c_str(), white);
}

// The ink of text in font: kept, or rendered now and kept; a rendering too big to keep goes to
// unkept instead. nullptr when rendering fails.
const TextMask* InkOf(Font& font, const std::string& text, TextMask& unkept) {
  TextCache& cache = font.kept;
  if (const TextMask* kept = cache.Find(text)) return kept;
  SDL_Surface* glyphs = RenderSolid(font.ttf, text);
  if (glyphs == nullptr) return nullptr;
  if (SDL_MUSTLOCK(glyphs)) SDL_LockSurface(glyphs);
  TextMask mask;
  mask.text = text;
  mask.width = std::max(0, glyphs->w);
  mask.height = std::max(0, glyphs->h);
  mask.ink.resize(static_cast<size_t>(mask.width) * static_cast<size_t>(mask.height));
  const auto* pixels = static_cast<const uint8_t*>(glyphs->pixels);
  for (int32_t yy = 0; yy < mask.height; ++yy) {
    const uint8_t* row = pixels + static_cast<ptrdiff_t>(yy) * glyphs->pitch;
    uint8_t* out = mask.ink.data() + static_cast<size_t>(yy) * static_cast<size_t>(mask.width);
    for (int32_t xx = 0; xx < mask.width; ++xx) out[xx] = row[xx] != 0 ? 0xFF : 0;
  }
  if (SDL_MUSTLOCK(glyphs)) SDL_UnlockSurface(glyphs);
  SDL_FreeSurface(glyphs);
  if (mask.bytes() > kMaxKeptBytes) {
    unkept = std::move(mask);
    return &unkept;
  }
  return cache.Keep(std::move(mask));
}

// Sets the pixels of one row span where ink is set (every pixel when ink is null) to value.
template <typename Pixel>
void SpanOf(uint8_t* row, const uint8_t* ink, int64_t count, uint32_t value) {
  const auto v = static_cast<Pixel>(value);
  Pixel* out = reinterpret_cast<Pixel*>(row);
  if (ink == nullptr) {
    std::fill(out, out + count, v);
    return;
  }
  for (int64_t i = 0; i < count; ++i) out[i] = ink[i] != 0 ? v : out[i];
}

// The 8-bit case, eight pixels at a time: the ink bytes are 0xFF or 0, so they select directly.
void Span8(uint8_t* row, const uint8_t* ink, int64_t count, uint32_t value) {
  const auto v = static_cast<uint8_t>(value);
  if (ink == nullptr) {
    std::memset(row, v, static_cast<size_t>(count));
    return;
  }
  const uint64_t spread = 0x0101010101010101ull * v;
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t d, m;
    std::memcpy(&d, row + i, 8);
    std::memcpy(&m, ink + i, 8);
    d = (d & ~m) | (spread & m);
    std::memcpy(row + i, &d, 8);
  }
  for (; i < count; ++i)
    if (ink[i] != 0) row[i] = v;
}

// The same for 3-byte pixels (low byte first).
void Span24(uint8_t* row, const uint8_t* ink, int64_t count, uint32_t value) {
  const auto b0 = static_cast<uint8_t>(value), b1 = static_cast<uint8_t>(value >> 8),
             b2 = static_cast<uint8_t>(value >> 16);
  for (int64_t i = 0; i < count; ++i) {
    if (ink != nullptr && ink[i] == 0) continue;
    row[3 * i] = b0;
    row[3 * i + 1] = b1;
    row[3 * i + 2] = b2;
  }
}

// Paints the part of a width x height cell at (x, y) that lies on the surface: where ink is set
// (every pixel when ink is null) with value.
void PaintCell(Surface* surface, int32_t x, int32_t y, int32_t width, int32_t height,
               const uint8_t* ink, uint32_t value) {
  const int64_t sw = surface->width(), sh = surface->height();
  const int64_t x0 = std::max<int64_t>(0, x), y0 = std::max<int64_t>(0, y);
  const int64_t x1 = std::min<int64_t>(sw, static_cast<int64_t>(x) + width);
  const int64_t y1 = std::min<int64_t>(sh, static_cast<int64_t>(y) + height);
  if (x0 >= x1 || y0 >= y1) return;
  const int64_t count = x1 - x0;
  const uint32_t bytes = surface->bytesPerPixel();
  for (int64_t yy = y0; yy < y1; ++yy) {
    const uint8_t* inkRow =
        ink == nullptr ? nullptr : ink + (yy - y) * static_cast<int64_t>(width) + (x0 - x);
    if (surface->bitCount() < 8) {
      for (int64_t i = 0; i < count; ++i)
        if (inkRow == nullptr || inkRow[i] != 0)
          surface->SetPixel(static_cast<int32_t>(x0 + i), static_cast<int32_t>(yy), value);
      continue;
    }
    uint8_t* row = surface->Row(static_cast<uint32_t>(yy)) + x0 * bytes;
    switch (bytes) {
      case 1:
        Span8(row, inkRow, count, value);
        break;
      case 2:
        SpanOf<uint16_t>(row, inkRow, count, value);
        break;
      case 3:
        Span24(row, inkRow, count, value);
        break;
      default:
        SpanOf<uint32_t>(row, inkRow, count, value);
        break;
    }
  }
}

// The plain way, kept as the reference the fast way is checked against: a fresh rendering, one
// pixel at a time.
bool TextOutFresh(DeviceContext* dc, Surface* surface, int32_t x, int32_t y,
                  const std::string& whole) {
  SDL_Surface* glyphs = RenderSolid(dc->font()->ttf, whole);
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

}  // namespace

void UseTextCache(FontObject font, bool on) {
  if (font == nullptr) return;
  std::lock_guard<std::mutex> lock(Ttf().lock);
  font->keepTexts = on;
}

size_t KeptTextBytes(FontObject font) {
  if (font == nullptr) return 0;
  std::lock_guard<std::mutex> lock(Ttf().lock);
  return font->kept.bytes();
}

FontObject CreateFontIndirectA(const LogFont* logFont) {
  if (logFont == nullptr) return nullptr;
  if (TakeDisplayFault(DisplayOp::kCreateFont)) return nullptr;
  std::lock_guard<std::mutex> lock(Ttf().lock);
  if (!EnsureTtfLocked()) return nullptr;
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
  std::lock_guard<std::mutex> lock(Ttf().lock);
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
  std::lock_guard<std::mutex> lock(Ttf().lock);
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
  thread_local std::string whole;
  WholeCharactersInto(text, count, whole);
  if (whole.empty()) return true;

  std::lock_guard<std::mutex> lock(Ttf().lock);
  Font& font = *dc->font();
  if (!font.keepTexts) return TextOutFresh(dc, surface, x, y, whole);
  TextMask unkept;
  const TextMask* mask = InkOf(font, whole, unkept);
  if (mask == nullptr) return false;
  if (dc->bkMode() == OPAQUE)
    PaintCell(surface, x, y, mask->width, mask->height, nullptr,
              KeptPixelOf(font.colours, surface, dc->backColor()));
  PaintCell(surface, x, y, mask->width, mask->height, mask->ink.data(),
            KeptPixelOf(font.colours, surface, dc->textColor()));
  return true;
}

}  // namespace sorumedo
