// ImageFile: loads DDF pictures (8-bit palette-indexed pixels in a zlib stream, optionally with a
// 256-colour palette) straight into a surface, converting to deeper surfaces through a colour
// lookup built from the last palette it read; and writes screen captures (bmp_capture.cpp).
//
// DDF layout, little-endian: "DDFH", u16 width, u16 height, u16 bits per pixel (8), u16 (1),
// u16 palette count, u16 (8); optionally "PALT" and count × (red, green, blue); then "IMGD",
// u32 compressed length and a zlib stream of height rows of width indices; then "DEOF".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/types.h"
#include "platform/display/surface.h"

namespace sorumedo {

// LoadDdf results.
enum : uint32_t {
  kDdfOk = 0,
  kDdfOpenFailed = 1,  // file, resource or surface lock
  kDdfUnlockFailed = 4,
  kDdfInputBufferFailed = 5,
  kDdfRowBufferFailed = 6,
  kDdfHeaderReadFailed = 10,
  kDdfTagReadFailed = 11,
  kDdfPaletteReadFailed = 12,
  kDdfInflateFailed = 15,
  kDdfStreamBroken = 16,  // the pixel stream ended or broke before the picture's last row
  kDdfBadFormat = 20,  // wrong magic or image tag, or a part cut short
  kDdfImageHeaderReadFailed = 22,
};

constexpr uint32_t kDdfMagic = 0x48464444;       // "DDFH"
constexpr uint32_t kDdfPaletteTag = 0x544C4150;  // "PALT"
constexpr uint32_t kDdfImageTag = 0x44474D49;    // "IMGD"
constexpr uint32_t kDdfTrailer = 0x464F4544;     // "DEOF"
constexpr size_t kDdfHeaderSize = 16;

class ImageFile {
 public:
  ImageFile();
  ~ImageFile();
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Fills surface with the embedded picture `id` (module names the program, whose resources are
  // always the embedded ones). paletteOut (256 entries, or null) receives the picture's palette
  // in entries 10..245 over the screen's system palette. Returns one of the kDdf codes.
  uint32_t LoadDdf(Surface* surface, ModuleHandle module, uint32_t id, PaletteEntry* paletteOut);
  // With module set, name is a resource number ("110" or "#110"); without, a file path.
  uint32_t LoadDdf(Surface* surface, ModuleHandle module, const char* name,
                   PaletteEntry* paletteOut);
  // Decodes a DDF held in memory (never reads outside data .. data + size).
  uint32_t ReadDdfResource(Surface* surface, const uint8_t* data, size_t size,
                           PaletteEntry* paletteOut);

  // Closes the file held (a capture being written, or a picture being read). Returns 0.
  uint32_t Close();

  // Writes surface (8 bits per pixel) with palette (256 entries) to the next free
  // <prefix><n>.bmp of the current directory, n from captureNumber up. 0 written; 1 no file
  // could be made (or no palette given); 5 the surface could not be locked; 6 it could not be
  // unlocked (the file is complete); 10 the surface is not 8 bits per pixel.
  uint32_t SaveBmp(Surface* surface, const char* prefix, const PaletteEntry* palette);

  // The name the last capture went to ("" before one was made).
  const std::string& capturePath() const { return capturePath_; }

  uint32_t captureNumber;
  uint32_t redRightShift;
  uint32_t redLeftShift;
  uint32_t greenRightShift;
  uint32_t greenLeftShift;
  uint32_t blueRightShift;
  uint32_t blueLeftShift;
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
  uint32_t surfaceBitCount;
  std::FILE* file;
  const uint8_t* resourceData;
  uint32_t colorLookup[256];
  uint32_t chunkSize;

 private:
  uint32_t OpenForRead(const char* path, bool replace);
  uint32_t ReadDdfFile(Surface* surface, PaletteEntry* paletteOut);
  void ReadPixelFormat(Surface* surface);
  void ApplyPalette(const uint8_t* rgb, uint32_t count, PaletteEntry* paletteOut);
  uint32_t CreateNumberedFile(const char* prefix, bool replace);
  uint32_t WriteBmp(Surface* surface, const PaletteEntry* palette);

  std::string capturePath_;
};

}  // namespace sorumedo
