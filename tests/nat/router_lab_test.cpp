// The mapper against a real router: Debian's miniupnpd in network namespaces that
// tests/nat/router_lab.sh makes (skipped when run any other way). For each method alone and
// for all of them in turn: the router maps the port, a datagram sent from the "internet" to
// the external address and port the answer gave arrives at our socket, and once the mapper
// stops the router holds no rule for it any more.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/nat/port_mapping.h"

namespace sorumedo::nat {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

uint32_t Ip(const std::string& text) {
  in_addr a{};
  inet_pton(AF_INET, text.c_str(), &a);
  return a.s_addr;
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 512> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
  pclose(pipe);
  return out;
}

bool RouterHoldsPort(uint16_t externalPort) {
  const std::string rules =
      Shell("ip netns exec " + Env("SORUMEDO_LAB_ROUTER_NS") + " nft list table inet filter");
  return rules.find("dport " + std::to_string(externalPort) + " ") != std::string::npos;
}

struct Way {
  const char* name;
  bool pcp, natPmp, upnp;
  Method expected;
};

class RouterLab : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    if (Env("SORUMEDO_ROUTER_LAB").empty()) GTEST_SKIP() << "run by tests/nat/router_lab.sh";
  }
};

TEST_P(RouterLab, TheRouterMapsThePortAndTakesItAwayAgain) {
  const Way& way = GetParam();
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in mine{};
  mine.sin_family = AF_INET;
  socklen_t size = sizeof(mine);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&mine), sizeof(mine)), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &size), 0);
  const uint16_t port = ntohs(mine.sin_port);

  MapperOptions options;
  options.gateway = Ip(Env("SORUMEDO_LAB_GATEWAY"));
  options.pcp = way.pcp;
  options.natPmp = way.natPmp;
  options.upnp = way.upnp;
  options.methodBoundMs = 4000;
  options.lifetimeS = 600;
  PortMapper mapper(options);
  mapper.Start(port);
  ASSERT_TRUE(mapper.WaitSettled(std::chrono::seconds(30)));
  const Mapping mapping = mapper.Current();
  ASSERT_EQ(mapping.method, way.expected);
  EXPECT_EQ(mapping.externalIp, Ip(Env("SORUMEDO_LAB_EXTERNAL")));
  ASSERT_NE(mapping.externalPort, 0);
  EXPECT_TRUE(RouterHoldsPort(mapping.externalPort));

  // From the internet to the address and port the answer named.
  const std::string token = std::string("through ") + way.name;
  const std::string send =
      "ip netns exec " + Env("SORUMEDO_LAB_INTERNET_NS") +
      " python3 -c \"import socket,sys; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
      "[s.sendto(sys.argv[1].encode(), (sys.argv[2], int(sys.argv[3]))) for _ in range(3)]\" '" +
      token + "' " + Env("SORUMEDO_LAB_EXTERNAL") + " " + std::to_string(mapping.externalPort);
  Shell(send);
  pollfd waitFor{fd, POLLIN, 0};
  ASSERT_EQ(poll(&waitFor, 1, 10000), 1) << "nothing came through the mapping";
  char got[128] = {0};
  ASSERT_GT(recv(fd, got, sizeof(got) - 1, 0), 0);
  EXPECT_EQ(std::string(got), token);

  mapper.Stop();
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = !RouterHoldsPort(mapping.externalPort);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(gone) << "the router still maps port " << mapping.externalPort;
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, RouterLab,
    ::testing::Values(Way{"PCP", true, false, false, Method::kPcp},
                      Way{"NAT-PMP", false, true, false, Method::kNatPmp},
                      Way{"UPnP", false, false, true, Method::kUpnp},
                      Way{"all in turn", true, true, true, Method::kPcp}),
    [](const ::testing::TestParamInfo<Way>& info) {
      std::string name;
      for (const char* c = info.param.name; *c; ++c) {
        if (isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

}  // namespace
}  // namespace sorumedo::nat
