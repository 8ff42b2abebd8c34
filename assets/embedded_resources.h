// The table of resources compiled into the program. The table itself is generated at build
// time by tools/artgen (see docs/art.md); FindResource (assets/resources.h) searches it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorumedo {

struct EmbeddedResource {
  uint32_t type;  // a ResourceType value
  uint32_t id;
  const uint8_t* data;
  size_t size;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const size_t kEmbeddedResourceCount;

}  // namespace sorumedo
