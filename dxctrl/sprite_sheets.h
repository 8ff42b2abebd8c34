// The five sprite sheets: loading their pictures (with the game palette from picture 110), and
// turning palette indices into pixel values of deeper surfaces (the life-gauge colour).
#pragma once

#include <cstdint>

#include "base/state.h"
#include "platform/display/surface.h"

namespace sorumedo {

constexpr uint32_t kPictureCharacter = 110;
constexpr uint32_t kPictureMapChip = 111;
constexpr uint32_t kPictureFontAscii = 112;
constexpr uint32_t kPictureEffect = 113;
constexpr uint32_t kPictureLetter = 114;
constexpr uint32_t kLifeGagePaletteIndex = 21;

// Where each colour channel sits in a pixel and how many low bits it loses.
struct ChannelLayout {
  uint32_t redPosition;
  uint32_t redLoss;
  uint32_t redMask;  // shifted down to bit 0
  uint32_t greenPosition;
  uint32_t greenLoss;
  uint32_t greenMask;
  uint32_t bluePosition;
  uint32_t blueLoss;
  uint32_t blueMask;
};

// LoadSpriteSheets is the display objects' own (DisplayDevices, dxctrl/surfaces.h).

// out = the pixel value of palette[index] in surface's format. 0 done; 1 no surface; 2 pixel
// format unreadable; 3 4-bit surface; 4 channel layout unreadable.
uint32_t PaletteIndexToPixel(Surface* surface, uint32_t* out, uint32_t index,
                             const PaletteEntry* palette);

// 0 done; 1 no surface; 2 pixel format unreadable; 3 fewer than 16 bits per pixel.
uint32_t ReadChannelShifts(Surface* surface, ChannelLayout* layout);

}  // namespace sorumedo
