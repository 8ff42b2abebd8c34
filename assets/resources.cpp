// Resource lookup over the table that the build generates from tools/artgen.
#include "assets/resources.h"

#include "assets/embedded_resources.h"

namespace sorumedo {

bool FindResource(ResourceType type, uint32_t id, ResourceView* out) {
  for (size_t i = 0; i < kEmbeddedResourceCount; ++i) {
    const EmbeddedResource& r = kEmbeddedResources[i];
    if (r.type == static_cast<uint32_t>(type) && r.id == id) {
      if (out) *out = ResourceView{r.data, r.size};
      return true;
    }
  }
  return false;
}

}  // namespace sorumedo
