// Port mapping on the player's router, so that others can reach this program's UDP port from
// outside: PCP (our own client, platform/nat/pcp.h), NAT-PMP (libnatpmp) and UPnP IGD
// (miniupnpc), tried in that order, each bounded to a few seconds. The external address and
// port come from the router's answer. A PortMapper runs the attempts on a thread of its own,
// renews the lease at half its life and takes the mapping away again when it stops.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/nat/pcp.h"

namespace sorumedo::nat {

enum class Method { kNone, kPcp, kNatPmp, kUpnp };

// "PCP", "NAT-PMP", "UPnP", or "none".
const char* MethodName(Method method);

struct Mapping {
  Method method = Method::kNone;
  uint32_t externalIp = 0;    // network order
  uint16_t externalPort = 0;  // host order
  uint32_t lifetimeS = 0;     // what the router granted; 0 for a UPnP mapping without a lease
};

struct MapperOptions {
  // The router to ask (network order); 0: the default route's gateway.
  uint32_t gateway = 0;
  // PCP's port on the router (tests move it; NAT-PMP's is libnatpmp's, 5351).
  uint16_t pcpPort = kPcpPort;
  // UPnP: the device's description, which skips the search by multicast (tests); empty: search.
  std::string upnpDescriptionUrl;
  bool pcp = true;
  bool natPmp = true;
  bool upnp = true;
  // Each method's bound, and the lease asked for.
  int methodBoundMs = 2000;
  uint32_t lifetimeS = 7200;
};

// The environment's word: SORUMEDO_PORT_MAPPING=off (or 0) maps nothing at all (the tests set
// it, so that nothing is sent to this machine's real router), and a list of methods
// ("pcp,natpmp,upnp", any of them) tries only those; SORUMEDO_GATEWAY=<IPv4> names the router.
// False when mapping is off.
bool MapperOptionsFromEnvironment(MapperOptions* options);

// The gateway of the default route (network order), or 0.
uint32_t DefaultGateway();

// Our address on the way to ip (network order; nothing is sent), or 0.
uint32_t LocalAddressToward(uint32_t ip);

// Whether an address can be reached from the whole internet: not private, shared (carrier
// translation), loopback, link-local, documentation, multicast or reserved.
bool IsPublicIPv4(uint32_t ipNetworkOrder);

// Single attempts, each within boundMs (or until *cancel is set); false with the reason in
// *why. lifetimeS 0 removes. PCP: *request carries the nonce (kept for renewals and removal).
bool PcpMap(uint32_t gateway, uint16_t gatewayPort, PcpMapRequest* request, int boundMs,
            Mapping* out, std::string* why, const std::atomic<bool>* cancel = nullptr);
bool NatPmpMap(uint32_t gateway, uint16_t internalPort, uint16_t suggestedPort,
               uint32_t lifetimeS, int boundMs, Mapping* out, std::string* why,
               const std::atomic<bool>* cancel = nullptr);

// What a UPnP mapping needs to be renewed and removed.
struct UpnpTarget {
  std::string controlUrl;
  std::string serviceType;
  std::string lanAddress;
};
// Finds the router (by its description URL, or by the multicast search) within boundMs.
bool UpnpFind(const std::string& descriptionUrl, int boundMs, UpnpTarget* out, std::string* why);
bool UpnpMap(const UpnpTarget& target, uint16_t internalPort, uint16_t suggestedPort,
             uint32_t lifetimeS, Mapping* out, std::string* why);
bool UpnpUnmap(const UpnpTarget& target, uint16_t externalPort, std::string* why);

class PortMapper {
 public:
  explicit PortMapper(MapperOptions options);
  ~PortMapper();
  PortMapper(const PortMapper&) = delete;
  PortMapper& operator=(const PortMapper&) = delete;

  // Maps internalPort (UDP) on a thread of its own; once.
  void Start(uint16_t internalPort);
  // Waits until the first round of attempts is over or the wait runs out; true when it is over.
  bool WaitSettled(std::chrono::milliseconds wait);
  bool Settled();
  // The mapping in force (method kNone: none).
  Mapping Current();
  // How many times the lease was renewed (tests).
  int Renewals();
  // Takes the mapping away (within a second or two) and ends the thread.
  void Stop();

 private:
  void Run(uint16_t internalPort);
  bool TryAll(uint16_t internalPort, uint32_t gateway, Mapping* out);
  bool Renew(uint16_t internalPort, uint32_t gateway, const Mapping& current, Mapping* out);
  void Remove(uint16_t internalPort, uint32_t gateway, const Mapping& current);
  bool SleepUntil(std::chrono::steady_clock::time_point when);  // false once stopped

  const MapperOptions options_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::thread thread_;
  bool started_ = false;
  bool stop_ = false;
  std::atomic<bool> cancel_{false};  // set by Stop: an attempt under way gives up
  bool settled_ = false;
  int renewals_ = 0;
  Mapping current_;
  // The thread's own: the PCP request (its nonce) and the UPnP router of the mapping in force.
  PcpMapRequest pcpRequest_;
  UpnpTarget upnpTarget_;
};

}  // namespace sorumedo::nat
