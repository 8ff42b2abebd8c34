// The three service providers of the session and their connection data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/session/directplay.h"

namespace sorumedo::session {

enum class Provider { kLocal, kLan, kInternet };

struct ConnectionSettings {
  Provider provider = Provider::kLocal;
  std::string host;  // Internet: the host's name or address as the user gave it
  // Internet without a host: what the address box shows first (the address used last).
  std::string lastHost;
  // Internet without a host: this computer is searched, without asking.
  bool self = false;
  uint16_t discoveryPort = kSessionDiscoveryPort;
  uint16_t gamePort = kSessionGamePort;  // the ENet host's, or the next free one above it
  uint32_t peerTimeoutMs = 2000;
  uint32_t refreshMs = 1000;
};

extern const Guid kLocalProviderGuid;
extern const Guid kLanProviderGuid;
extern const Guid kInternetProviderGuid;

constexpr size_t kMaxConnectionDataBytes = 1024;

// Reads "key=value;key=value" (at most kMaxConnectionDataBytes, zero-terminated). False for an
// unknown provider or key, a missing provider, or a number out of range.
bool ParseConnectionData(const char* text, ConnectionSettings* out);

// A decimal number of at most nine digits within low..high.
bool ParseNumber(std::string_view text, uint32_t low, uint32_t high, uint32_t* out);

}  // namespace sorumedo::session
