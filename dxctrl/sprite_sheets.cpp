// Loading the sprite sheets and the palette-index-to-pixel conversion.
#include "dxctrl/sprite_sheets.h"

#include "assets/ddf_loader.h"
#include "base/error_log.h"
#include "dxctrl/palette.h"
#include "dxctrl/surfaces.h"

namespace sorumedo {

namespace {

// 0xF800 gives 11 and 0x07E0 gives 5. A zero mask is answered first, since the loop would find no
// bit to stop at.
uint32_t LowestSetBit(uint32_t mask) {
  if (mask == 0) return 0;
  uint32_t position = 0;
  while (((mask >> position) & 1u) == 0) ++position;
  return position;
}

}  // namespace

// Returns 0 for success, 1 for no surface, 2 for an unreadable format and 3 for under 16 bits,
// where pixels have no channel masks. A null layout only tests the surface.
uint32_t ReadChannelShifts(Surface* surface, ChannelLayout* layout) {
  if (surface == nullptr) return 1;
  PixelFormat format{};
  if (surface->GetPixelFormat(&format) != DD_OK) return 2;
  if (format.bitCount < 16) return 3;
  if (layout == nullptr) return 0;
  // Loss is how many low bits an 8-bit colour drops to fit. In 5-6-5, red's mask 0xF800 shifts
  // down to 0x1F and loses 3, green's 0x07E0 to 0x3F and loses 2. Deeper formats lose none.
  auto channel = [&](uint32_t mask, uint32_t* position, uint32_t* loss, uint32_t* shifted) {
    *position = LowestSetBit(mask);
    *shifted = mask >> *position;
    *loss = format.bitCount == 16 ? (*shifted == 0x1F ? 3 : 2) : 0;
  };
  channel(format.redMask, &layout->redPosition, &layout->redLoss, &layout->redMask);
  channel(format.greenMask, &layout->greenPosition, &layout->greenLoss, &layout->greenMask);
  channel(format.blueMask, &layout->bluePosition, &layout->blueLoss, &layout->blueMask);
  return 0;
}

uint32_t PaletteIndexToPixel(Surface* surface, uint32_t* out, uint32_t index,
                             const PaletteEntry* palette) {
  if (surface == nullptr) return 1;
  PixelFormat format{};
  if (surface->GetPixelFormat(&format) != DD_OK) return 2;
  if (format.bitCount == 4) return 3;
  // An 8-bit pixel is the palette index itself, so no palette is needed.
  if (format.bitCount == 8) {
    if (out != nullptr) *out = index;
    return 0;
  }
  ChannelLayout layout{};
  if (ReadChannelShifts(surface, &layout) != 0) return 4;
  if (palette == nullptr || index >= 256) return 4;
  // Red 255, green 128, blue 0 in 5-6-5 become 31 << 11 and 32 << 5, together 0xFC00.
  const PaletteEntry& e = palette[index];
  if (out != nullptr) {
    *out = ((static_cast<uint32_t>(e.blue) >> layout.blueLoss) << layout.bluePosition) |
           ((static_cast<uint32_t>(e.green) >> layout.greenLoss) << layout.greenPosition) |
           ((static_cast<uint32_t>(e.red) >> layout.redLoss) << layout.redPosition);
  }
  return 0;
}

// The five surfaces must already exist. The first failure ends the loading, and the image is
// closed on both ways out.
uint32_t DisplayDevices::LoadSpriteSheets(AppSettingsRecord* settings) {
  if (settings == nullptr) return 0;
  this->settings = settings;
  ImageFile image;
  struct Step {
    Surface* surface;
    uint32_t picture;
    PaletteEntry* palette;
    const char* failure;
  };
  // Picture 110 first: it carries the palette the others are converted with.
  const Step steps[] = {
      {CharacterSurface, kPictureCharacter, GamePalette, "Failed Load Character Sprite Data"},
      {MapChipSurface, kPictureMapChip, nullptr, "Failed Load MapChip Sprite Data"},
      {EffectSurface, kPictureEffect, nullptr, "Failed Load Effect Sprite Data"},
      {FontAsciiSurface, kPictureFontAscii, nullptr, "Failed Load FontAscii Data"},
      {LetterSurface, kPictureLetter, nullptr, "Failed Load Letter Sprite Data"},
  };
  for (const Step& step : steps) {
    const uint32_t code =
        image.LoadDdf(step.surface, settings->instance, step.picture, step.palette);
    if (code != kDdfOk) {
      ErrorLog(step.failure, code);
      image.Close();
      return 0;
    }
  }
  image.Close();
  // Must follow the loop, because the first step fills GamePalette.
  if (settings->ScreenMode == kScreenModeWindow) {
    ResetSystemPalette();
    CreateWindowPalette(GamePalette);
  }
  // The colour is stored in the primary surface's own pixel format; when it cannot be converted,
  // the bare index is kept.
  uint32_t pixel = kLifeGagePaletteIndex;
  if (PaletteIndexToPixel(PrimarySurface, &pixel, kLifeGagePaletteIndex, GamePalette) != 0)
    pixel = kLifeGagePaletteIndex;
  settings->lifeGageColor = pixel;
  return 1;
}

}  // namespace sorumedo
