// The NAT-PMP attempt through libnatpmp: the router's public address, then the mapping (or,
// with lifetime 0, its removal). libnatpmp resends on its own schedule; the bound is ours.
// libnatpmp reads an answer into a 16-byte buffer without looking at its length, so a
// datagram shorter than its kind is taken off the socket here first and dropped.
#include <natpmp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/nat/port_mapping.h"

namespace sorumedo::nat {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Whether the datagram waiting on the socket is long enough for what it says it is; a short
// or overlong one is taken off the socket. An error answer is 8 bytes at least (version,
// opcode, result, epoch), a public address 12, a mapping 16.
bool NextAnswerIsWhole(int fd) {
  uint8_t head[17];
  const ssize_t got = recv(fd, head, sizeof(head), MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
  if (got < 0) return true;  // nothing there, or an error libnatpmp reports itself
  bool whole = got >= 8 && got <= 16;
  if (whole && head[2] == 0 && head[3] == 0) {  // success: the body must be there
    const size_t needed = head[1] == 128 ? 12 : 16;
    whole = static_cast<size_t>(got) >= needed;
  }
  if (!whole) recv(fd, head, sizeof(head), MSG_DONTWAIT);
  return whole;
}

// Waits for the answer to the request just sent: 0 with *answer, or libnatpmp's error.
int Await(natpmp_t* n, natpmpresp_t* answer, SteadyClock::time_point deadline,
          const std::atomic<bool>* cancel) {
  for (;;) {
    if (NextAnswerIsWhole(n->s)) {
      const int r = readnatpmpresponseorretry(n, answer);
      // A datagram from anywhere but the router is not its answer.
      if (r != NATPMP_TRYAGAIN && r != NATPMP_ERR_WRONGPACKETSOURCE) return r;
    }
    const auto now = SteadyClock::now();
    if (now >= deadline || (cancel != nullptr && *cancel)) return NATPMP_TRYAGAIN;
    timeval retry{};
    getnatpmprequesttimeout(n, &retry);
    const long retryMs = retry.tv_sec * 1000 + retry.tv_usec / 1000;
    const long leftMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd waitFor{n->s, POLLIN, 0};
    poll(&waitFor, 1, static_cast<int>(std::clamp(std::min(retryMs, leftMs), 1L, 100L)));
  }
}

std::string Reason(int r) {
  switch (r) {
    case NATPMP_TRYAGAIN:
      return "no answer";
    case NATPMP_ERR_RECVFROM:
      return "the router does not speak it";
    case NATPMP_ERR_NOGATEWAYSUPPORT:
      return "no answer after every retry";
    case NATPMP_ERR_UNSUPPORTEDVERSION:
      return "the router speaks another version";
    case NATPMP_ERR_NOTAUTHORIZED:
      return "refused (not authorized)";
    case NATPMP_ERR_NETWORKFAILURE:
      return "refused (the router is not connected)";
    case NATPMP_ERR_OUTOFRESOURCES:
      return "refused (no room)";
    default:
      return "error " + std::to_string(r);
  }
}

}  // namespace

bool NatPmpMap(uint32_t gateway, uint16_t internalPort, uint16_t suggestedPort,
               uint32_t lifetimeS, int boundMs, Mapping* out, std::string* why,
               const std::atomic<bool>* cancel) {
  natpmp_t n{};
  if (initnatpmp(&n, 1, gateway) < 0) {
    *why = "no socket";
    return false;
  }
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(boundMs);
  natpmpresp_t answer{};
  Mapping made;
  made.method = Method::kNatPmp;
  bool ok = true;
  int r = 0;
  if (lifetimeS != 0) {
    r = NATPMP_ERR_SENDERR;
    if (sendpublicaddressrequest(&n) >= 0) r = Await(&n, &answer, deadline, cancel);
    ok = r == 0;
    if (ok && (answer.type != NATPMP_RESPTYPE_PUBLICADDRESS ||
               answer.pnu.publicaddress.addr.s_addr == 0)) {
      ok = false;
      r = NATPMP_ERR_UNDEFINEDERROR;
    }
    made.externalIp = answer.pnu.publicaddress.addr.s_addr;
  }
  if (ok) {
    r = NATPMP_ERR_SENDERR;
    if (sendnewportmappingrequest(&n, NATPMP_PROTOCOL_UDP, internalPort, suggestedPort,
                                  lifetimeS) >= 0) {
      r = Await(&n, &answer, deadline, cancel);
    }
    ok = r == 0;
    if (ok && (answer.type != NATPMP_RESPTYPE_UDPPORTMAPPING ||
               answer.pnu.newportmapping.privateport != internalPort ||
               (lifetimeS != 0 && (answer.pnu.newportmapping.mappedpublicport == 0 ||
                                   answer.pnu.newportmapping.lifetime == 0)))) {
      ok = false;
      r = NATPMP_ERR_UNDEFINEDERROR;
    }
    made.externalPort = answer.pnu.newportmapping.mappedpublicport;
    made.lifetimeS = answer.pnu.newportmapping.lifetime;
  }
  closenatpmp(&n);
  if (!ok) {
    *why = r == NATPMP_ERR_UNDEFINEDERROR ? "an answer that does not fit the request" : Reason(r);
    return false;
  }
  *out = made;
  return true;
}

}  // namespace sorumedo::nat
