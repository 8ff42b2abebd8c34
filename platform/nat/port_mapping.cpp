// The order of the attempts, the lease's renewals and the removal (PortMapper), and what the
// attempts need to know of this machine: its default gateway and its address toward it.
#include "platform/nat/port_mapping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace sorumedo::nat {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A lease renewed at half its life; a lease granted shorter than this is renewed after this
// long anyway (a router's answer must not make us ask it in a tight loop).
constexpr uint32_t kShortestRenewalS = 2;
constexpr int kRemoveBoundMs = 1000;

std::string AddressText(uint32_t ipNetworkOrder) {
  char text[INET_ADDRSTRLEN] = "?";
  in_addr address{};
  address.s_addr = ipNetworkOrder;
  inet_ntop(AF_INET, &address, text, sizeof(text));
  return text;
}

}  // namespace

const char* MethodName(Method method) {
  switch (method) {
    case Method::kPcp:
      return "PCP";
    case Method::kNatPmp:
      return "NAT-PMP";
    case Method::kUpnp:
      return "UPnP";
    case Method::kNone:
      break;
  }
  return "none";
}

// Returns false only when mapping is switched off, and then leaves *options as it was. An unset or
// empty variable, or "on", keeps the methods already chosen in *options.
bool MapperOptionsFromEnvironment(MapperOptions* options) {
  const char* mapping = std::getenv("SORUMEDO_PORT_MAPPING");
  if (mapping != nullptr && (std::strcmp(mapping, "off") == 0 || std::strcmp(mapping, "0") == 0)) {
    return false;
  }
  if (mapping != nullptr && *mapping != '\0' && std::strcmp(mapping, "on") != 0) {
    // The added commas make each search match a whole word: "pcp,upnp" becomes ",pcp,upnp,", which
    // turns NAT-PMP off. In "pcp, upnp" the space keeps UPnP from being found.
    const std::string methods = std::string(",") + mapping + ",";
    options->pcp = methods.find(",pcp,") != std::string::npos;
    options->natPmp = methods.find(",natpmp,") != std::string::npos;
    options->upnp = methods.find(",upnp,") != std::string::npos;
  }
  if (const char* gateway = std::getenv("SORUMEDO_GATEWAY"); gateway != nullptr && *gateway) {
    in_addr address{};
    if (inet_pton(AF_INET, gateway, &address) == 1) {
      options->gateway = address.s_addr;
    } else {
      std::fprintf(stderr, "sorumedo: SORUMEDO_GATEWAY must be an IPv4 address (ignored)\n");
    }
  }
  return true;
}

// Picks the gateway of the default route with the lowest metric, in network order; of equal
// metrics the first listed wins. Returns 0 when there is no such route or the table cannot be
// read.
uint32_t DefaultGateway() {
  // Iface Destination Gateway Flags RefCnt Use Metric Mask ..., the addresses in hex as the
  // kernel holds them (network order read as a number of this machine).
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // the header
  uint32_t best = 0;
  unsigned long bestMetric = ~0ul;
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refs, use, metric, mask;
    if (!(fields >> iface >> destination >> gateway >> flags >> refs >> use >> metric >> mask)) {
      continue;
    }
    const unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
    constexpr unsigned long kUp = 0x1, kGatewayFlag = 0x2;
    if (std::strtoul(destination.c_str(), nullptr, 16) != 0 ||
        std::strtoul(mask.c_str(), nullptr, 16) != 0 || (flagBits & kUp) == 0 ||
        (flagBits & kGatewayFlag) == 0) {
      continue;
    }
    const unsigned long metricValue = std::strtoul(metric.c_str(), nullptr, 10);
    const auto address = static_cast<uint32_t>(std::strtoul(gateway.c_str(), nullptr, 16));
    if (address != 0 && metricValue < bestMetric) {
      best = address;
      bestMetric = metricValue;
    }
  }
  return best;
}

uint32_t LocalAddressToward(uint32_t ip) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPcpPort);
  to.sin_addr.s_addr = ip;
  uint32_t local = 0;
  // Connecting a UDP socket only picks the route and the source address; nothing is sent.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0) {
    sockaddr_in mine{};
    socklen_t size = sizeof(mine);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &size) == 0) {
      local = mine.sin_addr.s_addr;
    }
  }
  close(fd);
  return local;
}

bool IsPublicIPv4(uint32_t ipNetworkOrder) {
  const uint32_t a = ntohl(ipNetworkOrder);
  struct Range {
    uint32_t base;
    int bits;
  };
  static constexpr Range kNotPublic[] = {
      {0x00000000, 8},   // "this network"
      {0x0A000000, 8},   // private
      {0x64400000, 10},  // shared address space (carrier-grade translation)
      {0x7F000000, 8},   // loopback
      {0xA9FE0000, 16},  // link-local
      {0xAC100000, 12},  // private
      {0xC0000000, 24},  // protocol assignments
      {0xC0000200, 24},  // documentation
      {0xC0A80000, 16},  // private
      {0xC6120000, 15},  // benchmarking
      {0xC6336400, 24},  // documentation
      {0xCB007100, 24},  // documentation
      {0xE0000000, 4},   // multicast
      {0xF0000000, 4},   // reserved and broadcast
  };
  for (const Range& range : kNotPublic) {
    const uint32_t mask = ~0u << (32 - range.bits);
    if ((a & mask) == range.base) return false;
  }
  return true;
}

PortMapper::PortMapper(MapperOptions options) : options_(std::move(options)) {}

PortMapper::~PortMapper() { Stop(); }

// Starts the one worker thread; a further call does nothing, even with another port or after Stop,
// since started_ stays set.
void PortMapper::Start(uint16_t internalPort) {
  std::lock_guard<std::mutex> guard(mu_);
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this, internalPort] { Run(internalPort); });
}

// Waits until the first round of attempts has ended, with or without a mapping; Current tells
// which. False when the time runs out, and at once when Start was not called.
bool PortMapper::WaitSettled(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, wait, [this] { return settled_ || !started_; }) && settled_;
}

bool PortMapper::Settled() {
  std::lock_guard<std::mutex> guard(mu_);
  return settled_;
}

Mapping PortMapper::Current() {
  std::lock_guard<std::mutex> guard(mu_);
  return current_;
}

int PortMapper::Renewals() {
  std::lock_guard<std::mutex> guard(mu_);
  return renewals_;
}

// stop_ is set under mu_ so that a sleeper cannot test it and then miss the notify; cancel_ is the
// flag that running PCP and NAT-PMP attempts poll. The join also waits for the removal at the end
// of Run, and a second call finds nothing to join.
void PortMapper::Stop() {
  {
    std::lock_guard<std::mutex> guard(mu_);
    stop_ = true;
  }
  cancel_ = true;
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// True when the time has come, false once Stop was called. max() gets a plain wait because a timed
// wait may convert the time to another clock and overflow.
bool PortMapper::SleepUntil(SteadyClock::time_point when) {
  std::unique_lock<std::mutex> lock(mu_);
  if (when == SteadyClock::time_point::max()) {
    changed_.wait(lock, [this] { return stop_; });
  } else {
    changed_.wait_until(lock, when, [this] { return stop_; });
  }
  return !stop_;
}

// Tries PCP, NAT-PMP and UPnP in that order and stops at the first success, leaving in pcpRequest_
// or upnpTarget_ what renewal and removal need. Those members take no lock, as TryAll, Renew and
// Remove run on the worker thread. Failures are gathered into one log line, such as "PCP: no
// answer; NAT-PMP: no answer".
bool PortMapper::TryAll(uint16_t internalPort, uint32_t gateway, Mapping* out) {
  std::string said;
  auto note = [&said](const char* method, const std::string& why) {
    if (!said.empty()) said += "; ";
    said += std::string(method) + ": " + why;
  };
  std::string why;
  if (options_.pcp && gateway != 0) {
    PcpMapRequest request;
    std::random_device random;
    for (uint8_t& byte : request.nonce) byte = static_cast<uint8_t>(random());
    request.internalPort = internalPort;
    request.suggestedPort = internalPort;
    request.lifetimeS = options_.lifetimeS;
    if (PcpMap(gateway, options_.pcpPort, &request, options_.methodBoundMs, out, &why,
               &cancel_)) {
      pcpRequest_ = request;
      return true;
    }
    note("PCP", why);
  }
  if (options_.natPmp && gateway != 0) {
    if (NatPmpMap(gateway, internalPort, internalPort, options_.lifetimeS, options_.methodBoundMs,
                  out, &why, &cancel_)) {
      return true;
    }
    note("NAT-PMP", why);
  }
  // UpnpFind and UpnpMap are given no cancel flag, so it is tested before they start. This attempt
  // does not use the gateway and is made even when none was found.
  if (options_.upnp && !cancel_) {
    UpnpTarget target;
    if (UpnpFind(options_.upnpDescriptionUrl, options_.methodBoundMs, &target, &why) &&
        UpnpMap(target, internalPort, internalPort, options_.lifetimeS, out, &why)) {
      upnpTarget_ = target;
      return true;
    }
    note("UPnP", why);
  }
  if (gateway == 0 && (options_.pcp || options_.natPmp)) note("PCP, NAT-PMP", "no default gateway");
  std::fprintf(stderr, "sorumedo: UDP port %u is not mapped on the router (%s)\n", internalPort,
               said.c_str());
  return false;
}

// Asks the method that made the mapping for a new lease, suggesting the external port now held so
// that the public endpoint can stay the same. The answer may still name another port, so the
// caller must take over *out.
bool PortMapper::Renew(uint16_t internalPort, uint32_t gateway, const Mapping& current,
                       Mapping* out) {
  std::string why;
  bool renewed = false;
  switch (current.method) {
    case Method::kPcp: {
      // The same nonce: the router renews the mapping it made for it.
      PcpMapRequest request = pcpRequest_;
      request.suggestedPort = current.externalPort;
      renewed = PcpMap(gateway, options_.pcpPort, &request, options_.methodBoundMs, out, &why,
                       &cancel_);
      break;
    }
    case Method::kNatPmp:
      renewed = NatPmpMap(gateway, internalPort, current.externalPort, options_.lifetimeS,
                          options_.methodBoundMs, out, &why, &cancel_);
      break;
    case Method::kUpnp:
      renewed = UpnpMap(upnpTarget_, internalPort, current.externalPort, options_.lifetimeS, out,
                        &why);
      break;
    case Method::kNone:
      break;
  }
  if (!renewed) {
    std::fprintf(stderr, "sorumedo: the %s mapping of UDP port %u was not renewed (%s)\n",
                 MethodName(current.method), internalPort, why.c_str());
  }
  return renewed;
}

// The PCP and NAT-PMP calls are not given cancel_: Stop has set it or is about to, and they would
// give up before an answer could come. kRemoveBoundMs limits them instead.
void PortMapper::Remove(uint16_t internalPort, uint32_t gateway, const Mapping& current) {
  std::string why;
  Mapping gone;
  bool removed = false;
  switch (current.method) {
    case Method::kPcp: {
      PcpMapRequest request = pcpRequest_;
      request.lifetimeS = 0;
      request.suggestedPort = 0;
      removed = PcpMap(gateway, options_.pcpPort, &request, kRemoveBoundMs, &gone, &why);
      break;
    }
    case Method::kNatPmp:
      // The two zeros are the suggested port and the lifetime; the mapping to remove is named by
      // internalPort.
      removed = NatPmpMap(gateway, internalPort, 0, 0, kRemoveBoundMs, &gone, &why);
      break;
    case Method::kUpnp:
      removed = UpnpUnmap(upnpTarget_, current.externalPort, &why);
      break;
    case Method::kNone:
      return;
  }
  if (!removed) {
    std::fprintf(stderr, "sorumedo: the %s mapping of UDP port %u was not removed (%s)\n",
                 MethodName(current.method), internalPort, why.c_str());
  }
}

// The worker thread: it maps, publishes the result, sleeps and renews until Stop, then removes
// what is left. Network calls are made without mu_, so Current and Settled do not block on a slow
// router.
void PortMapper::Run(uint16_t internalPort) {
  const uint32_t gateway = options_.gateway != 0 ? options_.gateway : DefaultGateway();
  Mapping mapping;
  const bool mapped = TryAll(internalPort, gateway, &mapping);
  auto granted = SteadyClock::now();
  if (mapped) {
    std::fprintf(stderr, "sorumedo: UDP port %u mapped by %s to %s:%u for %u s\n", internalPort,
                 MethodName(mapping.method), AddressText(mapping.externalIp).c_str(),
                 mapping.externalPort, mapping.lifetimeS);
  }
  {
    std::lock_guard<std::mutex> guard(mu_);
    current_ = mapped ? mapping : Mapping();
    settled_ = true;
  }
  changed_.notify_all();
  for (;;) {
    const Mapping now = Current();
    SteadyClock::time_point renewAt = SteadyClock::time_point::max();
    if (now.method != Method::kNone && now.lifetimeS != 0) {
      // A lease of 3600 s is renewed after 1800 s; one of 3 s would give 1, which is raised to 2.
      // With no mapping or a lifetime of 0, renewAt stays at max() and the thread sleeps until
      // Stop.
      renewAt = granted + std::chrono::seconds(std::max(now.lifetimeS / 2, kShortestRenewalS));
    }
    if (!SleepUntil(renewAt)) break;
    Mapping renewed;
    bool ok = Renew(internalPort, gateway, now, &renewed);
    // A failed renewal runs the whole order again, with a new nonce and perhaps another method;
    // success here counts in renewals_ too.
    if (!ok) ok = TryAll(internalPort, gateway, &renewed);
    granted = SteadyClock::now();
    std::lock_guard<std::mutex> guard(mu_);
    current_ = ok ? renewed : Mapping();
    if (ok) ++renewals_;
  }
  const Mapping last = Current();
  Remove(internalPort, gateway, last);
  std::lock_guard<std::mutex> guard(mu_);
  current_ = Mapping();
}

}  // namespace sorumedo::nat
