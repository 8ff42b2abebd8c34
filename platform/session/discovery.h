// The UDP sockets of session discovery: the host's responder, bound to the discovery port with
// address reuse so that every host on one machine hears a broadcast query, and the searcher's
// socket that sends queries to the provider's targets and collects the replies.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/session/connection.h"

namespace sorumedo::session {

// Local: bound to 127.255.255.255 (hears loopback broadcasts only). LAN and Internet: bound to
// every address. It answers every query from its own port and the address the query arrived
// at. Returns the descriptor or -1.
int OpenResponderSocket(Provider provider, uint16_t port);

// The searcher's socket: it sends queries (broadcast allowed) and takes the replies. Local:
// bound to 127.0.0.1.
int OpenSearchSocket(Provider provider);

// Where a query goes: Local 127.255.255.255; LAN the broadcast address of every IPv4 interface
// that has one, and the loopback broadcast; Internet the host's address (none without one).
std::vector<sockaddr_in> QueryTargets(Provider provider, uint32_t internetHost, uint16_t port);

// The IPv4 address (network order) of a host name or dotted address; 0 when unknown.
uint32_t ResolveIPv4(const char* host);

bool IsLoopback(uint32_t ipNetworkOrder);

void CloseSocket(int* fd);

// When the searcher's last two queries went out (an answer may come to either), so that each
// host's round trip is the time from the query to that host's answer to it.
class QueryTimes {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  void Sent(uint32_t nonce, TimePoint at);
  // The round trip of an answer to nonce that arrived at `at`; none when nonce is not one of
  // the last two queries' (a stale or forged answer). An answer timed before its query (a clock
  // that went back) counts 0.
  std::optional<std::chrono::microseconds> Answered(uint32_t nonce, TimePoint at) const;

 private:
  struct Query {
    bool sent = false;
    uint32_t nonce = 0;
    TimePoint at{};
  };
  Query last_;
  Query before_;
};

}  // namespace sorumedo::session
