// The session host's side of discovery (answering queries) and the searcher's (sending
// queries and keeping the cache of sessions found), run by the network thread.
#include <sys/socket.h>

#include <algorithm>

#include "platform/session/discovery.h"
#include "platform/session/session.h"

namespace sorumedo::session {
namespace {

constexpr int kMaxRepliesPerSecond = 200;

}  // namespace

void Session::SendQueryLocked() {
  if (searchFd_ < 0) return;
  previousNonce_ = nonce_;
  nonce_ = nonce_ * 1664525u + 1013904223u +
           static_cast<uint32_t>(Clock::now().time_since_epoch().count());
  DiscoveryQuery query;
  query.application = enumApplication_;
  query.nonce = nonce_;
  const std::vector<uint8_t> bytes = EncodeQuery(query);
  for (const sockaddr_in& target :
       QueryTargets(settings_.provider, internetHost_, settings_.discoveryPort)) {
    sendto(searchFd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target),
           sizeof(target));
  }
}

void Session::DiscoveryLocked() {
  uint8_t buffer[2048];
  sockaddr_in source{};
  socklen_t sourceSize = sizeof(source);
  // Queries to the host.
  for (int i = 0; i < 64 && responderFd_ >= 0; ++i) {
    sourceSize = sizeof(source);
    const ssize_t got = recvfrom(responderFd_, buffer, sizeof(buffer), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&source), &sourceSize);
    if (got < 0) break;
    DiscoveryQuery query;
    if (static_cast<size_t>(got) > sizeof(buffer) ||
        !DecodeQuery(buffer, static_cast<size_t>(got), &query)) {
      ++malformed_;
      continue;
    }
    if (settings_.provider == Provider::kLocal && !IsLoopback(source.sin_addr.s_addr)) continue;
    if (state_ != State::kOpen || !IsHostLocked() || !links_->IsOpen() || searchFd_ < 0) continue;
    if (!query.application.IsZero() && query.application != application_) continue;
    // A reply is larger than a query: answer a bounded number per second so the responder
    // cannot be used to flood somebody else.
    const Clock::time_point now = Clock::now();
    if (now - replyWindowStart_ > std::chrono::seconds(1)) {
      replyWindowStart_ = now;
      repliesInWindow_ = 0;
    }
    if (++repliesInWindow_ > kMaxRepliesPerSecond) continue;
    DiscoveryReply reply;
    reply.nonce = query.nonce;
    reply.application = application_;
    reply.instance = instance_;
    reply.flags = sessionFlags_;
    reply.currentPlayers = static_cast<uint8_t>(std::min<size_t>(nodes_.size(), 255));
    reply.maxPlayers = static_cast<uint8_t>(maxPlayers_);
    reply.port = links_->Port();
    reply.name = sessionName_;
    const std::vector<uint8_t> bytes = EncodeReply(reply);
    sendto(searchFd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&source),
           sourceSize);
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
    if (reply.nonce != nonce_ && reply.nonce != previousNonce_) continue;  // stale or forged
    if (settings_.provider == Provider::kLocal && !IsLoopback(source.sin_addr.s_addr)) continue;
    CachedSession& entry = cache_[reply.instance.ToString()];
    entry.reply = std::move(reply);
    entry.ip = source.sin_addr.s_addr;
    entry.lastSeen = Clock::now();
    ++discoveryReplies_;
    answered_ = true;
  }
}

}  // namespace sorumedo::session
