/*
 * Reads and writes the text that describes a provider's connection. ParseConnectionData splits it
 * into pairs, checks numbers with ParseNumber and fills the caller's settings only when the whole
 * text is good. MakeConnectionData writes a text with some of the same keys and takes the
 * discovery port from DiscoveryPortFromEnvironment, which applies the parser's own range of 1 to
 * 65535.
 */
#include "platform/session/connection.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace sorumedo::session {

// Our own provider identifiers (random numbers made once for this game).
const Guid kLocalProviderGuid = {{0x5C, 0x1E, 0x0A, 0x93, 0x7B, 0x42, 0x4D, 0x1F, 0x9A, 0x30, 0x6E,
                                  0x21, 0xC4, 0x8B, 0x10, 0x01}};
const Guid kLanProviderGuid = {{0x5C, 0x1E, 0x0A, 0x93, 0x7B, 0x42, 0x4D, 0x1F, 0x9A, 0x30, 0x6E,
                                0x21, 0xC4, 0x8B, 0x10, 0x02}};
const Guid kInternetProviderGuid = {{0x5C, 0x1E, 0x0A, 0x93, 0x7B, 0x42, 0x4D, 0x1F, 0x9A, 0x30,
                                     0x6E, 0x21, 0xC4, 0x8B, 0x10, 0x03}};

bool ParseNumber(std::string_view text, uint32_t low, uint32_t high, uint32_t* out) {
  // Nine digits reach at most 999999999, so the sum below cannot overflow 32 bits. Leading zeros
  // count as digits too.
  if (text.empty() || text.size() > 9) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

bool ParseConnectionData(const char* text, ConnectionSettings* out) {
  if (text == nullptr || out == nullptr) return false;
  // Looks one byte past the limit: 1024 bytes still pass, while 1025 means too long, without
  // reading further.
  const size_t length = strnlen(text, kMaxConnectionDataBytes + 1);
  if (length > kMaxConnectionDataBytes) return false;
  // Filled locally, so that *out stays untouched when a later pair is refused.
  ConnectionSettings settings;
  bool haveProvider = false;
  std::string_view rest(text, length);
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    std::string_view pair = rest.substr(0, end);
    // Of "provider=lan;port=5000" the first round takes "provider=lan" and leaves "port=5000"; the
    // second finds no ';' and leaves nothing, which ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Doubled or trailing semicolons are harmless.
    if (pair.empty()) continue;
    // Only the first '=' splits, so "host=a=b" gives the value "a=b".
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = pair.substr(0, eq);
    const std::string_view value = pair.substr(eq + 1);
    uint32_t number = 0;
    if (key == "provider") {
      if (value == "local") {
        settings.provider = Provider::kLocal;
      } else if (value == "lan") {
        settings.provider = Provider::kLan;
      } else if (value == "internet") {
        settings.provider = Provider::kInternet;
      } else {
        return false;
      }
      // A repeated key is no error: the last one wins.
      haveProvider = true;
    } else if (key == "host") {
      if (value.size() > 253) return false;
      settings.host.assign(value);
    } else if (key == "lasthost") {
      if (value.size() > 253) return false;
      settings.lastHost.assign(value);
    } else if (key == "self") {
      // "self=0" refuses the whole text; leaving the key out is how to say no.
      if (value != "1") return false;
      settings.self = true;
    } else if (key == "port") {
      if (!ParseNumber(value, 1, 65535, &number)) return false;
      settings.discoveryPort = static_cast<uint16_t>(number);
    } else if (key == "gameport") {
      if (!ParseNumber(value, 1, 65535, &number)) return false;
      settings.gamePort = static_cast<uint16_t>(number);
    } else if (key == "timeout") {
      if (!ParseNumber(value, 100, 600000, &number)) return false;
      settings.peerTimeoutMs = number;
    } else if (key == "refresh") {
      if (!ParseNumber(value, 50, 600000, &number)) return false;
      settings.refreshMs = number;
    } else {
      // A new key must be known here before any text names it, or that whole text is refused.
      return false;
    }
  }
  if (!haveProvider) return false;
  *out = settings;
  return true;
}

}  // namespace sorumedo::session

namespace sorumedo {

std::string MakeConnectionData(const char* provider, const char* hostAddress, uint16_t gamePort) {
  std::string text = "provider=";
  text += provider != nullptr ? provider : "local";
  if (hostAddress != nullptr && hostAddress[0] != '\0') {
    text += ";host=";
    text += hostAddress;
  }
  if (const uint16_t port = DiscoveryPortFromEnvironment(); port != 0) {
    text += ";port=" + std::to_string(port);
  }
  // The standard port can be left out, because ConnectionSettings starts with it.
  if (gamePort != 0 && gamePort != kSessionGamePort) {
    text += ";gameport=" + std::to_string(gamePort);
  }
  return text;
}

uint16_t DiscoveryPortFromEnvironment() {
  const char* text = std::getenv(kDiscoveryPortVariable);
  if (text == nullptr || text[0] == '\0') return 0;
  uint32_t port = 0;
  if (!session::ParseNumber(text, 1, 65535, &port)) {
    // Process-wide: the environment is the process's, and a bad value in it is said once per
    // process, however many session objects and provider lists ask for it.
    static std::atomic<bool> told{false};
    // exchange returns the earlier value, so only one of several threads arriving together prints.
    if (!told.exchange(true)) {
      std::fprintf(stderr, "sorumedo: %s must be a port number from 1 to 65535\n",
                   kDiscoveryPortVariable);
    }
    return 0;
  }
  return static_cast<uint16_t>(port);
}

}  // namespace sorumedo
