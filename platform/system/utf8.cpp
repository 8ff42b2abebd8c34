#include "platform/system/utf8.h"

#include <cstring>

namespace sorumedo {

bool CopyTextInto(std::span<char> destination, const char* text) {
  if (destination.empty()) return false;
  if (text == nullptr) text = "";
  size_t length = std::strlen(text);
  const bool fits = length < destination.size();
  if (!fits) {
    length = destination.size() - 1;
    // Back off over continuation bytes so that no character is cut in half.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(destination.data(), text, length);
  destination[length] = '\0';
  return fits;
}

}  // namespace sorumedo
