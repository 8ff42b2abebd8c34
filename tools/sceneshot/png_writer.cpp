/*
 * Writes 8-bit palette pixels to a PNG file through libpng, row by row, and returns an empty
 * string on success or a message on failure.
 */
#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace sceneshot {

// The palette must hold 256 entries, since all are copied whether used or not.
std::string WriteIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                            int pitch, const Rgb* palette) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return "cannot open " + path + ": " + std::strerror(errno);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    return "out of memory";
  }
  // libpng reports errors by jumping back here. The file and both structs are set up before this
  // point and not reassigned after it, so the cleanup can use them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return "libpng failed writing " + path;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    // Rows start pitch bytes apart, which may exceed width.
    png_write_row(png, const_cast<png_bytep>(pixels + static_cast<ptrdiff_t>(y) * pitch));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered data, so a write error may first appear here.
  if (std::fclose(file) != 0) return "cannot finish " + path + ": " + std::strerror(errno);
  return {};
}

}  // namespace sceneshot
