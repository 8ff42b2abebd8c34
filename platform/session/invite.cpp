#include "platform/session/invite.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>

#include "platform/session/invite_code.h"
#include "platform/session/session.h"

namespace sorumedo::session {
namespace {

// This computer's address as others would see it without a mapping: the one toward the
// default gateway, else the first address of an interface that is up and not loopback.
uint32_t OwnAddress() {
  if (const uint32_t gateway = nat::DefaultGateway(); gateway != 0) {
    if (const uint32_t local = nat::LocalAddressToward(gateway); local != 0) return local;
  }
  uint32_t found = 0;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  for (ifaddrs* a = list; a != nullptr && found == 0; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    found = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
  }
  freeifaddrs(list);
  return found;
}

}  // namespace

bool Session::HostInviteCode(uint32_t waitMs, std::string* code, bool* mayNotBeReached) {
  std::shared_ptr<nat::PortMapper> mapper;
  {
    std::lock_guard<std::mutex> guard(mu_);
    if (state_ != State::kOpen || !IsHostLocked() || inviteSecret_ == 0) return false;
    mapper = mapper_;
  }
  nat::Mapping mapping;
  if (mapper != nullptr) {
    mapper->WaitSettled(std::chrono::milliseconds(waitMs));
    mapping = mapper->Current();
  }
  std::lock_guard<std::mutex> guard(mu_);
  if (state_ != State::kOpen || !IsHostLocked() || inviteSecret_ == 0) return false;
  InviteCode invite;
  invite.secret = inviteSecret_;
  if (mapping.method != nat::Method::kNone) {
    invite.ip = mapping.externalIp;
    invite.port = mapping.externalPort;
  } else if (const char* named = std::getenv("SORUMEDO_INVITE_ADDRESS");
             named != nullptr && inet_pton(AF_INET, named, &invite.ip) == 1) {
    // Named by hand: a forward made on the router, or this computer in the tests.
    invite.port = links_->Port();
  } else {
    invite.ip = OwnAddress();
    if (invite.ip == 0) invite.ip = htonl(INADDR_LOOPBACK);
    invite.port = links_->Port();
  }
  *code = EncodeInviteCode(invite);
  *mayNotBeReached = mapping.method == nat::Method::kNone && !nat::IsPublicIPv4(invite.ip);
  return true;
}

}  // namespace sorumedo::session

namespace sorumedo {

bool GetSessionInviteCode(IDirectPlay4A* session, uint32_t waitMs, std::string* code,
                          bool* mayNotBeReached) {
  auto* s = dynamic_cast<session::Session*>(session);
  if (s == nullptr || code == nullptr || mayNotBeReached == nullptr) return false;
  return s->HostInviteCode(waitMs, code, mayNotBeReached);
}

}  // namespace sorumedo
