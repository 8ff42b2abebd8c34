// Resource lookup until the generated art is embedded: nothing is found.
#include "assets/resources.h"

namespace sorumedo {

bool FindResource(ResourceType, uint32_t, ResourceView*) { return false; }

}  // namespace sorumedo
