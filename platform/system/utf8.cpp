/*
 * Decodes UTF-8 strictly, one character at a time, and copies text into fixed buffers. The
 * whole-text check steps by the decoded lengths and stops at the first 0; the copy looks only at
 * the bit pattern of continuation bytes.
 */
#include "platform/system/utf8.h"

#include <cstdint>
#include <cstring>

namespace sorumedo {

size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t value;
  // C0 and C1 are left out: they could only start overlong forms, so two-byte values need no range
  // check below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // ED A0 80 decodes to 0xD800, a surrogate, and is refused.
  if (length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) return 0;
  if (length == 4 && (value < 0x10000 || value > 0x10FFFF)) return 0;
  return length;
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool CopyTextInto(std::span<char> destination, const char* text) {
  if (destination.empty()) return false;
  if (text == nullptr) text = "";
  size_t length = std::strlen(text);
  const bool fits = length < destination.size();
  if (!fits) {
    // "ab" plus C3 A9 in 4 bytes: length goes from 3 to 2, keeping "ab".
    length = destination.size() - 1;
    // Back off over continuation bytes so that no character is cut in half.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(destination.data(), text, length);
  destination[length] = '\0';
  return fits;
}

}  // namespace sorumedo
