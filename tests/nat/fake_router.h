// A router that answers PCP and NAT-PMP on port 5351 of a loopback address of its own
// (127.x.y.z, drawn at random until one is free, so that runs side by side do not meet), with
// whatever datagrams a test hands it for each request. Every request is kept for the test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace sorumedo::testing {

class FakeRouter {
 public:
  using Bytes = std::vector<uint8_t>;
  // Given a request, the datagrams to send back (none: stay silent).
  using Answerer = std::function<std::vector<Bytes>(const Bytes& request)>;

  explicit FakeRouter(Answerer answerer) : answerer_(std::move(answerer)) {
    std::random_device random;
    for (int attempt = 0; attempt < 200 && fd_ < 0; ++attempt) {
      const uint32_t host = 0x7F000000u | (1 + random() % 254) << 16 | (random() % 256) << 8 |
                            (1 + random() % 254);
      const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(5351);
      address.sin_addr.s_addr = htonl(host);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        fd_ = fd;
        address_ = address.sin_addr.s_addr;
      } else {
        close(fd);
      }
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeRouter() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }

  uint32_t Address() const { return address_; }  // network order
  bool Ready() const { return fd_ >= 0; }

  std::vector<Bytes> Requests() {
    std::lock_guard<std::mutex> guard(mu_);
    return requests_;
  }
  // Waits until at least count requests came.
  bool WaitForRequests(size_t count, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mu_);
    return arrived_.wait_for(lock, wait, [&] { return requests_.size() >= count; });
  }

 private:
  void Run() {
    while (!stop_ && fd_ >= 0) {
      pollfd waitFor{fd_, POLLIN, 0};
      if (poll(&waitFor, 1, 20) <= 0) continue;
      uint8_t buffer[2048];
      sockaddr_in from{};
      socklen_t fromSize = sizeof(from);
      const ssize_t got = recvfrom(fd_, buffer, sizeof(buffer), 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromSize);
      if (got < 0) continue;
      const Bytes request(buffer, buffer + got);
      // Kept before it is answered: once the answer is in, the test may look.
      {
        std::lock_guard<std::mutex> guard(mu_);
        requests_.push_back(request);
      }
      arrived_.notify_all();
      for (const Bytes& answer : answerer_(request)) {
        sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
               fromSize);
      }
    }
  }

  Answerer answerer_;
  int fd_ = -1;
  uint32_t address_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable arrived_;
  std::vector<Bytes> requests_;
};

}  // namespace sorumedo::testing
