// The UPnP IGD attempt through miniupnpc: find the router (by the multicast search, or at a
// description URL given), then add the mapping and read the external address. A router whose
// own external address is private (behind a second translation, as many homes are) is taken
// as well as a plainly connected one: the mapping still opens its port.
#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <algorithm>
#include <cstring>

#include "platform/nat/port_mapping.h"

namespace sorumedo::nat {
namespace {

constexpr int kConflictInMappingEntry = 718;
constexpr int kOnlyPermanentLeasesSupported = 725;
constexpr char kDescription[] = "Sorumedo";

std::string ErrorText(int r) {
  const char* text = strupnperror(r);
  return "error " + std::to_string(r) + (text != nullptr ? std::string(" ") + text : "");
}

}  // namespace

bool UpnpFind(const std::string& descriptionUrl, int boundMs, UpnpTarget* out, std::string* why) {
  UPNPUrls urls{};
  IGDdatas data{};
  char lan[64] = {0};
  int found = 0;
  if (!descriptionUrl.empty()) {
    found = UPNP_GetIGDFromUrl(descriptionUrl.c_str(), &urls, &data, lan, sizeof(lan));
    if (found != 1) {
      *why = "no router description at " + descriptionUrl;
      FreeUPNPUrls(&urls);
      return false;
    }
  } else {
    int error = 0;
    UPNPDev* devices = upnpDiscover(std::clamp(boundMs / 2, 100, 2000), nullptr, nullptr,
                                    UPNP_LOCAL_PORT_ANY, 0, 2, &error);
    if (devices == nullptr) {
      *why = "no router answered the search";
      return false;
    }
    found = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof(lan));
    freeUPNPDevlist(devices);
    // 1: connected; 2: the router says it is not connected or its external address is
    // private, which a router behind another translation says too. Both can map.
    if (found != 1 && found != 2) {
      *why = found == 0 ? "no gateway among the devices that answered"
                        : "the device that answered is no gateway";
      FreeUPNPUrls(&urls);
      return false;
    }
  }
  if (urls.controlURL == nullptr || urls.controlURL[0] == '\0' || data.first.servicetype[0] == '\0') {
    *why = "the router describes no service to map with";
    FreeUPNPUrls(&urls);
    return false;
  }
  out->controlUrl = urls.controlURL;
  out->serviceType = data.first.servicetype;
  out->lanAddress = lan;
  FreeUPNPUrls(&urls);
  if (out->lanAddress.empty()) {
    *why = "no address of ours toward the router";
    return false;
  }
  return true;
}

bool UpnpMap(const UpnpTarget& target, uint16_t internalPort, uint16_t suggestedPort,
             uint32_t lifetimeS, Mapping* out, std::string* why) {
  uint16_t external = suggestedPort != 0 ? suggestedPort : internalPort;
  std::string lease = std::to_string(lifetimeS);
  const std::string internal = std::to_string(internalPort);
  int r = -1;
  for (int attempt = 0; attempt < 6; ++attempt) {
    r = UPNP_AddPortMapping(target.controlUrl.c_str(), target.serviceType.c_str(),
                            std::to_string(external).c_str(), internal.c_str(),
                            target.lanAddress.c_str(), kDescription, "UDP", nullptr,
                            lease.c_str());
    if (r == UPNPCOMMAND_SUCCESS) break;
    if (r == kOnlyPermanentLeasesSupported && lease != "0") {
      lease = "0";  // unmapped at close, since it never runs out
    } else if (r == kConflictInMappingEntry) {
      external = static_cast<uint16_t>(external == 65535 ? 1024 : external + 1);
    } else {
      break;
    }
  }
  if (r != UPNPCOMMAND_SUCCESS) {
    *why = "refused (" + ErrorText(r) + ")";
    return false;
  }
  char address[40] = {0};
  in_addr external4{};
  r = UPNP_GetExternalIPAddress(target.controlUrl.c_str(), target.serviceType.c_str(), address);
  address[sizeof(address) - 1] = '\0';
  if (r != UPNPCOMMAND_SUCCESS || inet_pton(AF_INET, address, &external4) != 1 ||
      external4.s_addr == 0) {
    *why = r != UPNPCOMMAND_SUCCESS ? "no external address (" + ErrorText(r) + ")"
                                    : "no external address";
    std::string ignored;
    UpnpUnmap(target, external, &ignored);
    return false;
  }
  out->method = Method::kUpnp;
  out->externalIp = external4.s_addr;
  out->externalPort = external;
  out->lifetimeS = lease == "0" ? 0 : lifetimeS;
  return true;
}

bool UpnpUnmap(const UpnpTarget& target, uint16_t externalPort, std::string* why) {
  const int r = UPNP_DeletePortMapping(target.controlUrl.c_str(), target.serviceType.c_str(),
                                       std::to_string(externalPort).c_str(), "UDP", nullptr);
  if (r != UPNPCOMMAND_SUCCESS) {
    *why = ErrorText(r);
    return false;
  }
  return true;
}

}  // namespace sorumedo::nat
