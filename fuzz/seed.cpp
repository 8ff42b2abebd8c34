// Fuzzes the reader of SORUMEDO_SEED. A value it takes is a number of 0 .. 4294967295 that
// reads back the same from its own decimal spelling.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/automation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint32_t seed = 0;
  if (!sorumedo::ParseSeed(text.c_str(), &seed)) return 0;
  uint32_t again = 1;
  if (!sorumedo::ParseSeed(std::to_string(seed).c_str(), &again) || again != seed) std::abort();
  return 0;
}
