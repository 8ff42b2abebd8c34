// The program's embedded resources (DDF pictures, WAVE sounds, the icon), found by type and
// number. The data is generated at build time and lives for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorumedo {

enum class ResourceType : uint32_t {
  kDdf = 1,   // pictures 110..114
  kWave = 2,  // sounds 150..152
  kIcon = 3,  // PNG icon 100
};

struct ResourceView {
  const uint8_t* data;
  size_t size;
};

// True and the bytes when the resource exists; false otherwise (out is left alone).
bool FindResource(ResourceType type, uint32_t id, ResourceView* out);

}  // namespace sorumedo
