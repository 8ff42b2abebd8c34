// The ENet host's known port: taken when free, the next free one above it when not, and the
// key that sets it in the connection data.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/session/connection.h"
#include "session_harness.h"

namespace sorumedo::testing {
namespace {

// A UDP socket bound on every address to `port` (0: one the system picks); -1 when taken.
int BindEverywhere(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t PortOf(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

uint16_t EnetPort(IDirectPlay4A* dp) {
  SessionStats stats{};
  EXPECT_TRUE(GetSessionStats(dp, &stats));
  return stats.enetPort;
}

TEST(SessionPorts, TheHostTakesItsKnownPortOrTheNextFreeOneAbove) {
  // A port the system says is free, with the one above it held by this test.
  int probe = -1;
  int above = -1;
  uint16_t port = 0;
  for (int tries = 0; tries < 50 && above < 0; ++tries) {
    if (probe >= 0) close(probe);
    probe = BindEverywhere(0);
    ASSERT_GE(probe, 0);
    port = PortOf(probe);
    if (port < 65000) above = BindEverywhere(static_cast<uint16_t>(port + 1));
  }
  ASSERT_GE(above, 0);
  close(probe);  // free again, for the first session
  const std::string connection = "provider=internet;port=" + std::to_string(FreshPort()) +
                                 ";timeout=1500;gameport=" + std::to_string(port);
  Member host(connection);
  ASSERT_EQ(host.Create("ports"), DP_OK);
  EXPECT_EQ(EnetPort(host.dp), port);
  // The next program on this machine finds the port taken, and the one above held: it takes
  // a free one further up, and the two still meet.
  Member joiner(connection + ";host=127.0.0.1");
  const Guid instance = FindSession(joiner.dp);
  ASSERT_EQ(joiner.Join(instance), DP_OK);
  const uint16_t second = EnetPort(joiner.dp);
  EXPECT_GT(second, port + 1);
  EXPECT_LT(second, port + 64);
  ASSERT_EQ(host.MakePlayer("h"), DP_OK);
  ASSERT_EQ(joiner.MakePlayer("j"), DP_OK);
  EXPECT_TRUE(host.WaitForSys(DPSYS_CREATEPLAYERORGROUP, joiner.id));
  close(above);
}

TEST(SessionPorts, TheConnectionDataNamesTheGamePort) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t gamePort;
  };
  const Case cases[] = {
      {"provider=internet", true, kSessionGamePort},
      {"provider=internet;gameport=5000;port=6000", true, 5000},
      {"provider=lan;gameport=65535", true, 65535},
      {"provider=local;gameport=0", false, 0},
      {"provider=local;gameport=65536", false, 0},
      {"provider=local;gameport=", false, 0},
      {"provider=local;gameport=-1", false, 0},
  };
  for (const Case& c : cases) {
    session::ConnectionSettings s;
    EXPECT_EQ(session::ParseConnectionData(c.text, &s), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(s.gamePort, c.gamePort) << c.text;
  }
}

}  // namespace
}  // namespace sorumedo::testing
