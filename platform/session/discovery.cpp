/*
 * Opens the non-blocking IPv4 datagram sockets for both ends of discovery, works out where a query
 * is sent and matches answers to recent queries. Addresses passed in and out are in network order;
 * the file-local Bind takes host order and converts. Failure shows as -1, 0 or an empty result.
 * The caller owns a returned descriptor and ends it with CloseSocket.
 */
#include "platform/session/discovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace sorumedo::session {
namespace {

constexpr uint32_t kLoopbackBroadcast = 0x7FFFFFFF;  // 127.255.255.255, host order

int MakeSocket() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return fd;
}

bool Bind(int fd, uint32_t hostOrderAddress, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(hostOrderAddress);
  address.sin_port = htons(port);
  return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

}  // namespace

bool IsLoopback(uint32_t ipNetworkOrder) { return (ntohl(ipNetworkOrder) >> 24) == 127; }

// Writing -1 back makes a second call harmless, and lets the open functions return fd as their
// failure value after a failed bind.
void CloseSocket(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

int OpenResponderSocket(Provider provider, uint16_t port) {
  int fd = MakeSocket();
  if (fd < 0) return -1;
  const int on = 1;
  // The reuse options take effect at bind, so they have to be set before it.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
  // Each query says at which address it arrived, so that the answer leaves from there.
  if (setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on)) != 0) {
    CloseSocket(&fd);
    return -1;
  }
  const uint32_t address = provider == Provider::kLocal ? kLoopbackBroadcast : INADDR_ANY;
  if (!Bind(fd, address, port)) CloseSocket(&fd);
  return fd;
}

int OpenSearchSocket(Provider provider) {
  int fd = MakeSocket();
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
  const uint32_t address = provider == Provider::kLocal ? INADDR_LOOPBACK : INADDR_ANY;
  // Port 0 lets the system pick a free port, so searchers on one machine don't compete for one.
  if (!Bind(fd, address, 0)) CloseSocket(&fd);
  return fd;
}

std::vector<sockaddr_in> QueryTargets(Provider provider, uint32_t internetHost, uint16_t port) {
  std::vector<sockaddr_in> targets;
  // Interfaces that share a broadcast address yield one target, so a query isn't sent there twice.
  auto add = [&](uint32_t networkOrder) {
    for (const sockaddr_in& t : targets) {
      if (t.sin_addr.s_addr == networkOrder) return;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = networkOrder;
    target.sin_port = htons(port);
    targets.push_back(target);
  };
  switch (provider) {
    case Provider::kLocal:
      add(htonl(kLoopbackBroadcast));
      break;
    case Provider::kLan: {
      add(htonl(kLoopbackBroadcast));
      ifaddrs* list = nullptr;
      if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
          if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
          // The flag is tested before ifa_broadaddr is read, because on point-to-point interfaces
          // that field can hold the peer's address instead.
          if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_BROADCAST) == 0) continue;
          if (i->ifa_broadaddr == nullptr) continue;
          add(reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
        }
        freeifaddrs(list);
      }
      break;
    }
    case Provider::kInternet:
      if (internetHost != 0) add(internetHost);
      break;
  }
  return targets;
}

// After nonces 5, 6 and 7, only 6 and 7 are still known.
void QueryTimes::Sent(uint32_t nonce, TimePoint at) {
  before_ = last_;
  last_ = Query{true, nonce, at};
}

std::optional<std::chrono::microseconds> QueryTimes::Answered(uint32_t nonce,
                                                              TimePoint at) const {
  // The sent flag keeps an unused entry, whose nonce is 0, from matching an answer with nonce 0.
  for (const Query& q : {last_, before_}) {
    if (!q.sent || q.nonce != nonce) continue;
    if (at < q.at) return std::chrono::microseconds(0);
    return std::chrono::duration_cast<std::chrono::microseconds>(at - q.at);
  }
  return std::nullopt;
}

uint32_t ResolveIPv4(const char* host) {
  if (host == nullptr || host[0] == '\0') return 0;
  in_addr parsed{};
  // A dotted address is settled here without a name lookup, which could block.
  if (inet_pton(AF_INET, host, &parsed) == 1) return parsed.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  const uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return address;
}

}  // namespace sorumedo::session
