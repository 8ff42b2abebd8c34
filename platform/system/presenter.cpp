// The presentation: palette lookup, the rows that changed, conversion and whole-number scaling
// into an X shared image of our own, the window's pixels or a streaming texture, black bars.
#include "platform/system/presenter.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/display/desktop.h"
#include "platform/display/fast_copy.h"
#include "platform/display/system_palette.h"
#include "platform/system/render_drivers.h"
#include "platform/system/x_shared_image.h"

namespace sorumedo {
namespace {

// More separate runs of changed rows than this are sent as one rectangle from the first to the
// last (each rectangle is one request to the window system).
constexpr int kMaxRuns = 16;

struct DeepTables;

// Everything a presenter keeps (platform/system/presenter.h).
struct PresenterState {
  Desktop* desktop = nullptr;  // whose screen palette 8-bit pictures are shown with
  SDL_Window* window = nullptr;
  PresentPath wanted = PresentPath::kAutomatic;
  PresentPath path = PresentPath::kAutomatic;  // decided at the first picture
  // The renderer's path.
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
  // The window surface path on X: our own shared image of the picture area, one row per
  // picture row, widened by the scale (the server repeats the rows). Null on SDL's window
  // surface.
  XSharedImage* image = nullptr;
  bool imageRefused = false;  // none could be made for this window: SDL's window surface
  bool imageAllowed = true;   // for the attached window
  bool imageWanted = true;    // for windows attached from now on
  // The output as last seen: the window surface (its identity and size) or the renderer's size.
  SDL_Surface* surface = nullptr;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  PresentPlacement placement{};
  // Colour lookup and what it was built from.
  uint32_t lookup[256] = {};
  bool lookupValid = false;
  const Palette* lookupPalette = nullptr;
  uint32_t lookupVersion = 0;
  PaletteEntry lookupEntries[256] = {};
  // The last picture, so that only changed rows are converted and a palette change can show it
  // again: read where its primary surface keeps it (lastView, no copy of ours), or from our own
  // copy when it came from elsewhere or its primary surface went.
  const uint8_t* lastData = nullptr;
  const Surface* lastView = nullptr;  // whose shown picture lastData is (null: lastPixels)
  uint64_t lastViewSerial = 0;
  std::vector<uint8_t> lastPixels;
  int32_t lastWidth = 0;
  int32_t lastHeight = 0;
  int32_t lastPitch = 0;
  PixelFormat lastFormat{};
  const Surface* lastPrimary = nullptr;
  std::vector<uint8_t> rowChanged;  // per row of the last picture: not yet in the output
  bool anyChanged = false;
  bool exposed = false;  // the window needs its pixels again, changed or not
  std::vector<uint32_t> rowBuffer;
  PresenterStats stats{};
  // The display driver the path was chosen for.
  DriverKind chosenDriver = DriverKind::kDefault;
  uint8_t chosenGuid[16] = {};

  bool UpdateLookup(const Palette* object, const PaletteEntry* entries);
  // `streamed`: the output is the window system's to read next (see ConvertRows8To32Streamed).
  void ConvertRows(const uint8_t* pixels, int32_t pitch, int32_t width, const PixelFormat& format,
                   const DeepTables* tables, int32_t first, int32_t rows, uint32_t* out,
                   ptrdiff_t outPitch, bool streamed = false) const;
  void ConvertWidened(const DeepTables* tables, int32_t first, int32_t rows, int32_t scale,
                      uint32_t* out, ptrdiff_t outPitch, bool streamed);
  void ConvertScaled(const DeepTables* tables, int32_t first, int32_t rows, int32_t scale,
                     uint32_t* out, ptrdiff_t outPitch, bool streamed);
  int TakeChangedRuns(int32_t runs[][2]);
  void MarkAllChanged();
  void FreeImage();
  bool PresentToSharedImage();
  bool PresentToWindowSurface();
  bool EnsureTexture(int32_t width, int32_t height);
  void DrawTexture();
  bool PresentToRenderer();
  void FreeOutput();
  void ChoosePath();
  void ShowRemembered();
  void Remember(const Surface* primary, const Surface* picture);
  bool TakeShown(const Surface* primary);
  void KeepOwnCopy();
  void NewShape(int32_t width, int32_t height, int32_t pitch, const PixelFormat& format);
  void OnPresent(const Surface* primary, const Surface* picture);
  const PaletteEntry* PaletteInForce(const Surface* primary, const Palette** object);
};

uint32_t Expand(uint32_t value, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const uint32_t bits = mask >> shift;
  uint32_t v = (value & mask) >> shift;
  int width = 0;
  while ((bits >> width) & 1u) ++width;
  // Stretch the channel to 8 bits, repeating its top bits in the low ones.
  if (width >= 8) return v >> (width - 8);
  uint32_t out = v << (8 - width);
  out |= out >> width;
  return out & 0xFF;
}

uint32_t ReadRaw(const uint8_t* p, uint32_t bytes) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

// The palette an 8-bit picture is shown with: the primary surface's in full screen, else the
// screen's palette (which the realised window palette fills).
const PaletteEntry* PresenterState::PaletteInForce(const Surface* primary, const Palette** object) {
  const Palette* palette = primary != nullptr ? primary->palette() : nullptr;
  *object = palette;
  return palette != nullptr ? palette->entries() : desktop->palette().entries();
}

// True when the lookup was rebuilt (the colours of every row changed).
bool PresenterState::UpdateLookup(const Palette* object, const PaletteEntry* entries) {
  PresenterState& s = *this;
  bool same = s.lookupValid;
  if (same && object != nullptr) {
    same = s.lookupPalette == object && s.lookupVersion == object->version();
  } else if (same) {
    same = s.lookupPalette == nullptr &&
           std::memcmp(s.lookupEntries, entries, sizeof(s.lookupEntries)) == 0;
  }
  if (same) return false;
  uint32_t fresh[256];
  for (int i = 0; i < 256; ++i) {
    fresh[i] = 0xFF000000u | (static_cast<uint32_t>(entries[i].red) << 16) |
               (static_cast<uint32_t>(entries[i].green) << 8) | entries[i].blue;
  }
  // A palette object set again with the same colours changes nothing on the screen.
  const bool changed = !s.lookupValid || std::memcmp(fresh, s.lookup, sizeof(fresh)) != 0;
  std::memcpy(s.lookup, fresh, sizeof(fresh));
  std::memcpy(s.lookupEntries, entries, sizeof(s.lookupEntries));
  s.lookupPalette = object;
  s.lookupVersion = object != nullptr ? object->version() : 0;
  s.lookupValid = true;
  ++s.stats.lookupBuilds;
  return changed;
}

// Tables for pictures of 16, 24 or 32 bits: the conversion is made of shifts, masks and ORs, so
// each byte of a pixel contributes to the result on its own.
struct DeepTables {
  uint32_t table[4][256];
  uint32_t bytes;
};

void BuildDeepTables(const PixelFormat& format, DeepTables* t) {
  t->bytes = (format.bitCount + 7) / 8;
  for (uint32_t k = 0; k < t->bytes && k < 4; ++k) {
    for (uint32_t b = 0; b < 256; ++b) {
      const uint32_t v = b << (8 * k);
      t->table[k][b] = (Expand(v, format.redMask) << 16) | (Expand(v, format.greenMask) << 8) |
                       Expand(v, format.blueMask);
    }
  }
}

// Rows [first, first + rows) of a picture at scale 1 into out (pitch in pixels).
void PresenterState::ConvertRows(const uint8_t* pixels, int32_t pitch, int32_t width,
                                 const PixelFormat& format, const DeepTables* tables, int32_t first,
                                 int32_t rows, uint32_t* out, ptrdiff_t outPitch,
                                 bool streamed) const {
  const PresenterState& s = *this;
  const uint8_t* in = pixels + static_cast<ptrdiff_t>(first) * pitch;
  if (format.bitCount == 8) {
    (streamed ? &ConvertRows8To32Streamed : &ConvertRows8To32)(s.lookup, in, pitch, out, outPitch,
                                                               width, rows);
    return;
  }
  for (int32_t r = 0; r < rows; ++r, in += pitch, out += outPitch) {
    if (tables != nullptr && tables->bytes >= 2 && tables->bytes <= 4) {
      ConvertRowBytesTo32(tables->table, tables->bytes, 0xFF000000u, in, out, width);
      continue;
    }
    const uint32_t pixelBytes = (format.bitCount + 7) / 8;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = ReadRaw(in + static_cast<size_t>(x) * pixelBytes, pixelBytes);
      out[x] = 0xFF000000u | (Expand(v, format.redMask) << 16) |
               (Expand(v, format.greenMask) << 8) | Expand(v, format.blueMask);
    }
  }
}

// Rows [first, first + rows) of the remembered picture, each widened by a whole number into one
// row of 32-bit XRGB pixels at out (pitch in pixels): the rows are repeated by whoever shows
// them.
void PresenterState::ConvertWidened(const DeepTables* tables, int32_t first, int32_t rows,
                                    int32_t scale, uint32_t* out, ptrdiff_t outPitch,
                                    bool streamed) {
  PresenterState& s = *this;
  const int32_t width = s.lastWidth;
  if (scale == 1) {
    ConvertRows(s.lastData, s.lastPitch, width, s.lastFormat, tables, first, rows, out,
                outPitch, streamed);
    return;
  }
  if (scale == 2 && s.lastFormat.bitCount == 8) {
    (streamed ? &ConvertRows8To32WidenedStreamed : &ConvertRows8To32Widened)(s.lookup,
                            s.lastData + static_cast<ptrdiff_t>(first) * s.lastPitch,
                            s.lastPitch, out, outPitch, width, rows);
    return;
  }
  s.rowBuffer.resize(static_cast<size_t>(width));
  for (int32_t r = 0; r < rows; ++r, out += outPitch) {
    ConvertRows(s.lastData, s.lastPitch, width, s.lastFormat, tables, first + r, 1,
                s.rowBuffer.data(), width);
    for (int32_t x = 0; x < width; ++x)
      for (int32_t k = 0; k < scale; ++k) out[x * scale + k] = s.rowBuffer[x];
  }
}

// One run of rows of the remembered picture, scaled by a whole number, into 32-bit XRGB pixels
// at out (the output's first row of the run; pitch in pixels). Each picture row becomes `scale`
// output rows.
void PresenterState::ConvertScaled(const DeepTables* tables, int32_t first, int32_t rows,
                                   int32_t scale, uint32_t* out, ptrdiff_t outPitch,
                                   bool streamed) {
  PresenterState& s = *this;
  const int32_t width = s.lastWidth;
  if (scale == 2 && s.lastFormat.bitCount == 8) {
    // Both output rows of each picture row in one pass.
    (streamed ? &ConvertRows8To32DoubledStreamed : &ConvertRows8To32Doubled)(s.lookup,
                            s.lastData + static_cast<ptrdiff_t>(first) * s.lastPitch,
                            s.lastPitch, out, outPitch, width, rows);
    return;
  }
  // Each row converted and widened once into the first of its output rows, then copied below.
  ConvertWidened(tables, first, rows, scale, out, scale * outPitch, streamed);
  const size_t rowBytes = static_cast<size_t>(width) * scale * 4;
  for (int32_t r = 0; r < rows; ++r) {
    const uint32_t* converted = out + static_cast<ptrdiff_t>(r) * scale * outPitch;
    for (int32_t k = 1; k < scale; ++k)
      std::memcpy(out + (static_cast<ptrdiff_t>(r) * scale + k) * outPitch, converted, rowBytes);
  }
}

// The runs of changed rows: [first, end) pairs. Clears the marks.
int PresenterState::TakeChangedRuns(int32_t runs[][2]) {
  PresenterState& s = *this;
  int count = 0;
  int32_t y = 0;
  const int32_t height = s.lastHeight;
  while (y < height) {
    while (y < height && s.rowChanged[y] == 0) ++y;
    if (y >= height) break;
    const int32_t start = y;
    while (y < height && s.rowChanged[y] != 0) s.rowChanged[y++] = 0;
    if (count < kMaxRuns) {
      runs[count][0] = start;
      runs[count][1] = y;
      ++count;
    } else {
      runs[kMaxRuns - 1][1] = y;  // the rest joins the last run
    }
  }
  s.anyChanged = false;
  return count;
}

void PresenterState::MarkAllChanged() {
  PresenterState& s = *this;
  std::fill(s.rowChanged.begin(), s.rowChanged.end(), uint8_t{1});
  s.anyChanged = s.lastHeight > 0;
}

// --- our own shared image on X ---------------------------------------------------------------

void PresenterState::FreeImage() {
  PresenterState& s = *this;
  FreeXSharedImage(s.image);
  s.image = nullptr;
}

// The black bars around the placed picture in an output of width × height: up to four
// rectangles (x, y, width, height).
int Bars(const PresentPlacement& place, int32_t width, int32_t height, int32_t (*bars)[4]) {
  int count = 0;
  auto add = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w > 0 && h > 0) {
      bars[count][0] = x;
      bars[count][1] = y;
      bars[count][2] = w;
      bars[count][3] = h;
      ++count;
    }
  };
  add(0, 0, width, place.y);
  add(0, place.y + place.height, width, height - place.y - place.height);
  add(0, place.y, place.x, place.height);
  add(place.x + place.width, place.y, width - place.x - place.width, place.height);
  return count;
}

// Converts the changed rows into our shared image and has the X server put them into the
// window, each image row into `scale` window rows. False when there is no such image for this
// window (not on X, no shared memory, another pixel layout): SDL's window surface then.
bool PresenterState::PresentToSharedImage() {
  PresenterState& s = *this;
  if (!s.imageAllowed || s.imageRefused) return false;
  int32_t windowWidth = 0, windowHeight = 0;
  SDL_GetWindowSize(s.window, &windowWidth, &windowHeight);
  bool whole = s.exposed;
  const bool newSize =
      s.image == nullptr || windowWidth != s.outputWidth || windowHeight != s.outputHeight;
  if (newSize) s.placement = PlacePicture(windowWidth, windowHeight, s.lastWidth, s.lastHeight);
  const PresentPlacement& place = s.placement;
  // One image row per picture row at a whole scale, else one per window row of the picture.
  const int32_t imageWidth = place.scale >= 1 ? s.lastWidth * place.scale : place.width;
  const int32_t imageHeight = place.scale >= 1 ? s.lastHeight : place.height;
  if (imageWidth <= 0 || imageHeight <= 0) {
    // No room for a picture at all: the bars are the window.
    if (s.image == nullptr) return false;
  } else if (!XSharedImageFits(s.image, s.window, imageWidth, imageHeight)) {
    FreeImage();
    s.image = CreateXSharedImage(s.window, imageWidth, imageHeight);
    if (s.image == nullptr) {
      s.imageRefused = true;
      s.outputWidth = s.outputHeight = 0;
      return false;
    }
    MarkAllChanged();
    whole = true;
  }
  if (newSize) {
    s.outputWidth = windowWidth;
    s.outputHeight = windowHeight;
    whole = true;
  }
  s.stats.last = place;
  if (!s.anyChanged && !whole) {
    ++s.stats.unchanged;
    return true;
  }
  // The server may still be reading the last picture's pixels (rarely: a picture later).
  if (WaitForXSharedImage(s.image)) ++s.stats.imageWaits;
  if (whole) {
    int32_t bars[4][4];
    FillXWindowBlack(s.image, bars, Bars(place, windowWidth, windowHeight, bars));
  }
  ptrdiff_t pitch = 0;
  uint32_t* pixels = XSharedImagePixels(s.image, &pitch);
  DeepTables tables;
  if (s.lastFormat.bitCount != 8) BuildDeepTables(s.lastFormat, &tables);
  const DeepTables* deep = s.lastFormat.bitCount == 8 ? nullptr : &tables;
  int32_t runs[kMaxRuns][2];
  if (place.scale >= 1) {
    const int count = TakeChangedRuns(runs);
    for (int i = 0; i < count; ++i) {
      const int32_t first = runs[i][0], rows = runs[i][1] - runs[i][0];
      s.stats.rowsConverted += static_cast<uint64_t>(rows);
      ConvertWidened(deep, first, rows, place.scale, pixels + first * pitch, pitch, true);
      if (!whole)
        PutXSharedImageRows(s.image, first, rows, imageWidth, place.x, place.y, place.scale);
    }
    if (whole)
      PutXSharedImageRows(s.image, 0, imageHeight, imageWidth, place.x, place.y, place.scale);
  } else if (imageWidth > 0 && imageHeight > 0) {
    // Smaller than the picture: nearest pixels, the whole picture.
    TakeChangedRuns(runs);
    s.rowBuffer.resize(static_cast<size_t>(s.lastWidth));
    for (int32_t y = 0; y < imageHeight; ++y) {
      const int32_t from =
          static_cast<int32_t>(static_cast<int64_t>(y) * s.lastHeight / imageHeight);
      ConvertRows(s.lastData, s.lastPitch, s.lastWidth, s.lastFormat, deep, from, 1,
                  s.rowBuffer.data(), s.lastWidth);
      uint32_t* line = pixels + y * pitch;
      for (int32_t x = 0; x < imageWidth; ++x)
        line[x] = s.rowBuffer[static_cast<int64_t>(x) * s.lastWidth / imageWidth];
    }
    s.stats.rowsConverted += static_cast<uint64_t>(s.lastHeight);
    PutXSharedImageRows(s.image, 0, imageHeight, imageWidth, place.x, place.y, 1);
  }
  FinishXSharedImagePicture(s.image);
  s.exposed = false;
  ++s.stats.pictures;
  ++s.stats.sharedImagePictures;
  return true;
}

// --- the window's own pixels ----------------------------------------------------------------

bool IsXrgbLayout(const SDL_PixelFormat* format) {
  return format->BytesPerPixel == 4 && format->Rmask == 0x00FF0000u &&
         format->Gmask == 0x0000FF00u && format->Bmask == 0x000000FFu;
}

// Converts the changed rows into the window's pixels and sends them. False when the window has
// no pixels to write.
bool PresenterState::PresentToWindowSurface() {
  PresenterState& s = *this;
  if (PresentToSharedImage()) return true;
  SDL_Surface* surface = SDL_GetWindowSurface(s.window);
  if (surface == nullptr) return false;
  bool whole = s.exposed;
  if (surface != s.surface || surface->w != s.outputWidth || surface->h != s.outputHeight) {
    // A new size: the bars once, and the whole picture.
    s.surface = surface;
    s.outputWidth = surface->w;
    s.outputHeight = surface->h;
    s.placement = PlacePicture(surface->w, surface->h, s.lastWidth, s.lastHeight);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    MarkAllChanged();
    whole = true;
  }
  const PresentPlacement& place = s.placement;
  s.stats.last = place;
  if (!s.anyChanged && !whole) {
    ++s.stats.unchanged;
    return true;
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  DeepTables tables;
  if (s.lastFormat.bitCount != 8) BuildDeepTables(s.lastFormat, &tables);
  const bool direct = IsXrgbLayout(surface->format);
  int32_t runs[kMaxRuns][2];
  int count = 0;
  if (place.scale >= 1) {
    count = TakeChangedRuns(runs);
    for (int i = 0; i < count; ++i) {
      const int32_t first = runs[i][0], rows = runs[i][1] - runs[i][0];
      s.stats.rowsConverted += static_cast<uint64_t>(rows);
      uint8_t* at = static_cast<uint8_t*>(surface->pixels) +
                    static_cast<ptrdiff_t>(place.y + first * place.scale) * surface->pitch +
                    static_cast<ptrdiff_t>(place.x) * surface->format->BytesPerPixel;
      if (direct) {
        // The window's own pixels: the window system reads them next.
        ConvertScaled(s.lastFormat.bitCount == 8 ? nullptr : &tables, first, rows, place.scale,
                      reinterpret_cast<uint32_t*>(at), surface->pitch / 4, true);
        continue;
      }
      // Another layout: each picture row through `scale` rows of XRGB pixels, which SDL turns
      // into the window's.
      std::vector<uint32_t> block(static_cast<size_t>(place.width) * place.scale);
      for (int32_t r = 0; r < rows; ++r) {
        ConvertScaled(s.lastFormat.bitCount == 8 ? nullptr : &tables, first + r, 1, place.scale,
                      block.data(), place.width, false);
        SDL_ConvertPixels(place.width, place.scale, SDL_PIXELFORMAT_ARGB8888, block.data(),
                          place.width * 4, surface->format->format,
                          at + static_cast<ptrdiff_t>(r) * place.scale * surface->pitch,
                          surface->pitch);
      }
    }
  } else if (place.width > 0 && place.height > 0) {
    // Smaller than the picture: nearest pixels, the whole picture.
    TakeChangedRuns(runs);
    s.rowBuffer.resize(static_cast<size_t>(s.lastWidth));
    std::vector<uint32_t> line(static_cast<size_t>(place.width));
    for (int32_t y = 0; y < place.height; ++y) {
      const int32_t from =
          static_cast<int32_t>(static_cast<int64_t>(y) * s.lastHeight / place.height);
      ConvertRows(s.lastData, s.lastPitch, s.lastWidth, s.lastFormat,
                  s.lastFormat.bitCount == 8 ? nullptr : &tables, from, 1, s.rowBuffer.data(),
                  s.lastWidth);
      for (int32_t x = 0; x < place.width; ++x)
        line[x] = s.rowBuffer[static_cast<int64_t>(x) * s.lastWidth / place.width];
      SDL_ConvertPixels(place.width, 1, SDL_PIXELFORMAT_ARGB8888, line.data(), place.width * 4,
                        surface->format->format,
                        static_cast<uint8_t*>(surface->pixels) +
                            static_cast<ptrdiff_t>(place.y + y) * surface->pitch +
                            static_cast<ptrdiff_t>(place.x) * surface->format->BytesPerPixel,
                        surface->pitch);
    }
    s.stats.rowsConverted += static_cast<uint64_t>(s.lastHeight);
    runs[0][0] = 0;
    runs[0][1] = s.lastHeight;
    count = 1;
    whole = true;
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) {
    SDL_UpdateWindowSurface(s.window);
  } else {
    SDL_Rect rects[kMaxRuns];
    for (int i = 0; i < count; ++i) {
      rects[i] = SDL_Rect{place.x, place.y + runs[i][0] * place.scale, place.width,
                          (runs[i][1] - runs[i][0]) * place.scale};
    }
    SDL_UpdateWindowSurfaceRects(s.window, rects, count);
  }
  s.exposed = false;
  ++s.stats.pictures;
  return true;
}

// --- the renderer and its texture -----------------------------------------------------------

bool PresenterState::EnsureTexture(int32_t width, int32_t height) {
  PresenterState& s = *this;
  if (s.renderer == nullptr) return false;
  if (s.texture != nullptr && s.textureWidth == width && s.textureHeight == height) return true;
  if (s.texture != nullptr) SDL_DestroyTexture(s.texture);
  // No alpha channel and no blending: the copy to the window is a plain (scaled) copy.
  s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                width, height);
  if (s.texture != nullptr) SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE);
  s.textureWidth = width;
  s.textureHeight = height;
  MarkAllChanged();
  return s.texture != nullptr;
}

// Draws the texture and the bars around it into the renderer's target (not yet shown).
void PresenterState::DrawTexture() {
  PresenterState& s = *this;
  const PresentPlacement& place = s.placement;
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  // The bars only: the picture covers the rest.
  SDL_Rect bars[4];
  int count = 0;
  if (place.y > 0) bars[count++] = SDL_Rect{0, 0, s.outputWidth, place.y};
  const int32_t below = place.y + place.height;
  if (below < s.outputHeight)
    bars[count++] = SDL_Rect{0, below, s.outputWidth, s.outputHeight - below};
  if (place.x > 0) bars[count++] = SDL_Rect{0, place.y, place.x, place.height};
  const int32_t right = place.x + place.width;
  if (right < s.outputWidth)
    bars[count++] = SDL_Rect{right, place.y, s.outputWidth - right, place.height};
  if (count > 0) SDL_RenderFillRects(s.renderer, bars, count);
  const SDL_Rect to{place.x, place.y, place.width, place.height};
  SDL_RenderCopy(s.renderer, s.texture, nullptr, &to);
}

bool PresenterState::PresentToRenderer() {
  PresenterState& s = *this;
  if (!EnsureTexture(s.lastWidth, s.lastHeight)) return false;
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(s.renderer, &outW, &outH);
  bool whole = s.exposed;
  if (outW != s.outputWidth || outH != s.outputHeight) {
    s.outputWidth = outW;
    s.outputHeight = outH;
    s.placement = PlacePicture(outW, outH, s.lastWidth, s.lastHeight);
    whole = true;
  }
  s.stats.last = s.placement;
  if (!s.anyChanged && !whole) {
    ++s.stats.unchanged;
    return true;
  }
  DeepTables tables;
  if (s.lastFormat.bitCount != 8) BuildDeepTables(s.lastFormat, &tables);
  int32_t runs[kMaxRuns][2];
  const int count = TakeChangedRuns(runs);
  for (int i = 0; i < count; ++i) {
    const SDL_Rect area{0, runs[i][0], s.lastWidth, runs[i][1] - runs[i][0]};
    void* bits = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(s.texture, &area, &bits, &pitch) != 0) continue;
    ConvertScaled(s.lastFormat.bitCount == 8 ? nullptr : &tables, area.y, area.h, 1,
                  static_cast<uint32_t*>(bits), pitch / 4, false);
    SDL_UnlockTexture(s.texture);
    s.stats.rowsConverted += static_cast<uint64_t>(area.h);
  }
  DrawTexture();
  SDL_RenderPresent(s.renderer);
  s.exposed = false;
  ++s.stats.pictures;
  return true;
}

// --- choosing the path ----------------------------------------------------------------------

bool RenderNodeExists() {
  glob_t found{};
  bool any = false;
  if (glob("/dev/dri/renderD*", 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc && !any; ++i)
      any = access(found.gl_pathv[i], R_OK | W_OK) == 0;
  }
  globfree(&found);
  return any || access("/dev/nvidiactl", R_OK | W_OK) == 0;
}

// True when the window's GL would run on a graphics card, decided without making a GL context:
// an X server hands GL to a card only through DRI2, DRI3 or NVIDIA's own extension (Xvfb has
// none, so its GL is a software rasteriser).
bool HasGraphicsCard(SDL_Window* window) {
  const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (software != nullptr && software[0] != '\0' && std::strcmp(software, "0") != 0) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  if (std::strcmp(driver, "x11") == 0) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
      return RenderNodeExists();
    // SDL has the X library loaded; its query is looked up there.
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (xlib == nullptr) return RenderNodeExists();
    using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);
    auto query = reinterpret_cast<QueryExtension>(dlsym(xlib, "XQueryExtension"));
    bool card = false;
    if (query != nullptr) {
      for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
        int opcode = 0, event = 0, error = 0;
        if (query(info.info.x11.display, name, &opcode, &event, &error) != 0) card = true;
      }
    }
    dlclose(xlib);
    return card && RenderNodeExists();
  }
  if (std::strcmp(driver, "wayland") == 0 || std::strcmp(driver, "kmsdrm") == 0)
    return RenderNodeExists();
  return false;
}

// Frees the renderer and its texture and forgets the output (the path is chosen again).
void PresenterState::FreeOutput() {
  PresenterState& s = *this;
  FreeImage();
  s.imageRefused = false;
  if (s.texture != nullptr) SDL_DestroyTexture(s.texture);
  if (s.renderer != nullptr) SDL_DestroyRenderer(s.renderer);
  s.texture = nullptr;
  s.renderer = nullptr;
  s.textureWidth = s.textureHeight = 0;
  s.surface = nullptr;
  s.outputWidth = s.outputHeight = 0;
  s.path = PresentPath::kAutomatic;
}

// Chooses the way to the screen for the display driver of the picture's display object: the
// window's own pixels for emulation only, that driver's renderer for hardware only or a listed
// driver, and for the primary driver a renderer only when a graphics card would run it. Chosen
// again when a display object of another driver shows its first picture.
void PresenterState::ChoosePath() {
  PresenterState& s = *this;
  const DirectDraw* display = s.lastPrimary != nullptr ? s.lastPrimary->owner() : nullptr;
  DriverKind driver = s.chosenDriver;
  uint8_t guid[16];
  std::memcpy(guid, s.chosenGuid, sizeof(guid));
  if (display != nullptr) {
    driver = display->driver();
    const uint8_t* id = display->driverGuid();
    std::memset(guid, 0, sizeof(guid));
    if (id != nullptr) std::memcpy(guid, id, sizeof(guid));
  }
  if (s.path != PresentPath::kAutomatic) {
    if (driver == s.chosenDriver && std::memcmp(guid, s.chosenGuid, sizeof(guid)) == 0) return;
    // A window holds one renderer at a time: the old one goes first.
    FreeOutput();
  }
  s.chosenDriver = driver;
  std::memcpy(s.chosenGuid, guid, sizeof(guid));
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  PresentPath path = s.wanted;
  if (path == PresentPath::kRenderer) {
    // Asked for by name (tests), SDL's own software renderer stands in for a card.
    s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_ACCELERATED);
    if (s.renderer == nullptr) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
  } else if (path == PresentPath::kAutomatic) {
    if (driver == DriverKind::kHardwareOnly || driver == DriverKind::kGuid)
      s.renderer = static_cast<SDL_Renderer*>(CreateRendererForDriver(s.window, driver, guid));
    if (s.renderer == nullptr && driver != DriverKind::kEmulationOnly && HasGraphicsCard(s.window))
      s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_ACCELERATED);
    path = s.renderer != nullptr ? PresentPath::kRenderer : PresentPath::kWindowSurface;
  }
  if (path == PresentPath::kRenderer && s.renderer == nullptr) path = PresentPath::kWindowSurface;
  s.path = path;
  s.surface = nullptr;
  s.outputWidth = s.outputHeight = 0;
}

// Shows what changed of the remembered picture (everything after an exposure).
void PresenterState::ShowRemembered() {
  PresenterState& s = *this;
  if (s.window == nullptr || s.lastData == nullptr || s.lastWidth <= 0 || s.lastHeight <= 0)
    return;
  ChoosePath();
  if (s.lastFormat.bitCount == 8) {
    const Palette* object = nullptr;
    const PaletteEntry* entries = PaletteInForce(s.lastPrimary, &object);
    if (UpdateLookup(object, entries)) MarkAllChanged();
  }
  if (s.path == PresentPath::kWindowSurface && !PresentToWindowSurface() &&
      SDL_GetWindowSurface(s.window) == nullptr) {
    // A window without pixels of its own to write: SDL's renderer has to do.
    s.renderer = SDL_CreateRenderer(s.window, -1, 0);
    if (s.renderer == nullptr) return;
    s.path = PresentPath::kRenderer;
    s.outputWidth = s.outputHeight = 0;
  }
  if (s.path == PresentPath::kRenderer) PresentToRenderer();
}

// A picture of another size, pitch or format: every row is new, and it is placed anew.
void PresenterState::NewShape(int32_t width, int32_t height, int32_t pitch,
                              const PixelFormat& format) {
  PresenterState& s = *this;
  s.rowChanged.assign(static_cast<size_t>(height), 1);
  s.lastWidth = width;
  s.lastHeight = height;
  s.lastPitch = pitch;
  s.lastFormat = format;
  s.anyChanged = true;
  s.surface = nullptr;
  s.outputWidth = s.outputHeight = 0;
}

// Takes the rows of the new picture that differ from the remembered one (a picture that no
// primary surface keeps for us: our own copy).
void PresenterState::Remember(const Surface* primary, const Surface* picture) {
  PresenterState& s = *this;
  const int32_t width = static_cast<int32_t>(picture->width());
  const int32_t height = static_cast<int32_t>(picture->height());
  const int32_t pitch = picture->pitch();
  const size_t rowBytes = static_cast<size_t>(width) * picture->bytesPerPixel();
  const bool sameShape = s.lastView == nullptr && s.lastData != nullptr && width == s.lastWidth &&
                         height == s.lastHeight && pitch == s.lastPitch &&
                         picture->format() == s.lastFormat;
  if (!sameShape) {
    s.lastPixels.assign(static_cast<size_t>(pitch) * height, 0);
    NewShape(width, height, pitch, picture->format());
  }
  s.lastView = nullptr;
  s.lastData = s.lastPixels.data();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = picture->Row(static_cast<uint32_t>(y));
    uint8_t* kept = s.lastPixels.data() + static_cast<size_t>(y) * pitch;
    if (!sameShape || std::memcmp(kept, row, rowBytes) != 0) {
      std::memcpy(kept, row, rowBytes);
      s.rowChanged[y] = 1;
      s.anyChanged = true;
    }
  }
  s.lastPrimary = primary;
}

// Reads the picture where its primary surface keeps it, with the rows that surface says
// changed; false when it keeps none.
bool PresenterState::TakeShown(const Surface* primary) {
  PresenterState& s = *this;
  Surface::ShownPicture shown{};
  if (primary == nullptr || !primary->GetShownPicture(&shown)) return false;
  const int32_t width = static_cast<int32_t>(shown.width);
  const int32_t height = static_cast<int32_t>(shown.height);
  const bool sameShape = width == s.lastWidth && height == s.lastHeight &&
                         shown.pitch == s.lastPitch && shown.format == s.lastFormat;
  // The rows the surface reports are against what it showed before; what we showed last came
  // from there only if it was this surface's picture.
  const bool sameSource =
      s.lastView == primary && s.lastViewSerial == primary->serial() && s.lastData != nullptr;
  if (!sameShape) {
    NewShape(width, height, shown.pitch, shown.format);
  } else if (!sameSource) {
    MarkAllChanged();
  }
  s.lastView = primary;
  s.lastViewSerial = primary->serial();
  s.lastData = shown.pixels;
  if (primary->TakeShownChanges(s.rowChanged.data(), static_cast<uint32_t>(s.rowChanged.size())))
    s.anyChanged = true;
  // Our own copy is not needed while the surface keeps the picture.
  s.lastPixels.clear();
  s.lastPixels.shrink_to_fit();
  s.lastPrimary = primary;
  return true;
}

// The surface that keeps the last picture is going or overwriting it: a copy of our own.
void PresenterState::KeepOwnCopy() {
  PresenterState& s = *this;
  if (s.lastView == nullptr || s.lastData == nullptr) return;
  const size_t bytes = static_cast<size_t>(s.lastPitch) * s.lastHeight;
  s.lastPixels.assign(s.lastData, s.lastData + bytes);
  s.lastData = s.lastPixels.data();
  s.lastView = nullptr;
}

void PresenterState::OnPresent(const Surface* primary, const Surface* picture) {
  if (picture == nullptr) return;
  if (!TakeShown(primary)) Remember(primary, picture);
  ShowRemembered();
}

}  // namespace

PresentPlacement PlacePicture(int32_t outputWidth, int32_t outputHeight, int32_t pictureWidth,
                              int32_t pictureHeight) {
  if (pictureWidth <= 0 || pictureHeight <= 0 || outputWidth <= 0 || outputHeight <= 0)
    return PresentPlacement{0, 0, 0, 0, 0};
  const int32_t scale = std::min(outputWidth / pictureWidth, outputHeight / pictureHeight);
  int32_t width, height;
  if (scale >= 1) {
    width = pictureWidth * scale;
    height = pictureHeight * scale;
  } else {
    // Smaller than the picture: keep the proportions and fit the narrower side.
    if (static_cast<int64_t>(outputWidth) * pictureHeight <=
        static_cast<int64_t>(outputHeight) * pictureWidth) {
      width = outputWidth;
      height =
          static_cast<int32_t>(static_cast<int64_t>(outputWidth) * pictureHeight / pictureWidth);
    } else {
      height = outputHeight;
      width =
          static_cast<int32_t>(static_cast<int64_t>(outputHeight) * pictureWidth / pictureHeight);
    }
  }
  return PresentPlacement{(outputWidth - width) / 2, (outputHeight - height) / 2, width, height,
                          std::max(scale, 0)};
}

struct Presenter::Impl {
  PresenterState state;
};

Presenter::Presenter(Desktop& desktop) : impl_(std::make_unique<Impl>()) {
  impl_->state.desktop = &desktop;
}

Presenter::~Presenter() {
  PresenterState& s = impl_->state;
  if (s.desktop->presentation() == this) s.desktop->SetPresentation(nullptr);
  s.FreeOutput();  // what it made for a window still bound
}

void Presenter::SetPath(PresentPath path) { impl_->state.wanted = path; }

void Presenter::AllowSharedImage(bool allowed) { impl_->state.imageWanted = allowed; }

PresentPath Presenter::path() const { return impl_->state.path; }

bool Presenter::Attach(void* sdlWindow) {
  PresenterState& s = impl_->state;
  s.FreeOutput();
  s.chosenDriver = DriverKind::kDefault;
  std::memset(s.chosenGuid, 0, sizeof(s.chosenGuid));
  s.window = static_cast<SDL_Window*>(sdlWindow);
  s.imageAllowed = s.imageWanted;
  s.lastWidth = s.lastHeight = s.lastPitch = 0;
  s.lastFormat = PixelFormat{};
  s.lastPixels.clear();
  s.lastPixels.shrink_to_fit();
  s.lastData = nullptr;
  s.lastView = nullptr;
  s.rowChanged.clear();
  s.anyChanged = false;
  s.exposed = false;
  s.lastPrimary = nullptr;
  s.lookupValid = false;
  if (s.window == nullptr) {
    if (s.desktop->presentation() == this) s.desktop->SetPresentation(nullptr);
    return true;
  }
  // The window's pixels are the native frame buffer, not a renderer of SDL's own making.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  s.desktop->SetPresentation(this);
  return true;
}

void Presenter::Present(const Surface* primary, const Surface* picture) {
  impl_->state.OnPresent(primary, picture);
}

void Presenter::ShowAgain() {
  PresenterState& s = impl_->state;
  s.exposed = true;
  s.ShowRemembered();
}

void Presenter::ForgetSurfaces() {
  PresenterState& s = impl_->state;
  s.KeepOwnCopy();
  s.lastPrimary = nullptr;
  s.lookupPalette = nullptr;
  s.lookupValid = false;
}

void Presenter::KeepPicture() { impl_->state.KeepOwnCopy(); }

PresenterStats Presenter::stats() const { return impl_->state.stats; }

std::string Presenter::RendererName() const {
  const PresenterState& s = impl_->state;
  if (s.path == PresentPath::kWindowSurface) return "window surface";
  SDL_RendererInfo info{};
  if (s.renderer == nullptr || SDL_GetRendererInfo(s.renderer, &info) != 0 || info.name == nullptr)
    return "";
  return info.name;
}

bool Presenter::ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* argb) {
  PresenterState& s = impl_->state;
  if (argb == nullptr || width <= 0 || height <= 0 || s.window == nullptr) return false;
  if (s.path == PresentPath::kRenderer) {
    if (s.renderer == nullptr || s.texture == nullptr) return false;
    // What was presented last is drawn again into the target and read from there.
    s.DrawTexture();
    const SDL_Rect area{x, y, width, height};
    return SDL_RenderReadPixels(s.renderer, &area, SDL_PIXELFORMAT_ARGB8888, argb, width * 4) == 0;
  }
  if (s.image != nullptr) return ReadXWindowPixels(s.window, x, y, width, height, argb);
  SDL_Surface* surface = s.surface;
  if (surface == nullptr || x < 0 || y < 0 || x + width > surface->w || y + height > surface->h)
    return false;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  const int result = SDL_ConvertPixels(
      width, height, surface->format->format,
      static_cast<const uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch +
          static_cast<ptrdiff_t>(x) * surface->format->BytesPerPixel,
      surface->pitch, SDL_PIXELFORMAT_ARGB8888, argb, width * 4);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  // A surface without an alpha channel reads as opaque.
  if (surface->format->Amask == 0)
    for (int64_t i = 0; i < static_cast<int64_t>(width) * height; ++i) argb[i] |= 0xFF000000u;
  return result == 0;
}

bool Presenter::ReadPixel(int32_t x, int32_t y, uint32_t* argb) {
  return ReadPixels(x, y, 1, 1, argb);
}

void Presenter::ConvertPicture(const Surface* picture, const PaletteEntry* palette, uint32_t* out,
                               int32_t outPitchPixels) {
  if (picture == nullptr || out == nullptr) return;
  PresenterState& s = impl_->state;
  if (picture->bitCount() == 8 && palette != nullptr) s.UpdateLookup(nullptr, palette);
  DeepTables tables;
  if (picture->bitCount() != 8) BuildDeepTables(picture->format(), &tables);
  s.ConvertRows(picture->Row(0), picture->pitch(), static_cast<int32_t>(picture->width()),
                picture->format(), picture->bitCount() == 8 ? nullptr : &tables, 0,
                static_cast<int32_t>(picture->height()), out, outPitchPixels);
}

}  // namespace sorumedo
