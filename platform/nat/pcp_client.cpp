// The PCP attempt over a UDP socket connected to the router: the request is sent again after
// 250, 500, 1000 ms ... until an answer comes or the bound runs out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/nat/port_mapping.h"

namespace sorumedo::nat {

// Makes, renews or, with lifetimeS 0, removes a mapping, depending on what *request holds.
// clientIp is filled in here, *out is written only on success, and *why counts only when false is
// returned, since it is set to "no answer" before the first send.
bool PcpMap(uint32_t gateway, uint16_t gatewayPort, PcpMapRequest* request, int boundMs,
            Mapping* out, std::string* why, const std::atomic<bool>* cancel) {
  using SteadyClock = std::chrono::steady_clock;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *why = "no socket";
    return false;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(gatewayPort);
  to.sin_addr.s_addr = gateway;
  sockaddr_in mine{};
  socklen_t mineSize = sizeof(mine);
  // Once connected, the socket takes datagrams only from the router's address and port, and
  // getsockname gives the source address the system chose for that route.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mineSize) != 0) {
    close(fd);
    *why = "no route to the router";
    return false;
  }
  // The router checks that the request names the address it came from.
  request->clientIp = mine.sin_addr.s_addr;
  const std::vector<uint8_t> bytes = EncodePcpMapRequest(*request);
  const auto start = SteadyClock::now();
  const auto deadline = start + std::chrono::milliseconds(boundMs);
  auto nextSend = start;
  auto interval = std::chrono::milliseconds(250);
  *why = "no answer";
  bool done = false;
  bool mapped = false;
  while (!done) {
    const auto now = SteadyClock::now();
    if (now >= deadline || (cancel != nullptr && *cancel)) break;
    // Sends fall at about 0, 250, 750 and 1750 ms; with a boundMs of 2000 the next one, due at
    // 3750, is not reached.
    if (now >= nextSend) {
      send(fd, bytes.data(), bytes.size(), 0);
      nextSend = now + interval;
      interval *= 2;
    }
    // The 100 ms cap lets a cancel be noticed soon even when the next send is far off.
    const auto wake = std::min({nextSend, deadline, now + std::chrono::milliseconds(100)});
    pollfd waitFor{fd, POLLIN, 0};
    // One is added because the cast rounds down: with 0.4 ms left it gives 0, and poll would
    // return at once and the loop would spin.
    const auto waitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
    if (poll(&waitFor, 1, static_cast<int>(waitMs)) <= 0) continue;
    uint8_t answer[kPcpMaxAnswerBytes + 4];
    // Empties the queue after one poll: datagrams that are malformed or answer another request are
    // passed over, and the drained non-blocking socket ends the loop through got < 0.
    for (;;) {
      const ssize_t got = recv(fd, answer, sizeof(answer), MSG_TRUNC);
      if (got < 0) {
        if (errno == ECONNREFUSED) {
          // The router said at once that nothing listens there.
          *why = "the router does not speak it";
          done = true;
        }
        break;
      }
      if (static_cast<size_t>(got) > sizeof(answer)) continue;  // too long to be an answer
      PcpMapAnswer decoded;
      const PcpDecode kind =
          DecodePcpMapAnswer(answer, static_cast<size_t>(got), *request, &decoded);
      if (kind == PcpDecode::kOldVersion) {
        *why = "the router speaks an older version";
        done = true;
      } else if (kind == PcpDecode::kAnswer) {
        done = true;
        if (decoded.result == kPcpSuccess) {
          out->method = Method::kPcp;
          out->externalIp = decoded.externalIp;
          out->externalPort = decoded.externalPort;
          out->lifetimeS = decoded.lifetimeS;
          mapped = true;
        } else {
          *why = "refused (result " + std::to_string(decoded.result) + ")";
        }
      }
      if (done) break;
    }
  }
  close(fd);
  return mapped;
}

}  // namespace sorumedo::nat
