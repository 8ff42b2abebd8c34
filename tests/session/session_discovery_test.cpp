// Finding sessions: synchronous and background enumeration, several hosts on one machine,
// sessions that go away, and the Internet provider's single query (to 127.0.0.1 here).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/session/wire.h"
#include "session_harness.h"

namespace sorumedo::testing {
namespace {

bool Contains(const std::vector<FoundSession>& found, const Guid& instance) {
  return std::any_of(found.begin(), found.end(),
                     [&](const FoundSession& f) { return f.instance == instance; });
}

TEST(SessionDiscovery, EveryHostOnTheMachineAnswersOnce) {
  const std::string connection = LocalConnection(FreshPort());
  Member a(connection), b(connection), c(connection);
  ASSERT_EQ(a.Create("first"), DP_OK);
  ASSERT_EQ(b.Create("second", 4), DP_OK);
  ASSERT_EQ(a.MakePlayer("a"), DP_OK);
  Member searcher(connection);
  std::vector<FoundSession> found;
  ASSERT_TRUE(WaitUntil([&] {
    found = Enumerate(searcher.dp, 0, 250);
    return found.size() == 2;
  }));
  // Each session once, with its name, player count and limit.
  std::sort(found.begin(), found.end(),
            [](const FoundSession& x, const FoundSession& y) { return x.name < y.name; });
  EXPECT_EQ(found[0].name, "first");
  EXPECT_EQ(found[0].current, 1u);
  EXPECT_EQ(found[0].max, 8u);
  EXPECT_EQ(found[1].name, "second");
  EXPECT_EQ(found[1].max, 4u);
  // A joiner (not the host) does not answer for the session.
  ASSERT_EQ(c.Join(found[0].instance), DP_OK);
  ASSERT_EQ(c.MakePlayer("c"), DP_OK);
  ASSERT_TRUE(WaitUntil([&] {
    found = Enumerate(searcher.dp, 0, 250);
    return found.size() == 2 &&
           std::any_of(found.begin(), found.end(), [](auto& f) { return f.current == 2; });
  }));
}

TEST(SessionDiscovery, BackgroundEnumerationKeepsAFreshCache) {
  const uint16_t port = FreshPort();
  const std::string connection = LocalConnection(port, 1500, 150);
  Member searcher(connection);
  auto async = [&] { return Enumerate(searcher.dp, DPENUMSESSIONS_ASYNC, 0); };
  // The first call starts the refresher and returns at once.
  EXPECT_TRUE(async().empty());
  auto host = std::make_unique<Member>(connection);
  ASSERT_EQ(host->Create("room"), DP_OK);
  auto other = std::make_unique<Member>(connection);
  ASSERT_EQ(other->Create("hall"), DP_OK);
  std::vector<FoundSession> found;
  ASSERT_TRUE(WaitUntil([&] {
    found = async();
    return found.size() == 2;
  }));
  // Repeated refreshes do not make duplicates: both hosts have answered twice more since.
  const uint64_t replies = DiscoveryReplies(searcher.dp);
  ASSERT_TRUE(WaitUntil([&] { return DiscoveryReplies(searcher.dp) >= replies + 4; }, 30));
  EXPECT_EQ(async().size(), 2u);
  // A host that goes away drops out within two refreshes (generous wait here).
  const Guid gone = [&] {
    for (const FoundSession& f : async()) {
      if (f.name == "room") return f.instance;
    }
    return Guid{};
  }();
  host.reset();
  EXPECT_TRUE(WaitUntil([&] { return !Contains(async(), gone); }, 3.0));
  EXPECT_EQ(async().size(), 1u);
  // A session found in the background can be joined.
  found = async();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(searcher.Join(found[0].instance), DP_OK);
}

// Whether a plain UDP socket (no address reuse) can take `port` on `hostOrderAddress`.
bool PlainBindSucceeds(uint32_t hostOrderAddress, uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(hostOrderAddress);
  address.sin_port = htons(port);
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return bound;
}

TEST(SessionDiscovery, InternetProviderFindsTheHostItIsGiven) {
  const uint16_t port = FreshPort();
  // The test's port is held on every address the suite's programs bind: an ENet host or a
  // search socket of another test on 127.0.0.1 given this port as a free one would make the
  // responder's bind on every address fail.
  for (const uint32_t address : {uint32_t{INADDR_LOOPBACK}, uint32_t{INADDR_ANY}}) {
    EXPECT_FALSE(PlainBindSucceeds(address, port)) << std::hex << address;
  }
  const std::string hostSide = "provider=internet;port=" + std::to_string(port) + ";timeout=1500";
  Member host(hostSide);
  ASSERT_EQ(host.Create("net"), DP_OK);
  ASSERT_EQ(host.MakePlayer("h"), DP_OK);
  Member joiner(hostSide + ";host=127.0.0.1");
  const Guid instance = FindSession(joiner.dp);
  ASSERT_EQ(joiner.Join(instance), DP_OK);
  ASSERT_EQ(joiner.MakePlayer("j"), DP_OK);
  EXPECT_TRUE(host.WaitForSys(DPSYS_CREATEPLAYERORGROUP, joiner.id));
  // Without an address there is nobody to ask.
  Member blind(hostSide);
  EXPECT_TRUE(Enumerate(blind.dp, 0, 200).empty());
}

// A router in front of the searcher lets in only datagrams from the address and port it sent
// to, so the answer must come from exactly there: from the discovery port (not another socket
// of the host), and from the address the query went to, also on a host with several addresses
// (127.0.0.3 here; 127.0.0.1 is the first), and for a broadcast from the address of the
// interface it came in on.
TEST(SessionDiscovery, AnswersComeFromThePortAndAddressTheQueryWentTo) {
  struct Case {
    const char* provider;
    uint32_t queryTo;   // host order
    uint32_t answerBy;  // host order
  };
  const Case cases[] = {
      {"internet", 0x7F000001, 0x7F000001},
      {"internet", 0x7F000003, 0x7F000003},
      {"local", 0x7FFFFFFF, 0x7F000001},  // the loopback broadcast
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.provider) + " " + std::to_string(c.queryTo & 0xFF));
    const uint16_t port = FreshPort();
    Member host(std::string("provider=") + c.provider + ";port=" + std::to_string(port));
    ASSERT_EQ(host.Create("answers"), DP_OK);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(self)), 0);
    session::DiscoveryQuery query;
    query.nonce = 0x5EED0000u + c.queryTo;
    const std::vector<uint8_t> bytes = session::EncodeQuery(query);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(c.queryTo);
    to.sin_port = htons(port);
    ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof(to)),
              static_cast<ssize_t>(bytes.size()));
    pollfd wait{fd, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 10000), 1) << "no answer";
    uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t fromSize = sizeof(from);
    const ssize_t got = recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from),
                                 &fromSize);
    close(fd);
    session::DiscoveryReply reply;
    ASSERT_GT(got, 0);
    ASSERT_TRUE(session::DecodeReply(buffer, static_cast<size_t>(got), &reply));
    EXPECT_EQ(reply.nonce, query.nonce);
    EXPECT_EQ(reply.name, "answers");
    EXPECT_EQ(ntohs(from.sin_port), port);
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), c.answerBy);
  }
}

TEST(SessionDiscovery, ProvidersAreListedWithConnectionDataThatInitializes) {
  IDirectPlay4A* dp = nullptr;
  ASSERT_EQ(CreateDirectPlay(&dp), DP_OK);
  struct Provider {
    std::string name;
    std::string data;
    Guid guid;
  };
  std::vector<Provider> providers;
  ASSERT_EQ(dp->EnumConnections(
                &applicationGuid,
                [](const Guid& guid, const void* connection, uint32_t size, const PlayerName& name,
                   uint32_t, void* context) {
                  EXPECT_EQ(static_cast<const char*>(connection)[size - 1], '\0');
                  static_cast<std::vector<Provider>*>(context)->push_back(
                      {name.shortName, static_cast<const char*>(connection), guid});
                  return true;
                },
                &providers, 0),
            DP_OK);
  ASSERT_EQ(providers.size(), 3u);
  EXPECT_EQ(providers[0].name, "Local (this computer)");
  EXPECT_EQ(providers[1].name, "LAN (UDP)");
  EXPECT_EQ(providers[2].name, "Internet (host address)");
  EXPECT_NE(providers[0].guid, providers[1].guid);
  EXPECT_NE(providers[1].guid, providers[2].guid);
  // The Local provider's data is good for InitializeConnection as it stands. (The LAN
  // provider broadcasts on every interface and is not exercised here.)
  EXPECT_EQ(dp->InitializeConnection(providers[0].data.c_str(), 0), DP_OK);
  dp->Release();
}

}  // namespace
}  // namespace sorumedo::testing
