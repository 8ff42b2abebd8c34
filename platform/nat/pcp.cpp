/*
 * Builds the 60-byte PCP MAP request and judges a received datagram against the request it should
 * answer. Both directions work on fixed offsets in network byte order and keep no state, so the
 * caller must hand the decoder the same request it encoded: the nonce and the internal port tie
 * the two together. The checks go from length to version, kind and body, so no byte is read before
 * the size covers it. *out is written only when kAnswer is returned.
 */
#include "platform/nat/pcp.h"

#include <cstring>

namespace sorumedo::nat {
namespace {

constexpr uint8_t kVersion = 2;
constexpr uint8_t kOpMap = 1;
constexpr uint8_t kAnswerBit = 0x80;
constexpr uint8_t kUdp = 17;

void Put16(std::vector<uint8_t>* out, size_t at, uint16_t value) {
  (*out)[at] = static_cast<uint8_t>(value >> 8);
  (*out)[at + 1] = static_cast<uint8_t>(value);
}

void Put32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  // Most significant byte first: 3600 (0x00000E10) becomes 00 00 0E 10.
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t Get32(const uint8_t* p) {
  // The casts come before the shifts because a byte of 0x80 or more, promoted to int and shifted
  // by 24, would not fit a signed int.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// An IPv4 address in PCP's 16 bytes: ::ffff:a.b.c.d.
void PutMappedIPv4(std::vector<uint8_t>* out, size_t at, uint32_t ipNetworkOrder) {
  (*out)[at + 10] = 0xFF;
  (*out)[at + 11] = 0xFF;
  // Copied rather than passed to Put32: the address is already in network order, and shifting
  // would reverse it on a little-endian machine.
  std::memcpy(out->data() + at + 12, &ipNetworkOrder, 4);
}

bool GetMappedIPv4(const uint8_t* p, uint32_t* ipNetworkOrder) {
  for (int i = 0; i < 10; ++i) {
    if (p[i] != 0) return false;
  }
  if (p[10] != 0xFF || p[11] != 0xFF) return false;
  std::memcpy(ipNetworkOrder, p + 12, 4);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePcpMapRequest(const PcpMapRequest& request) {
  // The zero fill supplies the reserved bytes and the ten leading zeros of both addresses, which
  // no line below writes.
  std::vector<uint8_t> out(kPcpMapBytes, 0);
  out[0] = kVersion;
  out[1] = kOpMap;
  Put32(&out, 4, request.lifetimeS);
  PutMappedIPv4(&out, 8, request.clientIp);
  std::memcpy(out.data() + 24, request.nonce.data(), request.nonce.size());
  out[36] = kUdp;
  Put16(&out, 40, request.internalPort);
  Put16(&out, 42, request.suggestedPort);
  PutMappedIPv4(&out, 44, 0);  // no address suggested
  return out;
}

PcpDecode DecodePcpMapAnswer(const uint8_t* data, size_t size, const PcpMapRequest& request,
                             PcpMapAnswer* out) {
  if (data == nullptr || size < 4) return PcpDecode::kMalformed;
  // A NAT-PMP router answers any other version with its own version 0 and "unsupported".
  if (data[0] < kVersion) return PcpDecode::kOldVersion;
  if (data[0] != kVersion || size < 24 || size > kPcpMaxAnswerBytes || size % 4 != 0) {
    return PcpDecode::kMalformed;
  }
  if (data[1] != (kAnswerBit | kOpMap)) return PcpDecode::kNotOurs;
  PcpMapAnswer answer;
  answer.result = data[3];
  answer.lifetimeS = Get32(data + 4);
  answer.epochS = Get32(data + 8);
  if (size < kPcpMapBytes) {
    // Only a refusal may come without the MAP body (a router that could not read ours).
    if (answer.result == kPcpSuccess) return PcpDecode::kMalformed;
    *out = answer;
    return PcpDecode::kAnswer;
  }
  const uint8_t* body = data + 24;
  if (std::memcmp(body, request.nonce.data(), request.nonce.size()) != 0 || body[12] != kUdp ||
      Get16(body + 16) != request.internalPort) {
    return PcpDecode::kNotOurs;
  }
  answer.externalPort = Get16(body + 18);
  // A refusal keeps externalIp at 0, as its address field is not read.
  if (answer.result == kPcpSuccess) {
    if (!GetMappedIPv4(body + 20, &answer.externalIp)) return PcpDecode::kMalformed;
    // A mapping made must say where and for how long; a removal says lifetime 0.
    if (request.lifetimeS != 0 &&
        (answer.lifetimeS == 0 || answer.externalPort == 0 || answer.externalIp == 0)) {
      return PcpDecode::kMalformed;
    }
  }
  *out = answer;
  return PcpDecode::kAnswer;
}

}  // namespace sorumedo::nat
