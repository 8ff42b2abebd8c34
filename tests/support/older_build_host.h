// A session host of an older build, as far as discovery goes: it answers every query it hears
// in the older answer form (no host name, no network protocol). Listening on 127.0.0.1 at a
// port of its own (Internet provider tests), or on the loopback broadcast at the discovery port
// beside the real hosts (Local provider), where it answers from another socket of 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/session/wire.h"

namespace sorumedo::testing {

class OlderBuildHost {
 public:
  // port 0: a free one on 127.0.0.1; else the loopback broadcast at that port.
  OlderBuildHost(const std::string& name, uint8_t players, uint16_t port = 0)
      : name_(name), players_(players) {
    listen_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(port == 0 ? INADDR_LOOPBACK : 0x7FFFFFFF);
    self.sin_port = htons(port);
    ok_ = bind(listen_, reinterpret_cast<sockaddr*>(&self), sizeof(self)) == 0;
    socklen_t size = sizeof(self);
    getsockname(listen_, reinterpret_cast<sockaddr*>(&self), &size);
    port_ = ntohs(self.sin_port);
    answer_ = listen_;
    if (port != 0) {  // a datagram cannot leave from the broadcast address
      answer_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ok_ = ok_ && bind(answer_, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0;
    }
    thread_ = std::thread([this] { Answer(); });
  }
  ~OlderBuildHost() {
    stop_ = true;
    thread_.join();
    if (answer_ != listen_) close(answer_);
    close(listen_);
  }
  OlderBuildHost(const OlderBuildHost&) = delete;
  OlderBuildHost& operator=(const OlderBuildHost&) = delete;

  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }

 private:
  void Answer() {
    while (!stop_) {
      pollfd wait{listen_, POLLIN, 0};
      if (poll(&wait, 1, 20) != 1) continue;
      uint8_t buffer[2048];
      sockaddr_in from{};
      socklen_t fromSize = sizeof(from);
      const ssize_t got = recvfrom(listen_, buffer, sizeof(buffer), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromSize);
      session::DiscoveryQuery query;
      if (got <= 0 || !session::DecodeQuery(buffer, static_cast<size_t>(got), &query)) continue;
      session::DiscoveryReply reply;
      reply.nonce = query.nonce;
      reply.application = applicationGuid;
      reply.instance.bytes[0] = 0x01;
      reply.instance.bytes[15] = 0xD0;
      reply.currentPlayers = players_;
      reply.maxPlayers = 8;
      reply.port = 1;  // never dialled
      reply.name = name_;
      reply.protocol = kOldReplyProtocol;
      const std::vector<uint8_t> bytes = session::EncodeReply(reply);
      sendto(answer_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), fromSize);
    }
  }

  std::string name_;
  uint8_t players_;
  int listen_ = -1;
  int answer_ = -1;
  bool ok_ = false;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sorumedo::testing
