// The screen's palette model.
#include "platform/display/system_palette.h"

namespace sorumedo {

namespace {

constexpr PaletteEntry kStaticLow[kStaticColorsLow] = {
    {0, 0, 0, 0},     {128, 0, 0, 0},   {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
};
constexpr PaletteEntry kStaticHigh[256 - kStaticColorsHigh] = {
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},
    {0, 255, 0, 0},     {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},
    {0, 255, 255, 0},   {255, 255, 255, 0},
};

std::array<PaletteEntry, 256> Initial() {
  std::array<PaletteEntry, 256> p{};
  for (uint32_t i = 0; i < kStaticColorsLow; ++i) p[i] = kStaticLow[i];
  // The high table starts at its own index 0, so screen entry 246 takes kStaticHigh[0] and 255
  // takes kStaticHigh[9]; the entries between the two tables stay zeroed.
  for (uint32_t i = kStaticColorsHigh; i < 256; ++i) p[i] = kStaticHigh[i - kStaticColorsHigh];
  return p;
}

bool IsStatic(uint32_t i) { return i < kStaticColorsLow || i >= kStaticColorsHigh; }

}  // namespace

ScreenPalette::ScreenPalette() : entries_(Initial()) {}

// Each source entry keeps its place even when its target is static: entries[i] belongs to start +
// i or is skipped. With start 240 and count 20, entries[0..5] land in 240..245, the next ten meet
// static colours, and the loop ends at 256.
void ScreenPalette::SetEntries(uint32_t start, uint32_t count, const PaletteEntry* entries) {
  if (entries == nullptr || start >= 256) return;
  std::lock_guard<std::mutex> lock(lock_);
  for (uint32_t i = 0; i < count && start + i < 256; ++i) {
    if (IsStatic(start + i)) continue;
    PaletteEntry e = entries[i];
    e.flags = 0;
    entries_[start + i] = e;
  }
}

void ScreenPalette::Reset() {
  std::lock_guard<std::mutex> lock(lock_);
  entries_ = Initial();
}

uint8_t NearestPaletteIndex(const PaletteEntry* palette, uint8_t red, uint8_t green, uint8_t blue) {
  if (palette == nullptr) return 0;
  uint32_t best = 0;
  int64_t bestDistance = -1;
  auto consider = [&](uint32_t i) {
    const int64_t dr = static_cast<int64_t>(palette[i].red) - red;
    const int64_t dg = static_cast<int64_t>(palette[i].green) - green;
    const int64_t db = static_cast<int64_t>(palette[i].blue) - blue;
    const int64_t d = dr * dr + dg * dg + db * db;
    // The strict comparison lets the first candidate win a tie, so the scan order below sets the
    // priority. A negative bestDistance means nothing has been considered yet.
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  };
  for (uint32_t i = 0; i < kStaticColorsLow; ++i) consider(i);
  // Scanned downwards so that 255 comes before the other high static entries when distances are
  // equal.
  for (uint32_t i = 255; i >= kStaticColorsHigh; --i) consider(i);
  for (uint32_t i = kStaticColorsLow; i < kStaticColorsHigh; ++i) consider(i);
  return static_cast<uint8_t>(best);
}

}  // namespace sorumedo
