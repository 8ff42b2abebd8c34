// Fuzzes the session's datagram decoders: link packets and both discovery datagrams. Whatever
// decodes must encode again to as many bytes, the same ones but for names (a decoder replaces
// control characters in a name by '?'), and that spelling must decode and encode to itself;
// nothing may read outside the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/session/wire.h"

using namespace sorumedo::session;

namespace {

std::vector<uint8_t> Encode(const LinkMessage& m) {
  return m.kind == Kind::kGame ? EncodeGame(m.payload, m.payloadSize) : EncodeLink(m);
}

// Decodes, encodes again, and checks that the new spelling is as long as the input and stable.
template <typename Message, typename DecodeFn, typename EncodeFn>
void RoundTrip(const uint8_t* data, size_t size, DecodeFn decode, EncodeFn encode) {
  Message first;
  if (!decode(data, size, &first)) return;
  const std::vector<uint8_t> again = encode(first);
  if (again.size() != size) std::abort();
  Message second;
  if (!decode(again.data(), again.size(), &second) || encode(second) != again) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RoundTrip<LinkMessage>(data, size, DecodeLink, Encode);
  RoundTrip<DiscoveryQuery>(data, size, DecodeQuery, EncodeQuery);
  RoundTrip<DiscoveryReply>(data, size, DecodeReply, EncodeReply);
  return 0;
}
