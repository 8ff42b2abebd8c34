// What a battle picture costs on its way to the window, against the floor: the picture drawn and
// presented into a real window (our own shared image on X), beside the floor's picture in the
// same harness (bench/x_floor.h: every row copied into a shared image and put, nothing else);
// the palette conversion of one 8-bit picture into 32-bit pixels, at 1x and widened or doubled
// for a 2x window, against copies of the bytes each writes.
//
// Goals: draw + present within 1.2 times the floor's picture at the same scale
// (BM_DrawAndPresent ÷ BM_FloorPicture); the conversion with the processor's best kernel within
// 1.1 times the 32-bit screen copy (BM_Convert8To32 ÷ BM_Copy32); every kernel's widening within
// 2 times the copy of the bytes it writes (BM_Convert8To32WidenedKernel/K/0, stored, ÷
// BM_Copy32Widened; BM_Convert8To32WidenedKernel/K/1, the streamed form the game's image on X
// gets, ÷ BM_Stream32Widened, the same bytes copied with streaming stores).
// The conversion's label names the kernel it used; BM_Convert8To32Kernel runs each kernel the
// processor has (0: the plain 256-entry lookup, eight pixels per source word),
// BM_Convert8To32Doubled the conversion at twice the size (into a 1280 x 960 window) and
// BM_Convert8To32Widened at twice the width only (1280 x 480). BM_BattlePicture is the drawing
// alone, against BM_Copy8.
//
// BM_DrawAndPresent and BM_FloorPicture need an X server ($DISPLAY; scripts/xvfb.sh starts one)
// and say so when there is none.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/state.h"
#include "dxctrl/devices.h"
#include "dxctrl/palette.h"
#include "dxctrl/setup.h"
#include "dxctrl/surfaces.h"
#include "platform/display/fast_copy.h"
#include "platform/display/surface.h"
#include "platform/system/presenter.h"
#include "platform/system/window.h"
#include "platform/system/window_system.h"
#include "render/display_frame.h"
#include "render/map_renderer.h"
#include "render/sprite_renderer.h"
#include "render/text_renderer.h"

// Xlib's macros with it, after everything else.
#include "x_floor.h"

namespace sorumedo {
namespace {

constexpr size_t kPixels = 640 * 480;

// A page-aligned buffer. Screen copies go between separately allocated pictures; two vectors
// allocated one after the other may lie 16 bytes past a multiple of 4096 apart, and then every
// load aliases a recent store and the copy runs many times slower than memory allows.
template <typename T>
struct PageBuffer {
  explicit PageBuffer(size_t count, T fill)
      : data(static_cast<T*>(std::aligned_alloc(4096, (count * sizeof(T) + 4095) / 4096 * 4096))) {
    for (size_t i = 0; i < count; ++i) data[i] = fill;
  }
  ~PageBuffer() { std::free(data); }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  T* data;
};

// The game's display as SetupDisplay opens it in full screen (the real pictures), the font and
// a battle in full swing: slot 0 with the view at an odd corner on both axes, seven others around
// it, eight shots in flight, a chat line and the gauge.
class BattleWorld {
 public:
  BattleWorld() {
    AppSettingsRecord& AppSettings = settings_;
    AppSettings.ScreenMode = kScreenModeFull;
    AppSettings.inactive = 0;
    if (TheDevices().display.SetupDisplay(&AppSettings) == 0) {
      std::fprintf(stderr, "bench: cannot set up the display (see the error log)\n");
      std::exit(1);
    }
    if (MakeGameFont(&AppSettings) == 0) std::fprintf(stderr, "bench: no Mincho font\n");

    GameLock()->battle.AllocateMapGrid();
    for (int i = 0; i < kMapCells; ++i)
      GameLock()->battle.MapGrid[i] = static_cast<uint32_t>((i * 7 + i / 32) % 20);
    std::memset(GameLock()->PlayerTable, 0, sizeof(GameLock()->PlayerTable));
    std::memset(GameLock()->BombTable, 0, sizeof(GameLock()->BombTable));
    // Slot 0 at (531, 401): the view corner (211, 177), 3 and 17 pixels into its tiles.
    const int32_t x0 = 531, y0 = 401;
    for (int slot = 0; slot < kSlotCount; ++slot) {
      PlayerRecord& p = GameLock()->PlayerTable[slot];
      p = PlayerRecord{kStateAlive,
                       slot,
                       x0 + 70 * slot - 250,
                       y0 + 45 * (slot % 4) - 120,
                       0,
                       0,
                       100,
                       73,
                       slot % 4,
                       0,
                       0};
      // Slot 7 stands half off the left edge so that a clipped sprite is in the picture.
      if (slot == 7) p.x = x0 - 320 - 13;
      p.screenX = p.x - (x0 - 320);
      p.screenY = p.y - (y0 - 224);
      BombRecord& b = GameLock()->BombTable[slot];
      b = BombRecord{slot == 3 ? 6 : kStateAlive,
                     p.x + 40,
                     p.y + 10,
                     p.screenX + 40,
                     p.screenY + 10,
                     slot,
                     (slot + 1) % 4,
                     4};
    }
    GameLock()->chatLine = chat_;
    std::snprintf(chat_, sizeof(chat_), "%s", "Player 3 : Clean HIT!");
    GameLock()->chatLineTimer = 100;
  }

  ~BattleWorld() {
    GameLock()->chatLine = nullptr;
    GameLock()->battle.FreeMapGrid();
    TheDevices().display.ShutdownDisplay();
  }

  static void Draw() {
    const PlayerRecord& local = GameLock()->PlayerTable[0];
    DrawMap(TheDevices().display, GameLock()->battle.MapGrid, local.x - 320, local.y - 224);
    DrawShots(TheDevices().display, *GameLock());
    DrawCharacters(TheDevices().display, GameLock()->PlayerTable);
    DrawLifeGage(TheDevices().display, *GameLock());
    DrawChatLine(TheDevices().display, *GameLock());
    DrawObserverPanel(TheDevices().display, *GameLock());
  }

 private:
  // The display keeps the settings record it was set up with: it lives as long as the world.
  AppSettingsRecord settings_;
  char chat_[kChatLineSize] = {};
};

// The battle picture, with the chat line or without it.
void RunBattlePicture(benchmark::State& state, bool withText) {
  BattleWorld world;
  if (!withText) GameLock()->chatLineTimer = 0;
  for (auto _ : state) {
    BattleWorld::Draw();
    benchmark::DoNotOptimize(TheDevices().display.BackSurface->Row(0));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels);
}

void BM_BattlePicture(benchmark::State& state) { RunBattlePicture(state, true); }
BENCHMARK(BM_BattlePicture);

void BM_BattlePictureWithoutText(benchmark::State& state) { RunBattlePicture(state, false); }
BENCHMARK(BM_BattlePictureWithoutText);

// One 8-bit picture into 32-bit pixels through a table of every pixel pair (65536 entries of two
// 32-bit pixels, 512 KiB), one lookup per two pixels, row by row (the source may have a pitch
// wider than its width); the table would be rebuilt whenever the palette changes.
void ConvertPicturePairs(const uint8_t* source, int32_t sourcePitch,
                         const uint64_t* __restrict pairs, uint32_t* __restrict destination) {
  for (int32_t y = 0; y < 480; ++y) {
    const uint8_t* in = source + static_cast<ptrdiff_t>(y) * sourcePitch;
    uint32_t* out = destination + static_cast<ptrdiff_t>(y) * 640;
    for (int32_t x = 0; x < 640; x += 8) {
      uint64_t word;
      std::memcpy(&word, in + x, 8);
      const uint64_t four[4] = {pairs[word & 0xFFFF], pairs[(word >> 16) & 0xFFFF],
                                pairs[(word >> 32) & 0xFFFF], pairs[word >> 48]};
      std::memcpy(out + x, four, sizeof(four));
    }
  }
}

// The game palette as 32-bit XRGB pixels.
void BuildLookup(uint32_t* lookup) {
  for (int i = 0; i < 256; ++i) {
    lookup[i] = 0xFF000000u | (uint32_t{TheDevices().display.GamePalette[i].red} << 16) |
                (uint32_t{TheDevices().display.GamePalette[i].green} << 8) |
                TheDevices().display.GamePalette[i].blue;
  }
}

// The presentation's own conversion, of the battle picture itself, so that the colours are
// those a real picture holds.
void BM_Convert8To32(benchmark::State& state) {
  BattleWorld world;
  BattleWorld::Draw();
  PageBuffer<uint32_t> destination(kPixels, 0);
  Desktop desktop;
  Presenter presenter(desktop);
  for (auto _ : state) {
    presenter.ConvertPicture(TheDevices().display.BackSurface, TheDevices().display.GamePalette,
                             destination.data, 640);
    benchmark::DoNotOptimize(destination.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels * 4);
  state.SetLabel(ChosenConvertKernel().name);
}
BENCHMARK(BM_Convert8To32);

// Each kernel the processor runs (the argument counts from the plain one).
void BM_Convert8To32Kernel(benchmark::State& state) {
  const ConvertKernel* kernels = nullptr;
  const int count = ConvertKernels(&kernels);
  if (state.range(0) >= count) {
    state.SkipWithError("this processor has no such kernel");
    return;
  }
  const ConvertKernel& kernel = kernels[state.range(0)];
  BattleWorld world;
  BattleWorld::Draw();
  uint32_t lookup[256];
  BuildLookup(lookup);
  PageBuffer<uint32_t> destination(kPixels, 0);
  for (auto _ : state) {
    kernel.single(lookup, TheDevices().display.BackSurface->Row(0),
                  TheDevices().display.BackSurface->pitch(), destination.data, 640, 640, 480);
    benchmark::DoNotOptimize(destination.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels * 4);
  state.SetLabel(kernel.name);
}
BENCHMARK(BM_Convert8To32Kernel)->DenseRange(0, 3);

// The battle picture converted at twice its width by `convert`, into `rowsPerRow` output rows
// per picture row.
void RunScaledConversion(benchmark::State& state, ConvertRows8To32Fn convert, int rowsPerRow) {
  BattleWorld world;
  BattleWorld::Draw();
  uint32_t lookup[256];
  BuildLookup(lookup);
  PageBuffer<uint32_t> destination(kPixels * 2 * rowsPerRow, 0);
  for (auto _ : state) {
    convert(lookup, TheDevices().display.BackSurface->Row(0),
            TheDevices().display.BackSurface->pitch(), destination.data, 1280, 640, 480);
    benchmark::DoNotOptimize(destination.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels * 8 * rowsPerRow);
  state.SetLabel(ChosenConvertKernel().name);
}

// Twice the size, as a 2x window shows it: each pixel into 2 x 2.
void BM_Convert8To32Doubled(benchmark::State& state) {
  RunScaledConversion(state, &ConvertRows8To32Doubled, 2);
}
BENCHMARK(BM_Convert8To32Doubled);

// Twice as wide only, as our own shared image on X holds a 2x window's picture (the server
// repeats the rows): each pixel into 2 x 1.
void BM_Convert8To32Widened(benchmark::State& state) {
  RunScaledConversion(state, &ConvertRows8To32Widened, 1);
}
BENCHMARK(BM_Convert8To32Widened);

// Each kernel's widening (the first argument counts from the plain kernel), stored (second
// argument 0) or in the streamed form the game's own image on X gets (1), into page-aligned rows.
void BM_Convert8To32WidenedKernel(benchmark::State& state) {
  const ConvertKernel* kernels = nullptr;
  const int count = ConvertKernels(&kernels);
  if (state.range(0) >= count) {
    state.SkipWithError("this processor has no such kernel");
    return;
  }
  const ConvertKernel& kernel = kernels[state.range(0)];
  const bool streamed = state.range(1) != 0;
  BattleWorld world;
  BattleWorld::Draw();
  uint32_t lookup[256];
  BuildLookup(lookup);
  PageBuffer<uint32_t> destination(kPixels * 2, 0);
  const ConvertRows8To32Fn convert = streamed ? kernel.widenedStreamed : kernel.widened;
  for (auto _ : state) {
    convert(lookup, TheDevices().display.BackSurface->Row(0),
            TheDevices().display.BackSurface->pitch(), destination.data, 1280, 640, 480);
    benchmark::DoNotOptimize(destination.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels * 8);
  state.SetLabel(std::string(kernel.name) + (streamed ? ", streamed" : ", stored"));
}
BENCHMARK(BM_Convert8To32WidenedKernel)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

// The presentation's conversion at 1x in the streamed form the game's image on X gets, beside
// BM_Stream32.
void BM_Convert8To32Streamed(benchmark::State& state) {
  BattleWorld world;
  BattleWorld::Draw();
  uint32_t lookup[256];
  BuildLookup(lookup);
  PageBuffer<uint32_t> destination(kPixels, 0);
  for (auto _ : state) {
    ConvertRows8To32Streamed(lookup, TheDevices().display.BackSurface->Row(0),
                             TheDevices().display.BackSurface->pitch(), destination.data, 640,
                             640, 480);
    benchmark::DoNotOptimize(destination.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels * 4);
  state.SetLabel(ChosenConvertKernel().name);
}
BENCHMARK(BM_Convert8To32Streamed);

// For comparison (the plain 256-entry lookup is BM_Convert8To32Kernel/0).
void BM_Convert8To32Pairs(benchmark::State& state) {
  BattleWorld world;
  BattleWorld::Draw();
  uint32_t lookup[256];
  BuildLookup(lookup);
  PageBuffer<uint64_t> pairs(65536, 0);
  for (uint32_t i = 0; i < 65536; ++i) {
    pairs.data[i] = lookup[i & 255] | (uint64_t{lookup[i >> 8]} << 32);
  }
  PageBuffer<uint32_t> destination(kPixels, 0);
  for (auto _ : state) {
    ConvertPicturePairs(TheDevices().display.BackSurface->Row(0),
                        TheDevices().display.BackSurface->pitch(), pairs.data, destination.data);
    benchmark::DoNotOptimize(destination.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels * 4);
}
BENCHMARK(BM_Convert8To32Pairs);

void BM_Copy8(benchmark::State& state) {
  PageBuffer<uint8_t> source(kPixels, 7), destination(kPixels, 0);
  for (auto _ : state) {
    std::memcpy(destination.data, source.data, kPixels);
    benchmark::DoNotOptimize(destination.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels);
}
BENCHMARK(BM_Copy8);

// memcpy of `pixels` 32-bit pixels: the picture at 1x (BM_Copy32), widened to 1280 x 480 as our
// own shared image holds it at 2x (BM_Copy32Widened, the bytes BM_Convert8To32Widened writes)
// and doubled to 1280 x 960 (BM_Copy32Doubled).
void RunCopy32(benchmark::State& state, size_t pixels) {
  PageBuffer<uint32_t> source(pixels, 7), destination(pixels, 0);
  for (auto _ : state) {
    std::memcpy(destination.data, source.data, pixels * 4);
    benchmark::DoNotOptimize(destination.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixels * 4));
}

void BM_Copy32(benchmark::State& state) { RunCopy32(state, kPixels); }
BENCHMARK(BM_Copy32);

void BM_Copy32Widened(benchmark::State& state) { RunCopy32(state, kPixels * 2); }
BENCHMARK(BM_Copy32Widened);

void BM_Copy32Doubled(benchmark::State& state) { RunCopy32(state, kPixels * 4); }
BENCHMARK(BM_Copy32Doubled);

// `pixels` 32-bit pixels copied with stores that go past the caches, as the floor copies them
// (and as the streamed conversions write rows that start on 32 bytes): the picture at 1x
// (BM_Stream32) and widened (BM_Stream32Widened).
void RunStream32(benchmark::State& state, size_t pixels) {
  if (!floor_client::CanStream()) {
    state.SkipWithError("the streamed copy needs AVX2");
    return;
  }
  PageBuffer<uint32_t> source(pixels, 7), destination(pixels, 0);
  for (auto _ : state) {
    floor_client::StreamRow(destination.data, source.data, pixels);
    floor_client::EndStreaming();
    benchmark::DoNotOptimize(destination.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pixels * 4));
}

void BM_Stream32(benchmark::State& state) { RunStream32(state, kPixels); }
BENCHMARK(BM_Stream32);

void BM_Stream32Widened(benchmark::State& state) { RunStream32(state, kPixels * 2); }
BENCHMARK(BM_Stream32Widened);

// The battle picture drawn and presented into a window of the game's own at `scale` under X, the
// view one pixel further each picture so that every row changes (as in a battle that scrolls),
// the window's events read each picture as the loop does: processor time of draw + present per
// picture. Beside it BM_FloorPicture, the floor's picture at the same scale in a window of its
// own on the same server.
void BM_DrawAndPresent(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X server: set DISPLAY (scripts/xvfb.sh starts one)");
    return;
  }
  const int32_t scale = static_cast<int32_t>(state.range(0));
  SetInitialWindowScale(scale);
  WindowCreateInfo info;
  info.procedure = [](WindowHandle w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return DefWindowProc(w, message, wParam, lParam);
  };
  WindowHandle window = CreateGameWindow(info);
  if (window == nullptr) {
    state.SkipWithError("cannot open a window on the X server");
    return;
  }
  WindowFrame frame;
  frame.Attach(window);
  frame.SetMode(640, 480, 0);
  ShowWindow(window, 1);
  auto pump = [] {
    Message m;
    while (PeekMessage(&m, true)) DispatchMessage(m);
  };
  pump();
  {
    BattleWorld world;
    PlayerRecord& local = GameLock()->PlayerTable[0];
    const int32_t x0 = local.x;
    const PresenterStats before = TheWindowSystem().presenter.stats();
    int32_t step = 0;
    for (auto _ : state) {
      // Back and forth over 64 pixels.
      local.x = x0 + (step < 64 ? step : 128 - step);
      step = (step + 1) % 128;
      BattleWorld::Draw();
      PresentFrame(TheDevices().display);
      pump();
    }
    const PresenterStats after = TheWindowSystem().presenter.stats();
    const double pictures = static_cast<double>(after.pictures - before.pictures);
    if (pictures > 0) {
      state.counters["rows"] =
          static_cast<double>(after.rowsConverted - before.rowsConverted) / pictures;
      state.counters["shared"] =
          static_cast<double>(after.sharedImagePictures - before.sharedImagePictures) / pictures;
    }
    local.x = x0;
  }
  DestroyWindow(window);
  SetInitialWindowScale(1);
  pump();
}
BENCHMARK(BM_DrawAndPresent)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_FloorPicture(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X server: set DISPLAY (scripts/xvfb.sh starts one)");
    return;
  }
  floor_client::FloorWindow floor;
  std::string problem;
  if (!floor.Open(static_cast<int>(state.range(0)), 0, 0, false, &problem)) {
    state.SkipWithError(problem.c_str());
    return;
  }
  for (auto _ : state) {
    floor.Pump();
    floor.ShowPicture();
  }
  state.SetLabel(floor.streamed() ? "streamed copy" : "memcpy");
}
BENCHMARK(BM_FloorPicture)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sorumedo
