// The presentation: palette lookup, conversion into a streaming texture, integer scaling with
// black bars.
#include "platform/system/presenter.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/display/fast_copy.h"
#include "platform/display/system_palette.h"
#include "platform/system/render_drivers.h"

namespace sorumedo {
namespace {

struct PresenterState {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
  // Colour lookup and what it was built from.
  uint32_t lookup[256] = {};
  bool lookupValid = false;
  const Palette* lookupPalette = nullptr;
  uint32_t lookupVersion = 0;
  PaletteEntry lookupEntries[256] = {};
  // The last picture shown, as it was, so that a palette change can show it again.
  std::vector<uint8_t> lastPixels;
  int32_t lastWidth = 0;
  int32_t lastHeight = 0;
  int32_t lastPitch = 0;
  PixelFormat lastFormat{};
  const Surface* lastPrimary = nullptr;
  std::vector<uint32_t> scratch;  // conversion target when there is no texture
  PresenterStats stats{};
  // The display driver the renderer was made for.
  DriverKind rendererDriver = DriverKind::kDefault;
  uint8_t rendererGuid[16] = {};
};

PresenterState& State() {
  static PresenterState state;
  return state;
}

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
const PaletteEntry* PaletteInForce(const Surface* primary, const Palette** object) {
  const Palette* palette = primary != nullptr ? primary->palette() : nullptr;
  *object = palette;
  return palette != nullptr ? palette->entries() : SystemPalette();
}

void UpdateLookup(const Palette* object, const PaletteEntry* entries) {
  PresenterState& s = State();
  bool same = s.lookupValid;
  if (same && object != nullptr) {
    same = s.lookupPalette == object && s.lookupVersion == object->version();
  } else if (same) {
    same = s.lookupPalette == nullptr &&
           std::memcmp(s.lookupEntries, entries, sizeof(s.lookupEntries)) == 0;
  }
  if (same) return;
  for (int i = 0; i < 256; ++i) {
    s.lookup[i] = 0xFF000000u | (static_cast<uint32_t>(entries[i].red) << 16) |
                  (static_cast<uint32_t>(entries[i].green) << 8) | entries[i].blue;
  }
  std::memcpy(s.lookupEntries, entries, sizeof(s.lookupEntries));
  s.lookupPalette = object;
  s.lookupVersion = object != nullptr ? object->version() : 0;
  s.lookupValid = true;
  ++s.stats.lookupBuilds;
}

void ConvertRows(const uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                 const PixelFormat& format, uint32_t* out, int32_t outPitchPixels) {
  const PresenterState& s = State();
  if (format.bitCount == 8) {
    for (int32_t y = 0; y < height; ++y)
      ConvertRow8To32(s.lookup, pixels + static_cast<size_t>(y) * pitch,
                      out + static_cast<size_t>(y) * outPitchPixels, width);
    return;
  }
  const uint32_t pixelBytes = (format.bitCount + 7) / 8;
  if (pixelBytes >= 2 && pixelBytes <= 4) {
    // The conversion is made of shifts, masks and ORs, so each byte of a pixel contributes to
    // the result on its own: one table per byte position, built once per picture.
    uint32_t tables[4][256];
    for (uint32_t k = 0; k < pixelBytes; ++k) {
      for (uint32_t b = 0; b < 256; ++b) {
        const uint32_t v = b << (8 * k);
        tables[k][b] = (Expand(v, format.redMask) << 16) | (Expand(v, format.greenMask) << 8) |
                       Expand(v, format.blueMask);
      }
    }
    for (int32_t y = 0; y < height; ++y)
      ConvertRowBytesTo32(tables, pixelBytes, 0xFF000000u, pixels + static_cast<size_t>(y) * pitch,
                          out + static_cast<size_t>(y) * outPitchPixels, width);
    return;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
    uint32_t* to = out + static_cast<size_t>(y) * outPitchPixels;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = ReadRaw(row + static_cast<size_t>(x) * pixelBytes, pixelBytes);
      to[x] = 0xFF000000u | (Expand(v, format.redMask) << 16) | (Expand(v, format.greenMask) << 8) |
              Expand(v, format.blueMask);
    }
  }
}

bool EnsureTexture(int32_t width, int32_t height) {
  PresenterState& s = State();
  if (s.renderer == nullptr) return false;
  if (s.texture != nullptr && s.textureWidth == width && s.textureHeight == height) return true;
  if (s.texture != nullptr) SDL_DestroyTexture(s.texture);
  // No alpha channel and no blending: the copy to the window is a plain (scaled) copy.
  s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                width, height);
  if (s.texture != nullptr) SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE);
  s.textureWidth = width;
  s.textureHeight = height;
  return s.texture != nullptr;
}

// Converts the remembered picture and draws it into the renderer's target (not yet shown).
// False when there is nothing to draw or nowhere to draw it.
bool DrawRemembered() {
  PresenterState& s = State();
  if (s.lastWidth <= 0 || s.lastHeight <= 0) return false;
  if (s.lastFormat.bitCount == 8) {
    const Palette* object = nullptr;
    const PaletteEntry* entries = PaletteInForce(s.lastPrimary, &object);
    UpdateLookup(object, entries);
  }
  if (!EnsureTexture(s.lastWidth, s.lastHeight)) {
    s.scratch.resize(static_cast<size_t>(s.lastWidth) * s.lastHeight);
    ConvertRows(s.lastPixels.data(), s.lastPitch, s.lastWidth, s.lastHeight, s.lastFormat,
                s.scratch.data(), s.lastWidth);
    s.stats.last = PlacePicture(s.lastWidth, s.lastHeight, s.lastWidth, s.lastHeight);
    return false;
  }
  void* bits = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(s.texture, nullptr, &bits, &pitch) != 0) return false;
  ConvertRows(s.lastPixels.data(), s.lastPitch, s.lastWidth, s.lastHeight, s.lastFormat,
              static_cast<uint32_t*>(bits), pitch / 4);
  SDL_UnlockTexture(s.texture);
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(s.renderer, &outW, &outH);
  const PresentPlacement place = PlacePicture(outW, outH, s.lastWidth, s.lastHeight);
  s.stats.last = place;
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  SDL_RenderClear(s.renderer);
  const SDL_Rect to{place.x, place.y, place.width, place.height};
  SDL_RenderCopy(s.renderer, s.texture, nullptr, &to);
  return true;
}

// Converts the remembered picture and shows it.
void ShowRemembered() {
  PresenterState& s = State();
  if (s.lastWidth <= 0 || s.lastHeight <= 0) return;
  ++s.stats.pictures;
  if (DrawRemembered()) SDL_RenderPresent(s.renderer);
}

// True for a GL renderer whose GL is a software rasteriser (as under Xvfb).
bool RasterisesInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return false;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (getString == nullptr) return false;
  constexpr unsigned int kGlRenderer = 0x1F01;
  const unsigned char* name = getString(kGlRenderer);
  if (name == nullptr) return false;
  const char* text = reinterpret_cast<const char*>(name);
  return std::strstr(text, "llvmpipe") != nullptr || std::strstr(text, "softpipe") != nullptr ||
         std::strstr(text, "Software") != nullptr || std::strstr(text, "swrast") != nullptr;
}

// The presenter's own pick: an accelerated renderer unless its GL runs on the processor (a GL
// emulated there costs more than SDL's own software path), else SDL's software renderer.
SDL_Renderer* CreateDefaultRenderer(SDL_Window* window) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (renderer != nullptr && RasterisesInSoftware(renderer)) {
    SDL_DestroyRenderer(renderer);
    renderer = nullptr;
  }
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  return renderer;
}

// Makes the renderer the one the display object's driver stands for, when the driver changed:
// the device setup's choice reaches the screen with the first picture of that display object.
// A driver whose renderer cannot be made falls back to the presenter's own pick.
void MatchRendererToDriver(const Surface* primary) {
  PresenterState& s = State();
  const DirectDraw* display = primary != nullptr ? primary->owner() : nullptr;
  if (display == nullptr || s.window == nullptr) return;
  const DriverKind driver = display->driver();
  const uint8_t* guid = display->driverGuid();
  if (driver == s.rendererDriver &&
      (guid == nullptr || std::memcmp(guid, s.rendererGuid, sizeof(s.rendererGuid)) == 0))
    return;
  // A window holds one renderer at a time: the old one goes first.
  if (s.texture != nullptr) SDL_DestroyTexture(s.texture);
  if (s.renderer != nullptr) SDL_DestroyRenderer(s.renderer);
  s.texture = nullptr;
  s.textureWidth = s.textureHeight = 0;
  s.renderer = static_cast<SDL_Renderer*>(CreateRendererForDriver(s.window, driver, guid));
  if (s.renderer == nullptr) s.renderer = CreateDefaultRenderer(s.window);
  s.rendererDriver = driver;
  std::memset(s.rendererGuid, 0, sizeof(s.rendererGuid));
  if (guid != nullptr) std::memcpy(s.rendererGuid, guid, sizeof(s.rendererGuid));
}

void OnPresent(const Surface* primary, const Surface* picture) {
  PresenterState& s = State();
  if (picture == nullptr) return;
  MatchRendererToDriver(primary);
  const int32_t width = static_cast<int32_t>(picture->width());
  const int32_t height = static_cast<int32_t>(picture->height());
  const int32_t pitch = picture->pitch();
  s.lastPixels.resize(static_cast<size_t>(pitch) * height);
  std::memcpy(s.lastPixels.data(), picture->Row(0), s.lastPixels.size());
  s.lastWidth = width;
  s.lastHeight = height;
  s.lastPitch = pitch;
  s.lastFormat = picture->format();
  s.lastPrimary = primary;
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

bool AttachPresenter(void* sdlWindow) {
  PresenterState& s = State();
  if (s.texture != nullptr) SDL_DestroyTexture(s.texture);
  if (s.renderer != nullptr) SDL_DestroyRenderer(s.renderer);
  s.texture = nullptr;
  s.renderer = nullptr;
  s.textureWidth = s.textureHeight = 0;
  s.window = static_cast<SDL_Window*>(sdlWindow);
  s.lastWidth = s.lastHeight = 0;
  s.lastPrimary = nullptr;
  s.lookupValid = false;
  if (s.window == nullptr) {
    SetPresentHook(nullptr);
    return true;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // The software renderer draws straight into the window's own frame buffer.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  s.renderer = CreateDefaultRenderer(s.window);
  s.rendererDriver = DriverKind::kDefault;
  SetPresentHook(&OnPresent);
  if (s.renderer != nullptr) {
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    SDL_RenderPresent(s.renderer);
  }
  return s.renderer != nullptr;
}

void RepresentLastPicture() { ShowRemembered(); }

void ForgetPresentedSurfaces() {
  State().lastPrimary = nullptr;
  State().lookupPalette = nullptr;
  State().lookupValid = false;
}

PresenterStats GetPresenterStats() { return State().stats; }

std::string PresenterRendererName() {
  SDL_RendererInfo info{};
  SDL_Renderer* renderer = State().renderer;
  if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr)
    return "";
  return info.name;
}

bool ReadPresentedPixel(int32_t x, int32_t y, uint32_t* argb) {
  PresenterState& s = State();
  if (s.renderer == nullptr || argb == nullptr) return false;
  // What was presented last is drawn again into the target and read from there.
  if (!DrawRemembered()) return false;
  const SDL_Rect one{x, y, 1, 1};
  return SDL_RenderReadPixels(s.renderer, &one, SDL_PIXELFORMAT_ARGB8888, argb, 4) == 0;
}

void ConvertPicture(const Surface* picture, const PaletteEntry* palette, uint32_t* out,
                    int32_t outPitchPixels) {
  if (picture == nullptr || out == nullptr) return;
  if (picture->bitCount() == 8 && palette != nullptr) UpdateLookup(nullptr, palette);
  ConvertRows(picture->Row(0), picture->pitch(), static_cast<int32_t>(picture->width()),
              static_cast<int32_t>(picture->height()), picture->format(), out, outPitchPixels);
}

}  // namespace sorumedo
