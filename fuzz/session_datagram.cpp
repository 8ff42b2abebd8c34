// Fuzzes the session's datagram decoders: link packets and both discovery datagrams. Whatever
// decodes must encode again to the same bytes (the decoders accept exactly one spelling), and
// nothing may read outside the input.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/session/wire.h"

using namespace sorumedo::session;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LinkMessage link;
  if (DecodeLink(data, size, &link)) {
    std::vector<uint8_t> again =
        link.kind == Kind::kGame ? EncodeGame(link.payload, link.payloadSize) : EncodeLink(link);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  }
  DiscoveryQuery query;
  if (DecodeQuery(data, size, &query)) {
    const std::vector<uint8_t> again = EncodeQuery(query);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  }
  DiscoveryReply reply;
  if (DecodeReply(data, size, &reply)) {
    const std::vector<uint8_t> again = EncodeReply(reply);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  }
  return 0;
}
