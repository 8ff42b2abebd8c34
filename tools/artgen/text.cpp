// The ASCII font sheet and the banner sheet, rendered from the IPA Gothic font.
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "art.h"

namespace sorumedo::artgen {

namespace {

const Palette& P() { return GamePal(); }

// The one font every text picture is drawn from. A different font would change the bytes of
// the pictures, so no substitute is accepted.
constexpr const char* kFontFamily = "IPAGothic";

bool FindFontFile(std::string* path, std::string* error) {
  if (!FcInit()) {
    *error = "fontconfig could not be initialised";
    return false;
  }
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kFontFamily));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  bool ok = false;
  if (match) {
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i)
      if (std::strcmp(reinterpret_cast<const char*>(family), kFontFamily) == 0) ok = true;
    if (ok && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      *path = reinterpret_cast<const char*>(file);
    } else {
      ok = false;
    }
    FcPatternDestroy(match);
  }
  if (!ok)
    *error = std::string("the font \"") + kFontFamily +
             "\" is not installed (Debian package fonts-ipafont-gothic)";
  return ok;
}

struct FontCloser {
  void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
using FontPtr = std::unique_ptr<TTF_Font, FontCloser>;

class TextRenderer {
 public:
  bool Open(std::string* error) {
    if (!FindFontFile(&path_, error)) return false;
    if (TTF_WasInit() == 0 && TTF_Init() != 0) {
      *error = std::string("SDL_ttf: ") + TTF_GetError();
      return false;
    }
    return true;
  }

  // The glyph coverage of text at a pixel size, thresholded: 1 ink, 0 paper.
  // hdpi above 72 widens the glyphs (the height stays that of the size).
  bool Mask(const std::string& text, int size, Canvas* out, std::string* error, bool bold = false,
            unsigned hdpi = 72) {
    FontPtr font(TTF_OpenFontDPI(path_.c_str(), size, hdpi, 72));
    if (!font) {
      *error = "cannot open " + path_ + ": " + TTF_GetError();
      return false;
    }
    TTF_SetFontHinting(font.get(), TTF_HINTING_NORMAL);
    // Emboldened strokes keep small Latin letters readable; kanji would clog.
    TTF_SetFontStyle(font.get(), bold ? TTF_STYLE_BOLD : TTF_STYLE_NORMAL);
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* s = TTF_RenderUTF8_Blended(font.get(), text.c_str(), white);
    if (!s) {
      *error = std::string("cannot render text: ") + TTF_GetError();
      return false;
    }
    SDL_Surface* conv = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    if (!conv) {
      *error = std::string("cannot convert text: ") + SDL_GetError();
      return false;
    }
    Canvas m(conv->w, conv->h);
    SDL_LockSurface(conv);
    for (int y = 0; y < conv->h; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(conv->pixels) + y * conv->pitch;
      for (int x = 0; x < conv->w; ++x)
        if (row[x * 4 + 3] >= 110) m.Set(x, y, 1);
    }
    SDL_UnlockSurface(conv);
    SDL_FreeSurface(conv);
    *out = m;
    return true;
  }

 private:
  std::string path_;
};

struct Box {
  int x0, y0, x1, y1;  // inclusive; x1 < x0 when empty
};

Box InkBox(const Canvas& m) {
  Box b{m.w(), m.h(), -1, -1};
  for (int y = 0; y < m.h(); ++y)
    for (int x = 0; x < m.w(); ++x)
      if (m.Get(x, y)) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
      }
  return b;
}

// Paints a mask at (x, y) of the sheet: a dark rim around it and a drop shadow,
// the letters shaded top to bottom through the ramp (light at the top).
void PaintLetters(Canvas& sheet, const Canvas& m, int x, int y, const Ramp& ramp, int top_level,
                  int bottom_level, int rim) {
  const Palette& p = P();
  Box b = InkBox(m);
  if (b.x1 < b.x0) return;
  Canvas layer(m.w() + 4, m.h() + 4);
  // Drop shadow, then the rim, then the letters.
  for (int j = 0; j < m.h(); ++j)
    for (int i = 0; i < m.w(); ++i)
      if (m.Get(i, j)) layer.Set(i + 3, j + 3, p.outline);
  Canvas letters(m.w() + 4, m.h() + 4);
  int span = std::max(1, b.y1 - b.y0);
  for (int j = 0; j < m.h(); ++j)
    for (int i = 0; i < m.w(); ++i)
      if (m.Get(i, j)) {
        double t = static_cast<double>(j - b.y0) / span;
        int level = static_cast<int>(std::lround(top_level + (bottom_level - top_level) * t));
        letters.Set(i + 2, j + 2, ramp[level]);
      }
  for (int k = 0; k < rim; ++k) letters.Outline(p.outline);
  layer.Paste(letters, 0, 0);
  sheet.Paste(layer, x - 2, y - 2);
}

// Fits text into a rectangle of the sheet (largest size that fits) and paints it centred.
// A size of 0 picks the largest that fits; another size is used as it is.
bool Banner(TextRenderer& tr, Canvas& sheet, const std::string& text, int l, int t, int r, int b,
            const Ramp& ramp, int top_level, int bottom_level, std::string* error,
            int fixed_size = 0, int* used_size = nullptr, bool bold = false) {
  const int w = r - l, h = b - t;
  for (int size = fixed_size ? fixed_size : h; size >= 8; --size) {
    Canvas m(1, 1);
    if (!tr.Mask(text, size, &m, error, bold)) return false;
    Box ink = InkBox(m);
    int iw = ink.x1 - ink.x0 + 1, ih = ink.y1 - ink.y0 + 1;
    // Room for a one-pixel rim on each side and a shadow on the right and below.
    if ((iw + 4 > w || ih + 4 > h) && !fixed_size) continue;
    if (used_size) *used_size = size;
    int x = l + 1 + (w - 4 - iw) / 2 - ink.x0;
    int y = t + 1 + (h - 4 - ih) / 2 - ink.y0;
    PaintLetters(sheet, m, x, y, ramp, top_level, bottom_level, 1);
    return true;
  }
  *error = "text does not fit its banner: " + text;
  return false;
}

}  // namespace

bool DrawAsciiFont(Canvas* out, std::string* error) {
  const Palette& p = P();
  TextRenderer tr;
  if (!tr.Open(error)) return false;
  Canvas sheet(kFontW, kFontH);
  // Full-width forms of the printable characters fill a 16-pixel cell far better than the
  // narrow ones. Glyphs are placed on one common baseline.
  // They are still narrow for a 16-pixel pitch, so they are widened as far as the widest
  // glyph allows (14 pixels and its shadow).
  constexpr int kSize = 14;
  std::vector<Canvas> masks(96, Canvas(1, 1));
  int top = 1000, bottom = -1;
  for (unsigned hdpi = 120; hdpi >= 72; hdpi -= 6) {
    top = 1000;
    bottom = -1;
    int widest = 0;
    for (int code = 33; code <= 126; ++code) {
      char32_t wide = 0xFF01 + (code - 33);
      std::string utf8;
      utf8 += static_cast<char>(0xE0 | (wide >> 12));
      utf8 += static_cast<char>(0x80 | ((wide >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (wide & 0x3F));
      Canvas m(1, 1);
      if (!tr.Mask(utf8, kSize, &m, error, true, hdpi)) return false;
      Box b = InkBox(m);
      if (b.x1 < b.x0) {  // too faint in the wide form (the low line): take the narrow one
        if (!tr.Mask(std::string(1, static_cast<char>(code)), kSize, &m, error, true, hdpi))
          return false;
        b = InkBox(m);
      }
      if (b.x1 >= b.x0 && std::isalnum(code)) {  // letters and digits set the baseline
        top = std::min(top, b.y0);
        bottom = std::max(bottom, b.y1);
      }
      if (b.x1 >= b.x0) widest = std::max(widest, b.x1 - b.x0 + 1);
      masks[code - 32] = m;
    }
    if (widest <= 14) break;
  }
  // Glyphs from the top of the tallest to the bottom of the lowest fit in rows 0..14.
  int shift_y = -top + std::max(0, (15 - (bottom - top + 1)) / 2);
  for (int code = 33; code <= 127; ++code) {
    int col = (code - 32) % 16, row = (code - 32) / 16;
    Canvas cell(16, 16);
    if (code == 127) {  // no printable glyph: a small checkered block
      for (int y = 4; y <= 11; ++y)
        for (int x = 4; x <= 11; ++x) cell.Set(x, y, ((x + y) & 1) ? p.white : p.grey[2]);
    } else {
      const Canvas& m = masks[code - 32];
      Box b = InkBox(m);
      int shift_x = (15 - (b.x1 - b.x0 + 1)) / 2 - b.x0;
      // Marks that reach past the letters (low line, brackets) are moved into the cell.
      int dy = shift_y;
      if (b.y1 + dy > 14) dy = 14 - b.y1;
      if (b.y0 + dy < 0) dy = -b.y0;
      for (int y = 0; y < m.h(); ++y)
        for (int x = 0; x < m.w(); ++x)
          if (m.Get(x, y)) cell.Set(x + shift_x + 1, y + dy + 1, p.outline);
      for (int y = 0; y < m.h(); ++y)
        for (int x = 0; x < m.w(); ++x)
          if (m.Get(x, y)) cell.Set(x + shift_x, y + dy, p.white);
    }
    sheet.Paste(cell, 16 * col, 16 * row, false);
  }
  *out = sheet;
  return true;
}

bool DrawLetters(Canvas* out, std::string* error) {
  const Palette& p = P();
  TextRenderer tr;
  if (!tr.Open(error)) return false;
  Canvas sheet(kLetterW, kLetterH);
  struct Item {
    const char* text;
    int l, t, r, b;
    const Ramp* ramp;
    int top, bottom;
  };
  const Item items[] = {
      {"自機とマップを選択してください", 0, 0, 360, 32, &p.ice, 3, 1},
      {"全員が決定するまで待ってください", 0, 32, 384, 64, &p.ice, 3, 1},
      {"に爆破されました", 0, 64, 192, 96, &p.fire, 4, 1},
      {"準備ができました", 192, 64, 384, 96, &p.lime, 4, 1},
      {"戦闘中です", 0, 96, 184, 136, &p.fire, 5, 2},
      {"受付け中です", 0, 136, 224, 176, &p.gold, 4, 1},
      {"時間", 224, 124, 272, 152, &p.gold, 4, 1},
  };
  for (const Item& it : items)
    if (!Banner(tr, sheet, it.text, it.l, it.t, it.r, it.b, *it.ramp, it.top, it.bottom, error))
      return false;
  // The digits, one 16 x 24 cell each, all at the size that fits the widest one.
  Canvas probe(kLetterW, kLetterH);
  int size = 0;
  if (!Banner(tr, probe, "0", 0, 0, 16, 24, p.grey, 4, 2, error, 0, &size, true)) return false;
  for (int d = 0; d < 10; ++d) {
    std::string s(1, static_cast<char>('0' + d));
    if (!Banner(tr, sheet, s, 224 + 16 * d, 96, 240 + 16 * d, 120, p.grey, 4, 2, error, size,
                nullptr, true))
      return false;
  }
  *out = sheet;
  return true;
}

}  // namespace sorumedo::artgen
