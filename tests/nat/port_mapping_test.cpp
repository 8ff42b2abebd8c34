// Port mapping against canned routers: PCP answers read against their request, and the whole
// mapper (PCP, then NAT-PMP) against a router on a loopback address that answers as a test
// says: the external address and port taken from the answer, the lease renewed with the
// nonce that made it, the mapping removed at the end, and nothing mapped when the router
// stays silent, refuses or answers something else.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nat/fake_igd.h"
#include "nat/fake_router.h"
#include "platform/nat/pcp.h"
#include "platform/nat/port_mapping.h"

namespace sorumedo::nat {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::FakeRouter;

// Checks the PCP encoding and decoding on bytes alone, then runs PortMapper over loopback sockets
// against the fakes. The helpers write and read big-endian fields at fixed offsets and build
// answers out of the request, so nonce and ports match unless a test spoils them. Addresses stay
// in network order, as inet_pton gives them, and are therefore copied with memcpy and not through
// Put32. Each mapper test starts its router first, waits for the mapper to settle, looks at the
// mapping, stops the mapper and then reads what the router received. The answer lambdas run on the
// fake's thread.
uint32_t Ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

// Writes the high byte first: 47631 becomes 0xBA, 0x0F. The vector is not grown, so it must
// already reach past at + 1.
void Put16(Bytes* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v >> 8);
  (*b)[at + 1] = static_cast<uint8_t>(v);
}
void Put32(Bytes* b, size_t at, uint32_t v) {
  // The shifts run 24, 16, 8, 0, so 7200 is written as 00 00 1C 20.
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t Get32(const Bytes& b, size_t at) {
  // The first byte is widened to unsigned before its shift, since as an int a byte of 0x80 or more
  // would run into the sign bit.
  return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}
uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// A router's answer to a PCP MAP request, as RFC 6887 lays it out.
Bytes PcpAnswer(const Bytes& request, uint8_t result, uint32_t lifetime, uint16_t port,
                const char* ip) {
  // 24 bytes of common header and 36 of MAP body. What is not set below stays zero, as the
  // reserved fields have to be.
  Bytes a(60, 0);
  a[0] = 2;
  // The top bit marks a response and the rest is the opcode, 1 for MAP. The same byte is 0x01 in a
  // request.
  a[1] = 0x81;
  a[3] = result;
  Put32(&a, 4, lifetime);
  Put32(&a, 8, 1234);  // epoch
  std::memcpy(a.data() + 24, request.data() + 24, 12);  // nonce
  // Protocol and internal port are copied from the request, like the nonce, because the decoder
  // compares all three before it accepts an answer as its own.
  a[36] = request[36];
  Put16(&a, 40, Get16(request, 40));
  Put16(&a, 42, port);
  // The external address is 16 bytes from offset 44. Ten zeros and these two make the prefix
  // ::ffff:, and the IPv4 address fills the last four bytes.
  a[54] = 0xFF;
  a[55] = 0xFF;
  const uint32_t address = Ip(ip);
  std::memcpy(a.data() + 56, &address, 4);
  return a;
}

PcpMapRequest SomeRequest(uint32_t lifetime = 7200) {
  PcpMapRequest r;
  r.clientIp = Ip("192.168.1.20");
  r.internalPort = 47631;
  r.suggestedPort = 47631;
  r.lifetimeS = lifetime;
  // Twelve different bytes, 0xA0 to 0xAB, so that a nonce written out of place or out of order
  // shows up in the comparison.
  for (size_t i = 0; i < r.nonce.size(); ++i) r.nonce[i] = static_cast<uint8_t>(0xA0 + i);
  return r;
}

TEST(Pcp, TheRequestIsLaidOutAsRoutersReadIt) {
  const Bytes bytes = EncodePcpMapRequest(SomeRequest());
  const Bytes expected = {
      2, 1, 0, 0, 0, 0, 0x1C, 0x20,                       // version, MAP, lifetime 7200
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 168, 1, 20,  // ::ffff:192.168.1.20
      0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB,  // nonce
      17, 0, 0, 0, 0xBA, 0x0F, 0xBA, 0x0F,               // UDP, internal and suggested port
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};  // no address suggested
  EXPECT_EQ(bytes, expected);
}

TEST(Pcp, AnswersAreReadAgainstTheirRequest) {
  const PcpMapRequest request = SomeRequest();
  const Bytes requestBytes = EncodePcpMapRequest(request);
  const Bytes good = PcpAnswer(requestBytes, 0, 3600, 61000, "203.0.113.9");
  struct Case {
    const char* what;
    std::function<void(Bytes*)> change;
    PcpDecode expected;
    uint8_t result = 0;
  };
  // Each change spoils one thing in a good 60-byte answer. Byte 30 lies inside the nonce (24 to
  // 35), byte 41 is the low half of the internal port, turning 47631 into 47630, and byte 44
  // breaks the ::ffff: prefix. The length 1104 is a multiple of four, so it tests the upper limit
  // and not the whole-word rule, which 61 bytes test.
  const Case cases[] = {
      {"a mapping", [](Bytes*) {}, PcpDecode::kAnswer},
      {"with an option after it", [](Bytes* a) { a->insert(a->end(), {0x80, 0, 0, 0}); },
       PcpDecode::kAnswer},
      {"a refusal with its body", [](Bytes* a) { (*a)[3] = 8; }, PcpDecode::kAnswer, 8},
      {"a refusal without its body", [](Bytes* a) { (*a)[3] = 2; a->resize(24); },
       PcpDecode::kAnswer, 2},
      {"a success without its body", [](Bytes* a) { a->resize(24); }, PcpDecode::kMalformed},
      {"NAT-PMP's word for another version",
       [](Bytes* a) { *a = {0, 0x81, 0, 1, 0, 0, 0, 9}; }, PcpDecode::kOldVersion},
      {"another nonce", [](Bytes* a) { (*a)[30] ^= 1; }, PcpDecode::kNotOurs},
      {"another internal port", [](Bytes* a) { (*a)[41] ^= 1; }, PcpDecode::kNotOurs},
      {"TCP", [](Bytes* a) { (*a)[36] = 6; }, PcpDecode::kNotOurs},
      {"our request echoed", [](Bytes* a) { (*a)[1] = 0x01; }, PcpDecode::kNotOurs},
      {"another opcode", [](Bytes* a) { (*a)[1] = 0x82; }, PcpDecode::kNotOurs},
      {"version 3", [](Bytes* a) { (*a)[0] = 3; }, PcpDecode::kMalformed},
      {"a length not of whole words", [](Bytes* a) { a->push_back(0); }, PcpDecode::kMalformed},
      {"three bytes", [](Bytes* a) { a->resize(3); }, PcpDecode::kMalformed},
      {"longer than any answer", [](Bytes* a) { a->resize(1104); }, PcpDecode::kMalformed},
      {"an external address that is no IPv4", [](Bytes* a) { (*a)[44] = 0x20; },
       PcpDecode::kMalformed},
      {"a mapping for no time", [](Bytes* a) { Put32(a, 4, 0); }, PcpDecode::kMalformed},
      {"a mapping to port 0", [](Bytes* a) { Put16(a, 42, 0); }, PcpDecode::kMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for every case, so one change does not carry over into the next.
    Bytes answer = good;
    c.change(&answer);
    PcpMapAnswer out;
    EXPECT_EQ(DecodePcpMapAnswer(answer.data(), answer.size(), request, &out), c.expected);
    // A refusal is still kAnswer: the decoder's verdict says whether the datagram is a valid reply
    // to this request, and the router's own yes or no is in result.
    if (c.expected == PcpDecode::kAnswer) {
      EXPECT_EQ(out.result, c.result);
    }
  }
  PcpMapAnswer out;
  ASSERT_EQ(DecodePcpMapAnswer(good.data(), good.size(), request, &out), PcpDecode::kAnswer);
  EXPECT_EQ(out.externalIp, Ip("203.0.113.9"));
  EXPECT_EQ(out.externalPort, 61000);
  EXPECT_EQ(out.lifetimeS, 3600u);
  // The removal's answer has lifetime 0, and that is its success.
  const PcpMapRequest removal = SomeRequest(0);
  // Lifetime 0 and port 0 were malformed in the table above, where the request asked for 7200
  // seconds. They are accepted here because this request asked for 0, so the decoder has to judge
  // them by the request.
  Bytes removed = PcpAnswer(EncodePcpMapRequest(removal), 0, 0, 0, "0.0.0.0");
  EXPECT_EQ(DecodePcpMapAnswer(removed.data(), removed.size(), removal, &out), PcpDecode::kAnswer);
}

TEST(Addresses, PublicOnesAreToldFromTheOthers) {
  for (const char* ip : {"1.1.1.1", "8.8.4.4", "100.63.255.255", "100.128.0.1", "172.32.0.1",
                         "192.169.0.1", "223.255.255.254"}) {
    EXPECT_TRUE(IsPublicIPv4(Ip(ip))) << ip;
  }
  for (const char* ip : {"0.1.2.3", "10.90.0.100", "100.64.0.1", "127.0.0.1", "169.254.3.4",
                         "172.16.0.1", "172.31.255.255", "192.0.2.7", "192.168.1.1",
                         "198.18.0.1", "198.51.100.4", "203.0.113.9", "224.0.0.1",
                         "255.255.255.254"}) {
    EXPECT_FALSE(IsPublicIPv4(Ip(ip))) << ip;
  }
}

// NAT-PMP's answers (RFC 6886).
Bytes NatPmpAddressAnswer(const char* ip) {
  // Version 0, then 128 for the answer to opcode 0, a result of 0 in two bytes and the router's
  // clock at 7 seconds. The address takes the last four bytes.
  Bytes a = {0, 128, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0};
  const uint32_t address = Ip(ip);
  std::memcpy(a.data() + 8, &address, 4);
  return a;
}
Bytes NatPmpMapAnswer(const Bytes& request, uint16_t mapped, uint32_t lifetime) {
  Bytes a(16, 0);
  // 129 is 128 plus opcode 1, the UDP mapping. Version and result stay 0 from the fill.
  a[1] = 129;
  Put32(&a, 4, 7);
  // The internal port sits at offset 4 in the request and at 8 in the answer. It is what ties the
  // two together, as NAT-PMP has no nonce.
  a[8] = request[4];
  a[9] = request[5];
  Put16(&a, 10, mapped);
  Put32(&a, 12, lifetime);
  return a;
}

MapperOptions Options(const FakeRouter& router) {
  MapperOptions options;
  options.gateway = router.Address();
  options.upnp = false;  // no search by multicast from a test
  options.methodBoundMs = 1500;
  return options;
}

TEST(PortMapper, APcpMappingIsRenewedWithItsNonceAndRemovedAtTheEnd) {
  FakeRouter router([](const Bytes& request) -> std::vector<Bytes> {
    // Anything that is not a PCP request of plain MAP size gets silence, so a mapping in this test
    // can only come from PCP.
    if (request.size() != 60 || request[0] != 2) return {};
    const uint32_t lifetime = Get32(request, 4);
    // Grants two seconds although 7200 were asked for, which brings the renewal within the test's
    // time. A request with lifetime 0 is the removal and is answered with zeros throughout.
    return {PcpAnswer(request, 0, lifetime == 0 ? 0 : 2, lifetime == 0 ? 0 : 50123,
                      lifetime == 0 ? "0.0.0.0" : "198.51.100.7")};
  });
  ASSERT_TRUE(router.Ready());
  PortMapper mapper(Options(router));
  mapper.Start(47631);
  ASSERT_TRUE(mapper.WaitSettled(std::chrono::seconds(30)));
  const Mapping mapping = mapper.Current();
  EXPECT_EQ(mapping.method, Method::kPcp);
  EXPECT_EQ(mapping.externalIp, Ip("198.51.100.7"));
  EXPECT_EQ(mapping.externalPort, 50123);
  EXPECT_EQ(mapping.lifetimeS, 2u);
  // A two-second lease is renewed after a second or two, not when it ran out.
  ASSERT_TRUE(router.WaitForRequests(2, std::chrono::seconds(30)));
  // The router keeps a request before answering it, so two requests do not yet mean that the
  // mapper has read the second answer. This waits up to 30 seconds more for the renewal to be
  // counted.
  for (int i = 0; i < 3000 && mapper.Renewals() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(mapper.Renewals(), 1);
  mapper.Stop();
  EXPECT_EQ(mapper.Current().method, Method::kNone);
  const std::vector<Bytes> requests = router.Requests();
  // At least the first request, one renewal and the removal. More renewals may fit in before Stop,
  // so the number is not exact and the removal is looked up as the last one.
  ASSERT_GE(requests.size(), 3u);
  const Bytes& first = requests.front();
  const Bytes& last = requests.back();
  EXPECT_EQ(Get32(first, 4), 7200u) << "the lease asked for";
  EXPECT_EQ(Get16(first, 40), 47631);
  for (const Bytes& r : requests) {
    EXPECT_TRUE(std::equal(first.begin() + 24, first.begin() + 36, r.begin() + 24))
        << "every request of one mapping carries its nonce";
  }
  EXPECT_EQ(Get32(last, 4), 0u) << "the last request removes the mapping";
  // Offset 42 holds the suggested port. A renewal asks for 50123, which the router gave, and no
  // longer for the port first suggested.
  EXPECT_EQ(Get16(requests[1], 42), 50123) << "a renewal asks for the port it has";
}

TEST(PortMapper, ARouterThatSpeaksOnlyNatPmpMapsByNatPmp) {
  FakeRouter router([](const Bytes& request) -> std::vector<Bytes> {
    if (request.empty()) return {};
    // Version 2 means PCP. The reply carries version 0, which the decoder reports as kOldVersion,
    // and the mapper goes on to NAT-PMP.
    if (request[0] == 2) return {{0, 0x81, 0, 1, 0, 0, 0, 7}};  // "unsupported version"
    // Two bytes with opcode 0 ask for the external address. A NAT-PMP mapping answer carries only
    // the port, so the mapper needs both exchanges to fill in a Mapping.
    if (request.size() == 2 && request[1] == 0) return {NatPmpAddressAnswer("198.51.100.8")};
    if (request.size() == 12 && request[1] == 1) {
      // A torn datagram first: it is dropped, not read as a mapping.
      const uint32_t lifetime = Get32(request, 8);
      // Both datagrams go out in this order, so the mapper has to keep waiting after the four-byte
      // one. The lifetime is granted as asked, hence the 7200 expected below, and a removal gets
      // port 0.
      return {{0, 129, 0, 0}, NatPmpMapAnswer(request, lifetime == 0 ? 0 : 40001, lifetime)};
    }
    return {};
  });
  ASSERT_TRUE(router.Ready());
  PortMapper mapper(Options(router));
  mapper.Start(47631);
  ASSERT_TRUE(mapper.WaitSettled(std::chrono::seconds(30)));
  const Mapping mapping = mapper.Current();
  EXPECT_EQ(mapping.method, Method::kNatPmp);
  EXPECT_EQ(mapping.externalIp, Ip("198.51.100.8"));
  EXPECT_EQ(mapping.externalPort, 40001);
  EXPECT_EQ(mapping.lifetimeS, 7200u);
  mapper.Stop();
  const std::vector<Bytes> requests = router.Requests();
  ASSERT_FALSE(requests.empty());
  const Bytes& last = requests.back();
  ASSERT_EQ(last.size(), 12u);
  EXPECT_EQ(last[1], 1) << "a UDP mapping request";
  EXPECT_EQ(Get16(last, 4), 47631);
  EXPECT_EQ(Get32(last, 8), 0u) << "lifetime 0 removes it";
}

TEST(PortMapper, NothingIsMappedWhenTheRouterGivesNoMapping) {
  struct Case {
    const char* what;
    FakeRouter::Answerer answer;
  };
  // Three ways to get no mapping: no answer at all, valid refusals, and successes that belong to
  // another request. The request's size tells the protocols apart: 60 bytes for PCP, 2 for the
  // NAT-PMP address, otherwise a NAT-PMP mapping.
  const Case cases[] = {
      {"silent", [](const Bytes&) -> std::vector<Bytes> { return {}; }},
      {"refusing both",
       [](const Bytes& request) -> std::vector<Bytes> {
         if (request.size() == 60) return {PcpAnswer(request, 2, 0, 0, "0.0.0.0")};
         if (request.size() == 2) return {{0, 128, 0, 2, 0, 0, 0, 7, 0, 0, 0, 0}};
         return {{0, 129, 0, 2, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0}};
       }},
      {"answering other requests",
       [](const Bytes& request) -> std::vector<Bytes> {
         if (request.size() == 60) {
           Bytes other = PcpAnswer(request, 0, 60, 50000, "198.51.100.9");
           other[24] ^= 0xFF;  // another nonce
           return {other};
         }
         // The address answer is a good one, so only the mismatch in the mapping answer can stop
         // NAT-PMP here.
         if (request.size() == 2) return {NatPmpAddressAnswer("198.51.100.9")};
         Bytes other = NatPmpMapAnswer(request, 50000, 60);
         // Byte 9 is the low half of the internal port, so 47631 comes back as 47630.
         other[9] ^= 1;  // another internal port
         return {other};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new router for each case, so its list of requests starts empty.
    FakeRouter router(c.answer);
    ASSERT_TRUE(router.Ready());
    MapperOptions options = Options(router);
    options.methodBoundMs = 400;
    PortMapper mapper(options);
    mapper.Start(47631);
    ASSERT_TRUE(mapper.WaitSettled(std::chrono::seconds(30)));
    EXPECT_EQ(mapper.Current().method, Method::kNone);
    // Counted after the mapper has settled. Stop must send nothing more, since a removal is only
    // due for a mapping that was made.
    const size_t before = router.Requests().size();
    mapper.Stop();
    EXPECT_EQ(router.Requests().size(), before) << "nothing to remove";
  }
}

TEST(PortMapper, AUpnpRouterThatWantsPermanentLeasesAndHasThePortTakenStillMaps) {
  using testing::FakeIgd;
  // Counted on the router's thread. It is declared before the router, so it is still there until
  // that thread has been joined.
  int adds = 0;
  FakeIgd router([&adds](const FakeIgd::Request& request) -> FakeIgd::Answer {
    if (request.action == "AddPortMapping") {
      ++adds;
      // Each refusal has to change one thing in the next try. After 725 the lease becomes 0 with
      // the port unchanged, and after 718 the port goes from 47631 to 47632 with the lease still
      // 0.
      if (adds == 1) return {500, testing::SoapError(725)};  // only permanent leases
      if (adds == 2) return {500, testing::SoapError(718)};  // the port is taken
      return {200, testing::SoapAnswer("AddPortMapping", "")};
    }
    if (request.action == "GetExternalIPAddress") {
      return {200, testing::SoapAnswer("GetExternalIPAddress",
                                       "<NewExternalIPAddress>198.51.100.30</NewExternalIPAddress>")};
    }
    if (request.action == "DeletePortMapping") {
      return {200, testing::SoapAnswer("DeletePortMapping", "")};
    }
    return {500, testing::SoapError(401)};
  });
  ASSERT_TRUE(router.Ready());
  MapperOptions options;
  // With the other two methods off, the mapping can only come from UPnP, and no gateway address
  // has to be given.
  options.pcp = options.natPmp = false;
  options.upnpDescriptionUrl = router.DescriptionUrl();
  PortMapper mapper(options);
  mapper.Start(47631);
  ASSERT_TRUE(mapper.WaitSettled(std::chrono::seconds(30)));
  const Mapping mapping = mapper.Current();
  EXPECT_EQ(mapping.method, Method::kUpnp);
  EXPECT_EQ(mapping.externalIp, Ip("198.51.100.30"));
  EXPECT_EQ(mapping.externalPort, 47632) << "the next port after the one taken";
  EXPECT_EQ(mapping.lifetimeS, 0u) << "a permanent lease";
  mapper.Stop();
  const std::vector<FakeIgd::Request> requests = router.Requests();
  // Three tries to add, the question for the external address and the removal. Fetching the
  // description is not counted, as the fake keeps only control requests. The exact number also
  // shows that the permanent lease was not renewed.
  ASSERT_EQ(requests.size(), 5u);
  auto has = [](const FakeIgd::Request& r, const std::string& text) {
    return r.body.find(text) != std::string::npos;
  };
  EXPECT_TRUE(has(requests[0], "<NewLeaseDuration>7200</NewLeaseDuration>"));
  // The internal client is this host's own address as seen towards the router, which is loopback
  // here because the router is.
  EXPECT_TRUE(has(requests[0], "<NewInternalClient>127.0.0.1</NewInternalClient>"));
  EXPECT_TRUE(has(requests[0], "<NewProtocol>UDP</NewProtocol>"));
  EXPECT_TRUE(has(requests[1], "<NewLeaseDuration>0</NewLeaseDuration>"));
  EXPECT_TRUE(has(requests[2], "<NewExternalPort>47632</NewExternalPort>"));
  EXPECT_EQ(requests[4].action, "DeletePortMapping");
  // The removal names the port that was granted in the end, not the 47631 asked for first, which
  // belongs to someone else.
  EXPECT_TRUE(has(requests[4], "<NewExternalPort>47632</NewExternalPort>"));
}

}  // namespace
}  // namespace sorumedo::nat
