// Our own small PCP client (Port Control Protocol, version 2): one MAP request for a UDP port,
// its answer, and the same request with lifetime 0 to take the mapping away again. A router
// deletes a mapping only when the request carries the nonce that made it, so the nonce is
// drawn once per mapping and kept for its renewals and its removal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorumedo::nat {

constexpr uint16_t kPcpPort = 5351;
constexpr size_t kPcpMapBytes = 60;      // the common header (24) and the MAP body (36)
constexpr size_t kPcpMaxAnswerBytes = 1100;

using PcpNonce = std::array<uint8_t, 12>;

struct PcpMapRequest {
  uint32_t clientIp = 0;      // our address as the router sees it, network order
  uint16_t internalPort = 0;  // host order
  uint16_t suggestedPort = 0; // host order; 0: the router chooses
  uint32_t lifetimeS = 0;     // 0: delete
  PcpNonce nonce{};
};

struct PcpMapAnswer {
  uint8_t result = 0;         // 0 success; PCP's result codes otherwise
  uint32_t lifetimeS = 0;
  uint32_t epochS = 0;
  uint16_t externalPort = 0;  // host order
  uint32_t externalIp = 0;    // network order
};

enum class PcpDecode {
  kAnswer,       // an answer to our request (look at its result)
  kOldVersion,   // a router that speaks only an older version (a NAT-PMP router answers so)
  kNotOurs,      // not an answer to this request: another nonce, port, protocol or kind
  kMalformed,
};

// Result codes we act on.
constexpr uint8_t kPcpSuccess = 0;
constexpr uint8_t kPcpUnsupportedVersion = 1;

std::vector<uint8_t> EncodePcpMapRequest(const PcpMapRequest& request);

// Reads a datagram from the router against the request it should answer.
PcpDecode DecodePcpMapAnswer(const uint8_t* data, size_t size, const PcpMapRequest& request,
                             PcpMapAnswer* out);

}  // namespace sorumedo::nat
