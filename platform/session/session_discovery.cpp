// The session host's side of discovery (answering queries) and the searcher's (sending
// queries and keeping the cache of sessions found), run by the network thread.
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "platform/session/discovery.h"
#include "platform/session/session.h"

namespace sorumedo::session {
namespace {

// The limit counts replies to all askers together, whatever address a query came from.
constexpr int kMaxRepliesPerSecond = 200;

// One datagram from the responder, with the local address it arrived at (IP_PKTINFO: the
// address a unicast query was sent to; for a broadcast, the address of the interface it came
// in on).
ssize_t ReceiveQuery(int fd, uint8_t* buffer, size_t size, sockaddr_in* source,
                     in_addr* arrivedAt, bool* haveArrival) {
  iovec io{buffer, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr message{};
  message.msg_name = source;
  message.msg_namelen = sizeof(*source);
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  const ssize_t got = recvmsg(fd, &message, MSG_TRUNC);
  *haveArrival = false;
  if (got < 0) return got;
  if ((message.msg_flags & MSG_TRUNC) != 0) return static_cast<ssize_t>(size) + 1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof(info));
      *arrivedAt = info.ipi_spec_dst;
      *haveArrival = true;
    }
  }
  return got;
}

// The reply, from the responder's own port and the address the query arrived at.
void SendReply(int fd, const std::vector<uint8_t>& bytes, const sockaddr_in& to, in_addr from) {
  iovec io{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr message{};
  message.msg_name = const_cast<sockaddr_in*>(&to);
  message.msg_namelen = sizeof(to);
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_spec_dst = from;
  std::memcpy(CMSG_DATA(c), &info, sizeof(info));
  sendmsg(fd, &message, 0);
}

}  // namespace

void Session::SendQueryLocked() {
  if (searchFd_ < 0) return;
  previousNonce_ = nonce_;
  nonce_ = nonce_ * 1664525u + 1013904223u +
           static_cast<uint32_t>(Clock::now().time_since_epoch().count());
  DiscoveryQuery query;
  query.application = enumApplication_;
  query.nonce = nonce_;
  queryTimes_.Sent(nonce_, Clock::now());
  const std::vector<uint8_t> bytes = EncodeQuery(query);
  for (const sockaddr_in& target :
       QueryTargets(settings_.provider, internetHost_, settings_.discoveryPort)) {
    sendto(searchFd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target),
           sizeof(target));
  }
  // Given an invite code: the host's own port too, the one its router forwards (the host
  // answers discovery there as well).
  if (settings_.provider == Provider::kInternet && invitePort_ != 0 && internetHost_ != 0) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = internetHost_;
    target.sin_port = htons(invitePort_);
    sendto(searchFd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target),
           sizeof(target));
  }
}

bool Session::MayReplyLocked() {
  // A reply is larger than a query: answer a bounded number per second so the responder
  // cannot be used to flood somebody else.
  const Clock::time_point now = Clock::now();
  if (now - replyWindowStart_ > std::chrono::seconds(1)) {
    replyWindowStart_ = now;
    repliesInWindow_ = 0;
  }
  return ++repliesInWindow_ <= kMaxRepliesPerSecond;
}

std::vector<uint8_t> Session::ReplyLocked(const DiscoveryQuery& query) const {
  DiscoveryReply reply;
  reply.nonce = query.nonce;
  reply.application = application_;
  reply.instance = instance_;
  reply.flags = sessionFlags_;
  reply.currentPlayers = static_cast<uint8_t>(std::min<size_t>(nodes_.size(), 255));
  reply.maxPlayers = static_cast<uint8_t>(maxPlayers_);
  reply.port = links_->Port();
  reply.name = sessionName_;
  // The host's player, by the name it was created with (none yet: just after Create).
  if (const auto self = nodes_.find(selfId_); self != nodes_.end() && self->second.hasPlayer) {
    reply.hostName = self->second.shortName;
  }
  return EncodeReply(reply);
}

bool Session::StrayDatagramLocked(const uint8_t* data, size_t size, LinkAddress from) {
  // A query that came to our own port (from a joiner given the invite code, through the
  // router's mapping of that port): answered from that port. Anything else is the links'.
  DiscoveryQuery query;
  if (!DecodeQuery(data, size, &query)) return false;
  if (settings_.provider != Provider::kInternet || state_ != State::kOpen || !IsHostLocked()) {
    return true;
  }
  if (!query.application.IsZero() && query.application != application_) return true;
  if (!MayReplyLocked()) return true;
  const std::vector<uint8_t> bytes = ReplyLocked(query);
  links_->SendStray(from, bytes.data(), bytes.size());
  return true;
}

void Session::DiscoveryLocked() {
  uint8_t buffer[2048];
  sockaddr_in source{};
  socklen_t sourceSize = sizeof(source);
  // Queries to the host.
  for (int i = 0; i < 64 && responderFd_ >= 0; ++i) {
    // The answer leaves from the address and port the query came to: a router in front of
    // the searcher lets in only what comes from where it sent, and a host with several
    // addresses would otherwise answer from whichever the routing table puts first.
    in_addr arrivedAt{};
    bool haveArrival = false;
    const ssize_t got = ReceiveQuery(responderFd_, buffer, sizeof(buffer), &source, &arrivedAt,
                                     &haveArrival);
    if (got < 0) break;
    DiscoveryQuery query;
    if (static_cast<size_t>(got) > sizeof(buffer) ||
        !DecodeQuery(buffer, static_cast<size_t>(got), &query)) {
      ++malformed_;
      continue;
    }
    if (settings_.provider == Provider::kLocal && !IsLoopback(source.sin_addr.s_addr)) continue;
    if (state_ != State::kOpen || !IsHostLocked() || !links_->IsOpen() || !haveArrival) continue;
    if (!query.application.IsZero() && query.application != application_) continue;
    if (!MayReplyLocked()) continue;
    const std::vector<uint8_t> bytes = ReplyLocked(query);
    SendReply(responderFd_, bytes, source, arrivedAt);
  }
  // Replies to our queries.
  for (int i = 0; i < 256 && searchFd_ >= 0; ++i) {
    sourceSize = sizeof(source);
    const ssize_t got = recvfrom(searchFd_, buffer, sizeof(buffer), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&source), &sourceSize);
    if (got < 0) break;
    DiscoveryReply reply;
    if (static_cast<size_t>(got) > sizeof(buffer) ||
        !DecodeReply(buffer, static_cast<size_t>(got), &reply)) {
      ++malformed_;
      continue;
    }
    // The round trip: from the query this answers to its arrival. An answer to neither of
    // the last two queries is stale or forged.
    const std::optional<std::chrono::microseconds> roundTrip =
        queryTimes_.Answered(reply.nonce, Clock::now());
    if (!roundTrip.has_value()) continue;
    if (settings_.provider == Provider::kLocal && !IsLoopback(source.sin_addr.s_addr)) continue;
    // A reply from another port than the discovery port came from the host's own port (asked
    // through its invite code): that port, as seen from here, is where to dial it.
    if (ntohs(source.sin_port) != settings_.discoveryPort) reply.port = ntohs(source.sin_port);
    CachedSession& entry = cache_[reply.instance.ToString()];
    entry.reply = std::move(reply);
    entry.ip = source.sin_addr.s_addr;
    entry.lastSeen = Clock::now();
    entry.roundTrip = *roundTrip;
    ++discoveryReplies_;
    answered_ = true;
  }
}

}  // namespace sorumedo::session
