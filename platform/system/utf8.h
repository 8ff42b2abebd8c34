// UTF-8 in fixed-size buffers: text is cut only between whole characters.
#pragma once

#include <span>

namespace sorumedo {

// Copies text into destination with a terminating zero, cutting it at the last whole UTF-8
// character that fits. Returns false when it had to cut (or destination is empty).
bool CopyTextInto(std::span<char> destination, const char* text);

}  // namespace sorumedo
