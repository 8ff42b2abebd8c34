// The DDF picture loader: header, optional palette, and a zlib stream inflated one row at a time
// into the locked surface.
#include "assets/ddf_loader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "assets/resources.h"
#include "platform/display/desktop.h"
#include "platform/display/system_palette.h"

namespace sorumedo {

namespace {

// Turns a picture, from memory or from an open file, into pixels on a surface. Both readers check
// the parts in order, apply a palette if there is one, and hand DecodeRows a callback that
// supplies compressed pieces, so the inflating code is shared. ReadPixelFormat must run before
// ApplyPalette, because its shifts shape colorLookup. That lookup stays in the object, so a later
// picture without a palette is drawn with the last one, and fits only a surface of the same pixel
// format. The file handle and shifts are members too, so one object handles one load at a time.
constexpr uint32_t kPaletteMax = 256;

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ReadU32(const uint8_t* p) {
  // Each byte is widened before its shift: a top byte of 0x80 or more, shifted by 24 as an int,
  // would reach the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct DdfHeader {
  uint32_t magic;
  uint16_t width;
  uint16_t height;
  uint16_t bitsPerPixel;
  uint16_t paletteCount;
};

// Needs at least 14 readable bytes. The fields at offsets 10 and 14 are not kept.
DdfHeader ParseHeader(const uint8_t* p) {
  return DdfHeader{ReadU32(p), ReadU16(p + 4), ReadU16(p + 6), ReadU16(p + 8), ReadU16(p + 12)};
}

// Where the next piece of compressed input comes from: fills *data/*size, size 0 at the end.
using InputSource = std::function<void(const uint8_t** data, size_t* size)>;

// Inflates the image stream row by row into surface. Returns a kDdf code.
uint32_t DecodeRows(Surface* surface, const DdfHeader& header, const uint32_t* lookup,
                    const InputSource& next) {
  std::vector<uint8_t> row;
  try {
    row.resize(std::max<size_t>(header.width, 1));
  } catch (const std::bad_alloc&) {
    return kDdfRowBufferFailed;
  }
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return kDdfInflateFailed;

  // From a successful Lock down to Unlock there is no early return, so the surface cannot stay
  // locked. The inflate state already exists here, which is why a failed lock has to end it.
  LockedRect locked{};
  if (surface == nullptr || surface->Lock(nullptr, &locked, DDLOCK_WAIT) != DD_OK) {
    inflateEnd(&stream);
    return kDdfOpenFailed;
  }
  // A picture larger than the surface is clipped at the right and bottom. Whole rows of
  // header.width are still inflated, so the stream stays in step with the rows.
  const uint32_t rowPixels = std::min<uint32_t>(header.width, locked.width);
  const uint32_t rows = std::min<uint32_t>(header.height, locked.height);
  const uint32_t bits = locked.format.bitCount;
  uint8_t* dest = locked.bits;

  uint32_t rowsDone = 0;
  // When this is false the loop is skipped and no pixel is written. A width of 0 must not enter:
  // avail_out would be 0 from the start and each pass would count as a finished row.
  const bool decodes = header.bitsPerPixel == 8 && header.width > 0 && rows > 0;
  if (decodes) {
    stream.next_out = row.data();
    stream.avail_out = header.width;
    int result = Z_OK;
    while (result == Z_OK && rowsDone < rows) {
      // Input is asked for only once the last piece is used up, so a source may reuse its buffer.
      // At the end it gives size 0, inflate can make no more progress, and its result ends the
      // loop.
      if (stream.avail_in == 0) {
        const uint8_t* data = nullptr;
        size_t size = 0;
        next(&data, &size);
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = static_cast<uInt>(size);
      }
      result = inflate(&stream, Z_NO_FLUSH);
      // A row may need several pieces of input. The test comes before the loop looks at result, so
      // a last row that arrives together with Z_STREAM_END is still written.
      if (stream.avail_out != 0) continue;
      switch (bits) {
        case 8:
          std::memcpy(dest, row.data(), rowPixels);
          break;
        case 16:
          for (uint32_t x = 0; x < rowPixels; ++x) {
            // Stored low byte first: 0xFC00 becomes 0x00, 0xFC.
            const uint32_t v = lookup[row[x]];
            dest[2 * x] = static_cast<uint8_t>(v);
            dest[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          }
          break;
        case 24:
          for (uint32_t x = 0; x < rowPixels; ++x) {
            const uint32_t v = lookup[row[x]];
            dest[3 * x] = static_cast<uint8_t>(v);
            dest[3 * x + 1] = static_cast<uint8_t>(v >> 8);
            dest[3 * x + 2] = static_cast<uint8_t>(v >> 16);
          }
          break;
        case 32:
          for (uint32_t x = 0; x < rowPixels; ++x) {
            const uint32_t v = lookup[row[x]];
            std::memcpy(dest + 4 * x, &v, 4);
          }
          break;
        default:
          break;  // no other depth is written
      }
      stream.next_out = row.data();
      stream.avail_out = header.width;
      ++rowsDone;
      // Moves on only if another row follows, so dest never steps beyond the last row.
      if (rowsDone < rows) dest += locked.pitch;
    }
  }

  // A stream that breaks off leaves the rows decoded so far in the surface, but it is a broken
  // picture and says so, rather than passing half a sheet off as loaded.
  uint32_t code = decodes && rowsDone < rows ? kDdfStreamBroken : kDdfOk;
  // Later failures replace earlier codes: a failed unlock hides a broken stream. Stopping before
  // the stream's end is no error to inflateEnd.
  if (surface->Unlock() != DD_OK) code = kDdfUnlockFailed;
  if (inflateEnd(&stream) != Z_OK) code = kDdfInflateFailed;
  return code;
}

// Counts the zero bits below the mask's lowest set bit: 0xF800 gives 11, 0x07E0 gives 5. Zero is
// answered first, since the search would never find a bit.
uint32_t ChannelPosition(uint32_t mask) {
  if (mask == 0) return 0;
  uint32_t position = 0;
  while (((mask >> position) & 1u) == 0) ++position;
  return position;
}

}  // namespace

ImageFile::ImageFile()
    : captureNumber(1),
      redRightShift(0),
      redLeftShift(0),
      greenRightShift(0),
      greenLeftShift(0),
      blueRightShift(0),
      blueLeftShift(0),
      redMask(0),
      greenMask(0),
      blueMask(0),
      surfaceBitCount(0),
      file(nullptr),
      resourceData(nullptr),
      colorLookup{},
      chunkSize(4096) {}

ImageFile::~ImageFile() { Close(); }

// Clearing the pointer makes a second call, or the destructor after it, harmless.
uint32_t ImageFile::Close() {
  if (file != nullptr) {
    std::fclose(file);
    file = nullptr;
  }
  return 0;
}

// Everything is zeroed first, so a failed query or a surface below 16 bits leaves no shifts from
// an earlier surface. The masks are kept moved down to bit 0, so 0xF800 becomes 0x1F.
void ImageFile::ReadPixelFormat(Surface* surface) {
  redRightShift = redLeftShift = greenRightShift = greenLeftShift = 0;
  blueRightShift = blueLeftShift = redMask = greenMask = blueMask = 0;
  surfaceBitCount = 0;
  PixelFormat format{};
  if (surface == nullptr || surface->GetPixelFormat(&format) != DD_OK) return;
  surfaceBitCount = format.bitCount;
  if (surfaceBitCount < 16) return;
  redLeftShift = ChannelPosition(format.redMask);
  greenLeftShift = ChannelPosition(format.greenMask);
  blueLeftShift = ChannelPosition(format.blueMask);
  redMask = format.redMask >> redLeftShift;
  greenMask = format.greenMask >> greenLeftShift;
  blueMask = format.blueMask >> blueLeftShift;
  // An eight-bit channel loses 3 bits to fit five, or 2 to fit six; a 16-bit mask other than 0x1F
  // counts as six. At 24 and 32 bits the right shifts stay 0.
  if (surfaceBitCount == 16) {
    redRightShift = redMask == 0x1F ? 3 : 2;
    greenRightShift = greenMask == 0x1F ? 3 : 2;
    blueRightShift = blueMask == 0x1F ? 3 : 2;
  }
}

void ImageFile::ApplyPalette(const uint8_t* rgb, uint32_t count, PaletteEntry* paletteOut) {
  // Colours beyond the picture's count are black; entries beyond 256 are not used.
  uint8_t colors[kPaletteMax][3] = {};
  const uint32_t used = std::min(count, kPaletteMax);
  if (rgb != nullptr && used > 0) std::memcpy(colors, rgb, static_cast<size_t>(used) * 3);
  // The screen's entries are copied whole, then the picture's colours replace only the range
  // between the static colours.
  if (paletteOut != nullptr) {
    std::memcpy(paletteOut, TheDesktop().palette().entries(), sizeof(PaletteEntry) * kPaletteMax);
    for (uint32_t i = kStaticColorsLow; i < kStaticColorsHigh; ++i)
      paletteOut[i] = PaletteEntry{colors[i][0], colors[i][1], colors[i][2], PC_RESERVED};
  }
  for (uint32_t i = 0; i < kPaletteMax; ++i) {
    // With a 5-6-5 surface, (255, 128, 0) gives 31 << 11 | 32 << 5 | 0, which is 0xFC00.
    colorLookup[i] = ((static_cast<uint32_t>(colors[i][0]) >> redRightShift) << redLeftShift) |
                     ((static_cast<uint32_t>(colors[i][1]) >> greenRightShift) << greenLeftShift) |
                     ((static_cast<uint32_t>(colors[i][2]) >> blueRightShift) << blueLeftShift);
  }
}

uint32_t ImageFile::LoadDdf(Surface* surface, ModuleHandle /*module*/, uint32_t id,
                            PaletteEntry* paletteOut) {
  // Every module is this program: its resources are the embedded ones.
  ResourceView view{};
  if (!FindResource(ResourceType::kDdf, id, &view) || view.data == nullptr) return kDdfOpenFailed;
  // Borrowed from the embedded table and set only while decoding, so nothing is freed.
  resourceData = view.data;
  const uint32_t code = ReadDdfResource(surface, view.data, view.size, paletteOut);
  resourceData = nullptr;
  return code;
}

uint32_t ImageFile::LoadDdf(Surface* surface, ModuleHandle module, const char* name,
                            PaletteEntry* paletteOut) {
  if (name == nullptr) return kDdfOpenFailed;
  if (module != nullptr) {
    const char* digits = name[0] == '#' ? name + 1 : name;
    // Rejects "", "#" and "12a". At most nine digits, 999999999, fits 32 bits, so stoul cannot
    // throw and the cast loses nothing.
    if (*digits == '\0' || std::strlen(digits) > 9 ||
        std::strspn(digits, "0123456789") != std::strlen(digits))
      return kDdfOpenFailed;
    return LoadDdf(surface, module, static_cast<uint32_t>(std::stoul(digits)), paletteOut);
  }
  // Without replace, a file already held makes this fail and stays open and untouched.
  const uint32_t opened = OpenForRead(name, false);
  if (opened != 0) return kDdfOpenFailed;
  // ReadDdfFile returns from many places without closing, so the file is closed here whatever the
  // code.
  const uint32_t code = ReadDdfFile(surface, paletteOut);
  Close();
  return code;
}

uint32_t ImageFile::OpenForRead(const char* path, bool replace) {
  if (file != nullptr) {
    if (!replace) return 1;
    Close();
  }
  file = std::fopen(path, "rb");
  return file == nullptr ? 1 : 0;
}

// Offset grows only after the bytes it passes are known to exist, so size - offset cannot wrap
// below zero. With 256 colours the image tag is expected at 16 + 4 + 768 = 788.
uint32_t ImageFile::ReadDdfResource(Surface* surface, const uint8_t* data, size_t size,
                                    PaletteEntry* paletteOut) {
  if (data == nullptr || size < kDdfHeaderSize) return kDdfBadFormat;
  const DdfHeader header = ParseHeader(data);
  if (header.magic != kDdfMagic) return kDdfBadFormat;
  size_t offset = kDdfHeaderSize;
  const uint8_t* palette = nullptr;
  if (size - offset >= 4 && ReadU32(data + offset) == kDdfPaletteTag) {
    const size_t paletteBytes = static_cast<size_t>(header.paletteCount) * 3;
    if (size - offset - 4 < paletteBytes) return kDdfBadFormat;  // cut short
    palette = data + offset + 4;
    offset += 4 + paletteBytes;
  }
  if (size - offset < 8 || ReadU32(data + offset) != kDdfImageTag) return kDdfBadFormat;
  // A stated length beyond the data is cut to what is there; if rows are then missing, DecodeRows
  // reports kDdfStreamBroken.
  const size_t length = std::min<size_t>(ReadU32(data + offset + 4), size - offset - 8);
  const uint8_t* stream = data + offset + 8;
  // Applied only after the image tag has passed, so a bad format leaves colorLookup and paletteOut
  // unchanged.
  if (palette != nullptr) {
    ReadPixelFormat(surface);
    ApplyPalette(palette, header.paletteCount, paletteOut);
  }
  size_t consumed = 0;
  const size_t chunk = std::max<uint32_t>(chunkSize, 1);
  return DecodeRows(surface, header, colorLookup, [&](const uint8_t** piece, size_t* pieceSize) {
    // A length of 10000 with 4096-byte chunks gives 4096, 4096, 1808, then 0, which marks the end.
    const size_t n = std::min(chunk, length - consumed);
    *piece = stream + consumed;
    *pieceSize = n;
    consumed += n;
  });
}

// Expects file to be open at the picture's start. ferror is tested before each short count, to
// tell a read error from a file that is cut short.
uint32_t ImageFile::ReadDdfFile(Surface* surface, PaletteEntry* paletteOut) {
  uint8_t head[kDdfHeaderSize] = {};
  const size_t got = std::fread(head, 1, sizeof(head), file);
  if (std::ferror(file)) return kDdfHeaderReadFailed;
  if (got < sizeof(head)) return kDdfBadFormat;
  const DdfHeader header = ParseHeader(head);
  if (header.magic != kDdfMagic) return kDdfBadFormat;

  // These four bytes are a peek: if they are not the palette tag, the file is moved back so that
  // the image header is read from its own start.
  uint8_t tag[4] = {};
  const size_t tagGot = std::fread(tag, 1, sizeof(tag), file);
  if (std::ferror(file)) return kDdfTagReadFailed;
  std::vector<uint8_t> palette;
  if (tagGot == 4 && ReadU32(tag) == kDdfPaletteTag) {
    palette.resize(static_cast<size_t>(header.paletteCount) * 3);
    const size_t paletteGot = std::fread(palette.data(), 1, palette.size(), file);
    if (std::ferror(file)) return kDdfPaletteReadFailed;
    if (paletteGot < palette.size()) return kDdfBadFormat;  // cut short
  } else if (tagGot > 0 && std::fseek(file, -static_cast<long>(tagGot), SEEK_CUR) != 0) {
    return kDdfTagReadFailed;
  }

  uint8_t image[8] = {};
  const size_t imageGot = std::fread(image, 1, sizeof(image), file);
  if (std::ferror(file)) return kDdfImageHeaderReadFailed;
  if (imageGot < sizeof(image) || ReadU32(image) != kDdfImageTag) return kDdfBadFormat;

  std::vector<uint8_t> input;
  try {
    // Allocated before the palette is applied, so running out of memory here leaves the lookup as
    // it was.
    input.resize(std::max<uint32_t>(chunkSize, 1));
  } catch (const std::bad_alloc&) {
    return kDdfInputBufferFailed;
  }
  // The tag is tested again because a palette of 0 colours leaves the vector empty; it still
  // applies, turning the whole lookup black.
  if (!palette.empty() || (tagGot == 4 && ReadU32(tag) == kDdfPaletteTag)) {
    ReadPixelFormat(surface);
    ApplyPalette(palette.data(), header.paletteCount, paletteOut);
  }
  // The image header's length is not used: pieces are read until the rows are done, the stream
  // ends or fread returns 0.
  return DecodeRows(surface, header, colorLookup, [&](const uint8_t** piece, size_t* pieceSize) {
    *piece = input.data();
    *pieceSize = std::fread(input.data(), 1, input.size(), file);
  });
}

}  // namespace sorumedo
