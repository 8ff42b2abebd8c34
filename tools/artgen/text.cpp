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

// The fonts the text pictures are drawn from: IPA Gothic for the Japanese banners, DejaVu Sans
// Mono for the ASCII sheet (a monospaced face: its narrow letters are drawn to fill the same
// width as the wide ones, and its I has serifs, so it reads well at a fixed 16-pixel pitch).
// A different font would change the bytes of the pictures, so no substitute is accepted.
struct FontFace {
  const char* family;
  const char* pattern;  // what fontconfig is asked for
  const char* package;  // the Debian package that brings it
};
constexpr FontFace kBannerFont{"IPAGothic", "IPAGothic", "fonts-ipafont-gothic"};
constexpr FontFace kAsciiFont{"DejaVu Sans Mono", "DejaVu Sans Mono:style=Bold",
                              "fonts-dejavu-core"};

bool FindFontFile(const FontFace& face, std::string* path, std::string* error) {
  const char* kFontFamily = face.family;
  if (!FcInit()) {
    *error = "fontconfig could not be initialised";
    return false;
  }
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(face.pattern));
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
    *error = std::string("the font \"") + kFontFamily + "\" is not installed (Debian package " +
             face.package + ")";
  return ok;
}

struct FontCloser {
  void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
using FontPtr = std::unique_ptr<TTF_Font, FontCloser>;

class TextRenderer {
 public:
  bool Open(const FontFace& face, std::string* error) {
    if (!FindFontFile(face, &path_, error)) return false;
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

// A banner's letters get a dark rim of kRim pixels and a dark drop shadow kShadow pixels down
// and right of the rim: together they hold the letters apart from any floor of any map, bright
// or dark, plain or patterned (the red brick of map 13 among them).
constexpr int kRim = 2;
constexpr int kShadow = 2;

// Paints a mask at (x, y) of the sheet (the rim reaches kRim pixels further out, the shadow
// kShadow more to the right and below), the letters shaded top to bottom through the ramp
// (light at the top).
void PaintLetters(Canvas& sheet, const Canvas& m, int x, int y, const Ramp& ramp, int top_level,
                  int bottom_level) {
  const Palette& p = P();
  Box b = InkBox(m);
  if (b.x1 < b.x0) return;
  const int w = m.w() + 2 * kRim + kShadow, h = m.h() + 2 * kRim + kShadow;
  Canvas letters(w, h);
  int span = std::max(1, b.y1 - b.y0);
  for (int j = 0; j < m.h(); ++j)
    for (int i = 0; i < m.w(); ++i)
      if (m.Get(i, j)) {
        double t = static_cast<double>(j - b.y0) / span;
        int level = static_cast<int>(std::lround(top_level + (bottom_level - top_level) * t));
        letters.Set(i + kRim, j + kRim, ramp[level]);
      }
  // The rim: one step to the four neighbours, then to all eight, so that it is round and whole.
  letters.Outline(p.outline);
  Canvas rim = letters;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      if (letters.Get(i, j) == kClear)
        for (int dj = -1; dj <= 1; ++dj)
          for (int di = -1; di <= 1; ++di)
            if (letters.Get(i + di, j + dj) != kClear) rim.Set(i, j, p.outline);
  Canvas layer(w, h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      if (rim.Get(i, j) != kClear) layer.Set(i + kShadow, j + kShadow, p.outline);
  layer.Paste(rim, 0, 0);
  sheet.Paste(layer, x - kRim, y - kRim);
}

// Fits text into a rectangle of the sheet (largest size that fits) and paints it centred.
// A size of 0 picks the largest that fits; another size is used as it is.
bool Banner(TextRenderer& tr, Canvas& sheet, const std::string& text, int l, int t, int r, int b,
            const Ramp& ramp, int top_level, int bottom_level, std::string* error,
            int fixed_size = 0, int* used_size = nullptr, bool bold = false) {
  const int w = r - l, h = b - t;
  constexpr int kEdges = 2 * kRim + kShadow;  // room the rim and the shadow take
  for (int size = fixed_size ? fixed_size : h; size >= 8; --size) {
    Canvas m(1, 1);
    if (!tr.Mask(text, size, &m, error, bold)) return false;
    Box ink = InkBox(m);
    int iw = ink.x1 - ink.x0 + 1, ih = ink.y1 - ink.y0 + 1;
    if ((iw + kEdges > w || ih + kEdges > h) && !fixed_size) continue;
    if (used_size) *used_size = size;
    int x = l + kRim + (w - kEdges - iw) / 2 - ink.x0;
    int y = t + kRim + (h - kEdges - ih) / 2 - ink.y0;
    PaintLetters(sheet, m, x, y, ramp, top_level, bottom_level);
    return true;
  }
  *error = "text does not fit its banner: " + text;
  return false;
}

}  // namespace

bool DrawAsciiFont(Canvas* out, std::string* error) {
  const Palette& p = P();
  TextRenderer tr;
  if (!tr.Open(kAsciiFont, error)) return false;
  Canvas sheet(kFontW, kFontH);
  // A bitmap game font: every glyph as wide as its cell allows (a 16-pixel pitch leaves room for
  // 14 pixels of ink, the shadow and a pixel between letters), all on one baseline. The face is
  // monospaced, so i, l and I fill the width as M and W do. The size is the largest at which the
  // letters from the top of "l" to the bottom of "g" fit 14 rows; the glyphs are then widened
  // (a wider horizontal resolution) until the widest letter is 14 pixels.
  constexpr char kTallest[] = "bdfhklAMW0gjpqy";
  std::vector<Canvas> masks(96, Canvas(1, 1));
  int size = 18, top = 0, bottom = 0;
  for (; size >= 8; --size) {
    Canvas m(1, 1);
    if (!tr.Mask(kTallest, size, &m, error)) return false;
    const Box b = InkBox(m);
    top = b.y0;
    bottom = b.y1;
    if (b.y1 - b.y0 + 1 <= 14) break;
  }
  for (unsigned hdpi = 144; hdpi >= 72; hdpi -= 4) {
    int widest = 0;
    for (int code = 33; code <= 126; ++code) {
      Canvas m(1, 1);
      if (!tr.Mask(std::string(1, static_cast<char>(code)), size, &m, error, false, hdpi))
        return false;
      const Box b = InkBox(m);
      if (b.x1 >= b.x0 && std::isalnum(code)) widest = std::max(widest, b.x1 - b.x0 + 1);
      masks[code - 32] = m;
    }
    if (widest <= 14) break;
  }
  // Every glyph of one size shares the font's baseline: the letters' box moves to rows 0..13.
  const int shift_y = -top + std::max(0, (14 - (bottom - top + 1)) / 2);
  for (int code = 33; code <= 127; ++code) {
    int col = (code - 32) % 16, row = (code - 32) / 16;
    Canvas cell(16, 16);
    if (code == 127) {  // no printable glyph: a small checkered block
      for (int y = 4; y <= 11; ++y)
        for (int x = 4; x <= 11; ++x) cell.Set(x, y, ((x + y) & 1) ? p.white : p.grey[2]);
    } else {
      const Canvas& m = masks[code - 32];
      Box b = InkBox(m);
      // Centred in columns 0..14 (15 leaves the shadow's column); a mark wider than 15 is cut.
      int shift_x = (15 - (b.x1 - b.x0 + 1)) / 2 - b.x0;
      // Marks that reach past the letters (low line, brackets) are moved into the cell.
      int dy = shift_y;
      if (b.y1 + dy > 14) dy = 14 - b.y1;
      if (b.y0 + dy < 0) dy = -b.y0;
      for (int y = 0; y < m.h(); ++y)
        for (int x = 0; x < m.w(); ++x)
          if (m.Get(x, y) && x + shift_x >= 0 && x + shift_x <= 14)
            cell.Set(x + shift_x + 1, y + dy + 1, p.outline);
      for (int y = 0; y < m.h(); ++y)
        for (int x = 0; x < m.w(); ++x)
          if (m.Get(x, y) && x + shift_x >= 0 && x + shift_x <= 14)
            cell.Set(x + shift_x, y + dy, p.white);
    }
    sheet.Paste(cell, 16 * col, 16 * row, false);
  }
  *out = sheet;
  return true;
}

bool DrawLetters(Canvas* out, std::string* error) {
  const Palette& p = P();
  TextRenderer tr;
  if (!tr.Open(kBannerFont, error)) return false;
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
      {"に爆破されました", 0, 64, 192, 96, &p.fire, 4, 2},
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
