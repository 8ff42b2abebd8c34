// File formats (DDF pictures, WAVE sounds, PNG) and the contact sheet.
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "art.h"

namespace sorumedo::artgen {

namespace {

// Turns canvases, sound samples and RGBA images into the bytes of their file formats, and draws a
// contact sheet for viewing the artwork. The encoders append to a byte vector and write no file:
// multi-byte fields of DDF and WAVE go through the little-endian helpers, while PNG is left to
// libpng. MakeContactSheet first has PreviewScene compose a sample scene of palette indices, then
// Place scales every canvas and turns its indices into colours. The resulting RgbaImage is in the
// form EncodePng takes.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// The low half goes first, so 0x01020304 is stored as 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Copies exactly four characters and no terminator, so the tag must have at least four.
void PutTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

}  // namespace

// Width and height are stored in 16 bits each, so a side must stay below 65536. A null palette
// leaves out the PALT block, and an empty result means that compression failed.
std::vector<uint8_t> EncodeDdf(const Canvas& picture, const Palette* palette) {
  std::vector<uint8_t> out;
  PutTag(out, "DDFH");
  Put16(out, static_cast<uint32_t>(picture.w()));
  Put16(out, static_cast<uint32_t>(picture.h()));
  Put16(out, 8);    // bits per pixel
  Put16(out, 1);    // planes
  Put16(out, 256);  // palette entries
  Put16(out, 8);    // bits per palette channel
  if (palette) {
    PutTag(out, "PALT");
    for (const Rgb& c : palette->rgb) {
      out.push_back(c.r);
      out.push_back(c.g);
      out.push_back(c.b);
    }
  }
  // Rows top first, no padding, deflated at the best level (a 0x78 0xDA stream).
  const std::vector<uint8_t>& raw = picture.pixels();
  // compressBound gives the worst-case size, so incompressible pixels still fit. packed_size goes
  // in as the room available and comes back as the length used, which is why the buffer is cut
  // down afterwards.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
    return {};
  packed.resize(packed_size);
  PutTag(out, "IMGD");
  Put32(out, static_cast<uint32_t>(packed.size()));
  out.insert(out.end(), packed.begin(), packed.end());
  PutTag(out, "DEOF");
  return out;
}

// One channel of one byte per sample makes the byte rate equal to the sample rate and the block
// alignment 1. A change of sample width or channel count has to change all of these fields
// together.
std::vector<uint8_t> EncodeWave(const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> out;
  const uint32_t n = static_cast<uint32_t>(samples.size());
  PutTag(out, "RIFF");
  // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk and
  // 8 for the data header, then the samples. 1000 samples give 1036.
  Put32(out, 36 + n);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // mono
  Put32(out, kSampleRate);
  Put32(out, kSampleRate);  // bytes per second
  Put16(out, 1);            // block alignment
  Put16(out, 8);            // bits per sample
  PutTag(out, "data");
  Put32(out, n);
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

// Returns false on failure. If libpng's structures cannot be created, out keeps its old content; a
// later failure can leave part of a picture in it, so use out only after true.
bool EncodePng(const RgbaImage& image, std::vector<uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  out->clear();
  // libpng reports an error by jumping back to this point with a non-zero value. The jump target
  // must therefore be set before the first call that writes, and the structures are freed here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // Replaces libpng's default output to a FILE: each block it produces is appended to the vector
  // passed as the I/O pointer.
  png_set_write_fn(
      png, out,
      [](png_structp p, png_bytep data, png_size_t len) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + len);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.w), static_cast<png_uint_32>(image.h), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  // Rows are w * 4 bytes apart with no padding, so px must hold at least w * h * 4 bytes.
  for (int y = 0; y < image.h; ++y)
    png_write_row(png,
                  const_cast<png_bytep>(image.px.data() + static_cast<size_t>(y * image.w * 4)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

namespace {

// A small battle scene built from the sheets, to judge how the pieces read together.
Canvas PreviewScene(const Canvas& chars, const Canvas& chips, const Canvas& font,
                    const Canvas& effects, const Canvas& letters) {
  const char* rows[6] = {"TTtt..|..XXXXX.sWWWW", "Tb.oH.|..X###X.swwWW", "t..Bh.|..X#d#X.sIccW",
                         "------|..X###X.sIwcW", "RRB..o|ddd=...s=WWW",  "RRRB..|ddddtt.sswwW"};
  // A character's position here is its tile's column in the chips sheet: 'b' is at 2, so its tile
  // is read from x = 64. Reordering the sheet means reordering this string.
  const std::string codes = ".TboBRstHh|-d=IWwc#X";
  Canvas scene(640, 192);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 20; ++c) {
      char ch = rows[r][c];
      // The last two rows have only 19 characters, so column 19 reads the terminator. That and a
      // character missing from codes both give tile 0.
      size_t t = ch ? codes.find(ch) : 0;
      if (t == std::string::npos) t = 0;
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
          scene.Set(32 * c + x, 32 * r + y, chips.Get(32 * static_cast<int>(t) + x, y));
    }
  // Copies a rectangle but skips index 0, so the scene stays visible around the figure.
  auto sprite = [&](const Canvas& sheet, int sx, int sy, int w, int h, int dx, int dy) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t v = sheet.Get(sx + x, sy + y);
        if (v) scene.Set(dx + x, dy + y, v);
      }
  };
  // Characters in various facings, shots and explosions.
  const int placed[][4] = {{0, 2, 64, 40},   {1, 1, 112, 100}, {2, 3, 240, 8},   {3, 0, 224, 150},
                           {4, 2, 420, 16},  {5, 1, 300, 120}, {6, 3, 380, 140}, {7, 2, 160, 64},
                           {8, 1, 560, 150}, {9, 0, 20, 120},  {10, 2, 470, 60}, {11, 3, 260, 60},
                           {12, 1, 320, 4},  {13, 2, 110, 10}, {14, 3, 600, 56}};
  // Each entry is sheet row, sheet column, then x and y in the scene: {1, 1, 112, 100} copies the
  // cell at (32, 32) to (112, 100).
  for (auto& pl : placed) sprite(chars, 32 * pl[1], 32 * pl[0], 32, 32, pl[2], pl[3]);
  sprite(chars, 32 * 5, 32 * 1, 32, 32, 140, 100);  // the mage's shot flying right
  sprite(chars, 32 * 6, 32 * 12, 32, 32, 322, 40);  // the dragon's fire flying down
  sprite(chars, 32 * 7, 32 * 2, 32, 32, 196, 8);    // the ninja's star flying left
  sprite(effects, 0, 0, 32, 32, 350, 84);
  sprite(effects, 64, 0, 32, 32, 520, 100);
  sprite(effects, 160, 0, 32, 32, 40, 150);
  // The life gauge at 70 of 100, and the phase banner.
  sprite(effects, 0, 32, 205, 16, 16, 32);
  // Drawn after the frame so that it lies on top. The bar starts 2 pixels inside and takes 2
  // pixels a point plus one: 70 points fill x = 18 to 158, and 100 would fill 201 of the frame's
  // 205 pixels.
  for (int y = 34; y < 46; ++y)
    for (int x = 18; x < 19 + 2 * 70; ++x) scene.Set(x, y, kYellowIndex);
  sprite(letters, 0, 96, 184, 40, 436, 150);
  // A line of the ASCII font, 16 pixels a character.
  const std::string line = "It ends when a ESC key is pushed.";
  for (size_t i = 0; i < line.size(); ++i) {
    // The font sheet starts at the space and has 16 characters a row: 'I' is 73, so k = 41, which
    // is column 9 of row 2. A space draws nothing but still takes its 16 pixels.
    int k = static_cast<unsigned char>(line[i]) - 32;
    if (k > 0)
      sprite(font, 16 * (k % 16), 16 * (k / 16), 16, 16, 16 + 16 * static_cast<int>(i), 112);
  }
  return scene;
}

// Does not clip, so the caller must make img large enough for the scaled canvas at this offset.
void Place(RgbaImage& img, const Canvas& c, int ox, int oy, int scale, const Palette& pal) {
  for (int y = 0; y < c.h() * scale; ++y)
    for (int x = 0; x < c.w() * scale; ++x) {
      // Integer division repeats each source pixel: at scale 3, x = 6, 7 and 8 all read column 2.
      uint8_t v = c.Get(x / scale, y / scale);
      uint8_t r, g, b;
      if (v == kClear) {  // show the key as a checkerboard
        // Counted in output pixels, so the squares stay 8 pixels wide at any scale.
        bool light = (((x / 8) + (y / 8)) & 1) != 0;
        r = g = light ? 92 : 72;
        b = light ? 104 : 84;
      } else {
        r = pal.rgb[v].r;
        g = pal.rgb[v].g;
        b = pal.rgb[v].b;
      }
      size_t i = static_cast<size_t>(((oy + y) * img.w + ox + x) * 4);
      img.px[i] = r;
      img.px[i + 1] = g;
      img.px[i + 2] = b;
      img.px[i + 3] = 255;
    }
}

}  // namespace

// Puts chars on the left and stacks the other sheets and the scene on the right. The right column
// is as wide as chips, so the others, including the 640-pixel scene, must fit that width.
RgbaImage MakeContactSheet(const Canvas& chars, const Canvas& chips, const Canvas& font,
                           const Canvas& effects, const Canvas& letters, int scale) {
  const Palette& pal = GamePal();
  const int gap = 8 * scale;
  const int right_x = gap + chars.w() * scale + gap;
  Canvas scene = PreviewScene(chars, chips, font, effects, letters);
  int y_chips = gap, y_effects = y_chips + chips.h() * scale + gap,
      y_font = y_effects + effects.h() * scale + gap, y_letters = y_font + font.h() * scale + gap,
      y_scene = y_letters + letters.h() * scale + gap;
  RgbaImage img;
  img.w = right_x + chips.w() * scale + gap;
  // The taller of the two columns decides the height.
  img.h = std::max(gap + chars.h() * scale, y_scene + scene.h() * scale) + gap;
  img.px.assign(static_cast<size_t>(img.w * img.h * 4), 0);
  // An opaque background everywhere, so the gaps between sheets do not come out transparent.
  for (size_t i = 0; i < img.px.size(); i += 4) {
    img.px[i] = 36;
    img.px[i + 1] = 36;
    img.px[i + 2] = 44;
    img.px[i + 3] = 255;
  }
  Place(img, chars, gap, gap, scale, pal);
  Place(img, chips, right_x, y_chips, scale, pal);
  Place(img, effects, right_x, y_effects, scale, pal);
  Place(img, font, right_x, y_font, scale, pal);
  Place(img, letters, right_x, y_letters, scale, pal);
  Place(img, scene, right_x, y_scene, scale, pal);
  return img;
}

}  // namespace sorumedo::artgen
