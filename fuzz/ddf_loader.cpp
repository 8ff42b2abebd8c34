// Fuzzes the DDF picture loader from memory into 8-bit and 32-bit surfaces, with the palette
// handed out, and the same bytes through a file.
#include "assets/ddf_loader.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/display/surface.h"

using namespace sorumedo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Surface* eight = Surface::Create(61, 37, kFormat8);
  static Surface* deep = Surface::Create(61, 37, kFormat32);
  static Surface* wide = Surface::Create(3, 200, kFormat565);
  PaletteEntry palette[256];
  ImageFile image;
  image.chunkSize = 64;
  image.ReadDdfResource(eight, data, size, palette);
  image.ReadDdfResource(deep, data, size, nullptr);
  image.ReadDdfResource(wide, data, size, palette);

  // The file reader takes the other path through the same format.
  static char path[] = "/tmp/fuzz-ddf-XXXXXX";
  static int fd = mkstemp(path);
  if (fd >= 0 && ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size))
    image.LoadDdf(deep, nullptr, path, palette);
  return 0;
}
