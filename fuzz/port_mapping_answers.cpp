// Fuzzes what a router answers to the port mapping: PCP answers (read against a request, and
// through the whole PCP attempt over a socket), NAT-PMP answers through libnatpmp and our
// checks around it, and a UPnP router's description and control answers through miniupnpc.
// The canned routers sit on loopback addresses. Whatever comes back, a mapping taken has an
// external address and port (and, but for a permanent UPnP lease, a lifetime).
//
// Input: a kind byte (0 PCP, 1 NAT-PMP, 2 UPnP; 0x80 set: each PCP answer carries the
// request's nonce), then answers, each a 16-bit little-endian length and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "nat/fake_igd.h"
#include "nat/fake_router.h"
#include "platform/nat/pcp.h"
#include "platform/nat/port_mapping.h"

using namespace sorumedo::nat;
using sorumedo::testing::FakeIgd;
using sorumedo::testing::FakeRouter;
using Bytes = std::vector<uint8_t>;

namespace {

std::mutex g_mu;
std::vector<Bytes> g_answers;
size_t g_next = 0;
bool g_spliceNonce = false;

Bytes NextAnswer() {
  std::lock_guard<std::mutex> guard(g_mu);
  return g_next < g_answers.size() ? g_answers[g_next++] : Bytes();
}

FakeRouter& Router() {
  static FakeRouter router([](const Bytes& request) -> std::vector<Bytes> {
    Bytes answer = NextAnswer();
    if (answer.empty()) return {};
    if (g_spliceNonce && request.size() == kPcpMapBytes && answer.size() >= 36) {
      std::memcpy(answer.data() + 24, request.data() + 24, 12);
    }
    return {answer};
  });
  return router;
}

void Check(bool mapped, const Mapping& m) {
  if (!mapped) return;
  if (m.externalIp == 0 || m.externalPort == 0) std::abort();
  if (m.method != Method::kUpnp && m.lifetimeS == 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t kind = data[0];
  std::vector<Bytes> answers;
  for (size_t at = 1; at + 2 <= size && answers.size() < 8;) {
    const size_t length = data[at] | data[at + 1] << 8;
    at += 2;
    const size_t take = std::min(length, size - at);
    answers.emplace_back(data + at, data + at + take);
    at += take;
  }
  {
    std::lock_guard<std::mutex> guard(g_mu);
    g_answers = answers;
    g_next = 0;
    g_spliceNonce = (kind & 0x80) != 0;
  }
  Mapping mapping;
  std::string why;
  switch (kind & 0x7F) {
    case 0: {
      PcpMapRequest fixed;
      fixed.internalPort = 47631;
      fixed.lifetimeS = 7200;
      for (size_t i = 0; i < fixed.nonce.size(); ++i) fixed.nonce[i] = static_cast<uint8_t>(i);
      for (const Bytes& answer : answers) {
        PcpMapAnswer read;
        if (DecodePcpMapAnswer(answer.data(), answer.size(), fixed, &read) ==
                PcpDecode::kAnswer &&
            read.result == kPcpSuccess && (read.externalPort == 0 || read.lifetimeS == 0)) {
          std::abort();
        }
      }
      if (!Router().Ready()) return 0;
      PcpMapRequest request = fixed;
      Check(PcpMap(Router().Address(), kPcpPort, &request, 20, &mapping, &why), mapping);
      break;
    }
    case 1:
      if (!Router().Ready()) return 0;
      Check(NatPmpMap(Router().Address(), 47631, 47631, 7200, 20, &mapping, &why), mapping);
      break;
    case 2: {
      if (answers.empty()) return 0;
      const std::string description(answers[0].begin(), answers[0].end());
      size_t next = 1;
      FakeIgd router(
          [&](const FakeIgd::Request&) -> FakeIgd::Answer {
            if (next >= answers.size()) return {500, ""};
            const Bytes& answer = answers[next++];
            return {200, std::string(answer.begin(), answer.end())};
          },
          description);
      if (!router.Ready()) return 0;
      UpnpTarget target;
      if (UpnpFind(router.DescriptionUrl(), 1000, &target, &why)) {
        Check(UpnpMap(target, 47631, 47631, 7200, &mapping, &why), mapping);
      }
      break;
    }
    default:
      break;
  }
  return 0;
}
