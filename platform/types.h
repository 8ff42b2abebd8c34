// The few types every piece of the platform layer and the game share: opaque handles, the
// result code of platform calls and the 16-byte identifiers of devices, applications and
// sessions. Nothing here knows the game.
#pragma once

#include <cstdint>
#include <string>

namespace sorumedo {

// Opaque handles of the platform layer.
using WindowHandle = void*;
using ModuleHandle = void*;
using FontHandle = void*;

// Result of a platform call: 0 or another non-negative value for success, negative for errors.
using HRESULT = int32_t;

// A 16-byte identifier of a device, an application or a session instance.
struct Guid {
  uint8_t bytes[16];
  bool operator==(const Guid& other) const;
  bool operator!=(const Guid& other) const { return !(*this == other); }
  bool IsZero() const;
  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in either case; false when malformed.
  static bool Parse(const char* text, Guid* out);
  std::string ToString() const;
};

}  // namespace sorumedo
