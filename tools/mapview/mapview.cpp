// mapview: shows the built-in maps outside the game.
//
//   mapview --text N               map N as 32 lines of 32 tile characters
//   mapview --png N FILE [--tile PX]       map N as a PNG, start positions marked and numbered
//   mapview --contact FILE [--tile PX]     all 15 maps side by side in one PNG
//
// The tiles are the game's own map chips (picture 111 in the game's palette), scaled to the
// tile size asked for; the start positions are numbered markers (their numbers are drawn once a
// tile is at least 16 pixels wide). --flat draws one plain colour per tile code instead.
#include <png.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "assets/ddf_loader.h"
#include "dxctrl/sprite_sheets.h"
#include "base/maps.h"
#include "platform/display/surface.h"

namespace sorumedo {
namespace {

constexpr int kExitUsage = 64;  // EX_USAGE, as every tool of the project
constexpr int kExitFailure = 1;
constexpr int kDefaultTile = 32;
constexpr int kDefaultContactTile = 8;
constexpr int kContactColumns = 5;

struct Rgb {
  uint8_t r, g, b;
};

class Image {
 public:
  Image(int width, int height, Rgb background)
      : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, background) {}
  int width() const { return width_; }
  int height() const { return height_; }
  void Set(int x, int y, Rgb colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_)
      pixels_[static_cast<size_t>(y) * width_ + x] = colour;
  }
  void Fill(int x0, int y0, int w, int h, Rgb colour) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) Set(x, y, colour);
    }
  }
  const Rgb* Row(int y) const { return &pixels_[static_cast<size_t>(y) * width_]; }

 private:
  int width_;
  int height_;
  std::vector<Rgb> pixels_;
};

Rgb Shade(Rgb c, int delta) {
  auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  return {clamp(c.r + delta), clamp(c.g + delta), clamp(c.b + delta)};
}

// The map chip sheet and the palette that colours it, loaded from the embedded pictures.
class MapChips {
 public:
  bool Load() {
    // Picture 110 carries the palette; 111 holds the 20 chips side by side, 32 x 32 each.
    SurfacePtr characters(Surface::Create(256, 480, kFormat8));
    chips_.reset(Surface::Create(640, 32, kFormat8));
    if (!characters || !chips_) return false;
    ImageFile image;
    if (image.LoadDdf(characters.get(), nullptr, kPictureCharacter, palette_) != kDdfOk) {
      return false;
    }
    return image.LoadDdf(chips_.get(), nullptr, kPictureMapChip, nullptr) == kDdfOk;
  }
  // Colour of pixel (u, v), 0..31 each, of the chip for `code`.
  Rgb At(uint32_t code, int u, int v) const {
    const PaletteEntry& e = palette_[chips_->GetPixel(static_cast<int32_t>(code) * 32 + u, v)];
    return Rgb{e.red, e.green, e.blue};
  }

 private:
  SurfacePtr chips_;
  PaletteEntry palette_[256] = {};
};

const MapChips* chips = nullptr;  // null: flat colours

// Draws tile `code` into the size x size square at (x0, y0): the chip scaled to size when the
// chips are loaded, otherwise a flat colour with a rim.
void DrawTile(Image& image, uint32_t code, int x0, int y0, int size) {
  if (chips != nullptr && code < static_cast<uint32_t>(kTileCodeCount)) {
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        image.Set(x0 + x, y0 + y, chips->At(code, x * 32 / size, y * 32 / size));
      }
    }
    return;
  }
  static constexpr Rgb kColours[kTileCodeCount] = {
      {112, 184, 80},   // 0 grass
      {24, 104, 40},    // 1 tree
      {72, 44, 32},     // 2 burnt tree
      {150, 104, 56},   // 3 stump
      {136, 136, 140},  // 4 boulder
      {156, 128, 96},   // 5 rocky ground
      {128, 196, 232},  // 6 shallow water
      {72, 148, 56},    // 7 thicket
      {200, 64, 48},    // 8 hut
      {96, 40, 36},     // 9 burnt hut
      {210, 176, 112},  // 10 path, north-south
      {210, 176, 112},  // 11 path, west-east
      {196, 160, 100},  // 12 dirt ground
      {168, 112, 56},   // 13 bridge, west-east
      {168, 112, 56},   // 14 bridge, north-south
      {24, 56, 168},    // 15 deep water
      {64, 112, 204},   // 16 rippled water
      {208, 232, 248},  // 17 cracked ice
      {196, 92, 72},    // 18 brick paving
      {80, 80, 92},     // 19 stone block
  };
  const Rgb colour =
      code < static_cast<uint32_t>(kTileCodeCount) ? kColours[code] : Rgb{255, 0, 255};
  image.Fill(x0, y0, size, size, colour);
  if (size < 8) return;
  // A darker rim shows the tile grid; paths and bridges show which way they run.
  const Rgb rim = Shade(colour, -24);
  image.Fill(x0, y0, size, 1, rim);
  image.Fill(x0, y0, 1, size, rim);
  const Rgb mark = Shade(colour, -48);
  const int q = size / 4;
  if (code == kTilePathNorthSouth || code == kTileBridgeNorthSouth) {
    image.Fill(x0 + q, y0, 1, size, mark);
    image.Fill(x0 + size - q, y0, 1, size, mark);
  } else if (code == kTilePathWestEast || code == kTileBridgeWestEast) {
    image.Fill(x0, y0 + q, size, 1, mark);
    image.Fill(x0, y0 + size - q, size, 1, mark);
  } else if (code == kTileCrackedIce) {
    for (int i = 0; i < size - 2 * q; ++i)
      image.Set(x0 + q + i, y0 + q + i / 2, Rgb{140, 170, 200});
  }
}

// 3 x 5 digit pictures, one row of three bits per line, top line first.
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Marks start position `number` in the tile square at (x0, y0): a white box with a black
// border, and the digit when the tile is large enough to read it.
void DrawStart(Image& image, int number, int x0, int y0, int size) {
  const int inset = size / 8;
  const int box = size - 2 * inset;
  image.Fill(x0 + inset, y0 + inset, box, box, Rgb{0, 0, 0});
  const int border = size >= 16 ? 2 : 1;
  const Rgb inside = number == 0 ? Rgb{255, 230, 60} : Rgb{255, 255, 255};
  image.Fill(x0 + inset + border, y0 + inset + border, box - 2 * border, box - 2 * border, inside);
  if (size < 16) return;
  const int scale = (box - 2 * border) / 7 > 0 ? (box - 2 * border) / 7 : 1;
  const int dx = x0 + (size - 3 * scale) / 2;
  const int dy = y0 + (size - 5 * scale) / 2;
  for (int line = 0; line < 5; ++line) {
    for (int bit = 0; bit < 3; ++bit) {
      if (kDigits[number % 10][line] & (4 >> bit)) {
        image.Fill(dx + bit * scale, dy + line * scale, scale, scale, Rgb{0, 0, 0});
      }
    }
  }
}

void DrawMap(Image& image, int map, int x0, int y0, int tile) {
  const MapTiles& tiles = MapTilesOf(map);
  for (int row = 0; row < kMapRows; ++row) {
    for (int column = 0; column < kMapColumns; ++column) {
      DrawTile(image, tiles[row * kMapColumns + column], x0 + column * tile, y0 + row * tile, tile);
    }
  }
  // Later positions are drawn first so that position 0 stays visible where two coincide.
  const StartPositionRecord& starts = StartPositionsOf(map);
  for (int k = kStartPositionCount - 1; k >= 0; --k) {
    DrawStart(image, k, x0 + starts[k].column * tile, y0 + starts[k].row * tile, tile);
  }
}

// Writes the picture through an initialised libpng writer. libpng reports errors by a
// long jump back here, so nothing in this function changes after setjmp.
bool WriteRows(png_structp png, png_infop info, FILE* file, const Image& image) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width(), image.height(), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height(); ++y) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(image.Row(y)));
  }
  png_write_end(png, nullptr);
  return true;
}

bool WritePng(const Image& image, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "mapview: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr && WriteRows(png, info, file, image);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(file) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "mapview: failed to write the PNG file %s\n", path.c_str());
    std::remove(path.c_str());
  }
  return ok;
}

void PrintUsage(FILE* out) {
  std::fprintf(
      out,
      "usage: mapview --text N\n"
      "       mapview --png N FILE [--tile PX]\n"
      "       mapview --contact FILE [--tile PX]\n"
      "       mapview --help\n"
      "\n"
      "Shows the built-in maps 0 to 14.\n"
      "  --text N      print map N as 32 lines of 32 tile characters\n"
      "  --png N FILE  draw map N into the PNG file FILE, start positions numbered\n"
      "  --contact FILE  draw all maps, five to a row, into the PNG file FILE\n"
      "  --tile PX     pixels per tile, 2 to 64 (default %d, %d for --contact)\n"
      "  --flat        one plain colour per tile code instead of the game's map chips\n"
      "\n"
      "Tile characters: . grass  T tree  t burnt tree  O stump  B boulder  R rocky ground\n"
      "  w shallow water  * thicket  H hut  h burnt hut  | path (north-south)\n"
      "  - path (west-east)  : dirt  = bridge (west-east)  # bridge (north-south)\n"
      "  W deep water  ~ rippled water  %% cracked ice  + brick paving  X stone block\n",
      kDefaultTile, kDefaultContactTile);
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "mapview: %s\n(try mapview --help)\n", message.c_str());
  return kExitUsage;
}

// Parses a whole decimal number within [low, high].
bool ParseNumber(std::string_view text, int low, int high, int* out) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) return false;
  *out = value;
  return true;
}

int Run(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("no command given");
  const std::string_view command = args[0];
  if (command == "--help" || command == "-h") {
    if (args.size() != 1) return UsageError("--help takes no arguments");
    PrintUsage(stdout);
    return 0;
  }

  // Split off an optional trailing --tile PX.
  int tile = command == "--contact" ? kDefaultContactTile : kDefaultTile;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--tile") continue;
    if (command == "--text") return UsageError("--tile does not apply to --text");
    if (i + 1 >= args.size() || !ParseNumber(args[i + 1], 2, 64, &tile)) {
      return UsageError("--tile needs a whole number of pixels from 2 to 64");
    }
    args.erase(args.begin() + i, args.begin() + i + 2);
    break;
  }

  // An optional --flat anywhere after the command: plain colours instead of the map chips.
  bool flat = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--flat") continue;
    if (command == "--text") return UsageError("--flat does not apply to --text");
    flat = true;
    args.erase(args.begin() + i);
    break;
  }
  MapChips loaded;
  if (command != "--text" && !flat) {
    if (!loaded.Load()) {
      std::fprintf(stderr, "mapview: the embedded map chip pictures could not be loaded\n");
      return kExitFailure;
    }
    chips = &loaded;
  }

  auto map_number = [](std::string_view text, int* map) {
    return ParseNumber(text, 0, kMapCount - 1, map);
  };
  int map = 0;
  if (command == "--text") {
    if (args.size() != 2) return UsageError("--text takes one map number");
    if (!map_number(args[1], &map)) return UsageError("the map number must be 0 to 14");
    const MapTiles& tiles = MapTilesOf(map);
    std::string text;
    for (int row = 0; row < kMapRows; ++row) {
      for (int column = 0; column < kMapColumns; ++column) {
        text += TileCharFromCode(tiles[row * kMapColumns + column]);
      }
      text += '\n';
    }
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
  }
  if (command == "--png") {
    if (args.size() != 3) return UsageError("--png takes a map number and a file name");
    if (!map_number(args[1], &map)) return UsageError("the map number must be 0 to 14");
    Image image(kMapColumns * tile, kMapRows * tile, Rgb{0, 0, 0});
    DrawMap(image, map, 0, 0, tile);
    return WritePng(image, std::string(args[2])) ? 0 : kExitFailure;
  }
  if (command == "--contact") {
    if (args.size() != 2) return UsageError("--contact takes a file name");
    const int gap = tile;
    const int side = kMapColumns * tile;
    const int rows = (kMapCount + kContactColumns - 1) / kContactColumns;
    Image image(kContactColumns * (side + gap) + gap, rows * (side + gap) + gap,
                Rgb{255, 255, 255});
    for (int m = 0; m < kMapCount; ++m) {
      DrawMap(image, m, gap + (m % kContactColumns) * (side + gap),
              gap + (m / kContactColumns) * (side + gap), tile);
    }
    return WritePng(image, std::string(args[1])) ? 0 : kExitFailure;
  }
  return UsageError("unknown command " + std::string(command));
}

}  // namespace
}  // namespace sorumedo

int main(int argc, char** argv) { return sorumedo::Run(argc, argv); }
