/*
 * Compares 16-byte ids and converts them to and from braced hex text. Bytes keep their reading
 * order in both directions, so parsing what ToString wrote gives the same id back.
 */
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/session/directplay.h"

namespace sorumedo {

const Guid applicationGuid = {{0x2B, 0xBA, 0x87, 0x61, 0x04, 0x26, 0x11, 0xD4, 0xA1, 0x78, 0x00,
                               0x90, 0xCC, 0x01, 0x27, 0x8C}};

bool Guid::operator==(const Guid& other) const {
  return std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0;
}

bool Guid::IsZero() const {
  for (uint8_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

bool Guid::Parse(const char* text, Guid* out) {
  // Groups of 8-4-4-4-12 hex digits between braces; the bytes are kept in reading order.
  if (text == nullptr || out == nullptr || std::strlen(text) != 38) return false;
  if (text[0] != '{' || text[37] != '}') return false;
  // Filled separately from *out, so that a failed parse leaves the caller's value untouched.
  Guid result{};
  int byte = 0;
  for (int i = 1; i < 37;) {
    // Dash positions count the opening brace: eight digits fill 1 to 8, putting the first dash at
    // 9, and four more digits put the next at 14.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int hi = hex(text[i]);
    const int lo = hex(text[i + 1]);
    if (hi < 0 || lo < 0 || byte >= 16) return false;
    // Two digits make one byte: "2B" gives 2 * 16 + 11 = 43.
    result.bytes[byte++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  if (byte != 16) return false;
  *out = result;
  return true;
}

std::string Guid::ToString() const {
  // 38 characters of text and the terminating zero.
  char text[39];
  std::snprintf(text, sizeof(text),
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
                bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14],
                bytes[15]);
  return text;
}

}  // namespace sorumedo
