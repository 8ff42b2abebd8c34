/*
 * Converts launch settings between three forms: the LaunchSettings struct, environment variables
 * and one contiguous memory block. Reading from either outside form fills a local struct, passes
 * it through ValidateLaunchSettings and only then moves it to the caller, so a failed read leaves
 * the caller's struct as it was. The block's size and its writing both rest on LayoutFor, which
 * keeps them in step. The writing directions do not validate, so their callers should pass
 * settings that are already valid.
 */
#include "platform/lobby/launch_settings.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/system/utf8.h"

namespace sorumedo {
namespace {

// Rounds n up to a multiple of alignment, which must not be 0. With 8, 13 becomes 20 / 8 * 8 = 16,
// and 16 stays 16.
constexpr size_t AlignUp(size_t n, size_t alignment) {
  return (n + alignment - 1) / alignment * alignment;
}

// Where each piece of a settings block lies.
struct BlockLayout {
  size_t sessionDesc;
  size_t playerName;
  size_t sessionNameText;
  size_t playerNameText;
  size_t addressText;
  size_t total;
};

// Places the records first, each rounded up to its own alignment, and the texts last, since
// characters need none. Each text takes its length plus one byte for the terminator: a session
// name of 5 bytes puts the player name 6 bytes after it.
BlockLayout LayoutFor(const LaunchSettings& settings) {
  BlockLayout layout;
  layout.sessionDesc = AlignUp(sizeof(ConnectionSettings), alignof(SessionDesc));
  layout.playerName = AlignUp(layout.sessionDesc + sizeof(SessionDesc), alignof(PlayerName));
  layout.sessionNameText = layout.playerName + sizeof(PlayerName);
  layout.playerNameText = layout.sessionNameText + settings.sessionName.size() + 1;
  layout.addressText = layout.playerNameText + settings.playerName.size() + 1;
  layout.total = layout.addressText + settings.address.size() + 1;
  return layout;
}

// True when text points at a zero-terminated string that lies wholly in [begin, end).
bool TextInside(const char* text, const uint8_t* begin, const uint8_t* end) {
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  // A pointer equal to end is refused as well, since even an empty text needs one byte for its
  // terminator.
  if (p == nullptr || p < begin || p >= end) return false;
  // The search stops at end, so a text that lacks a terminator inside the block is refused without
  // reading past it.
  return std::memchr(p, 0, static_cast<size_t>(end - p)) != nullptr;
}

// Tells whether a whole, properly aligned T lies in [begin, end), which must hold before the
// record is read.
template <typename T>
bool RecordInside(const T* record, const uint8_t* begin, const uint8_t* end) {
  const auto* p = reinterpret_cast<const uint8_t*>(record);
  if (p == nullptr || p < begin || p > end) return false;
  if (reinterpret_cast<uintptr_t>(p) % alignof(T) != 0) return false;
  // Compares the bytes left instead of forming p + sizeof(T), which could point beyond the block.
  // A record at end itself has 0 bytes left and fails here.
  return static_cast<size_t>(end - p) >= sizeof(T);
}

}  // namespace

// Accepts decimal digits alone, so signs and spaces fail while leading zeros pass: "007" gives 7.
// *out is written only on success.
bool ParseUnsigned(const char* text, uint32_t low, uint32_t high, uint32_t* out) {
  // Ten digits are enough for any 32-bit value and keep the sum below 10,000,000,000, far from
  // overflowing 64 bits. "4294967296" is thus read exactly and then fails the range check instead
  // of wrapping to 0.
  if (text == nullptr || *text == '\0' || std::strlen(text) > 10) return false;
  uint64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (value < low || value > high) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

EnvironmentLookup ProcessEnvironment() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

// Walks the text one UTF-8 sequence at a time and refuses control characters. The limit counts
// bytes, not characters, and an empty text passes. The bytes C2 85 are refused as a control
// character, while C2 A0 is let through.
bool IsPlainText(std::string_view text, size_t maxBytes) {
  if (text.size() > maxBytes) return false;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    const size_t length = Utf8SequenceLength(text, i);
    // A length of 0 marks a sequence that cannot be accepted; going on with it would also leave i
    // in place and loop forever.
    if (length == 0) return false;
    // C1 control characters (U+0080..U+009F) are two-byte sequences starting with 0xC2.
    if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;
    i += length;
  }
  return true;
}

bool IsValidName(std::string_view text) {
  return !text.empty() && IsPlainText(text, kMaxNameBytes);
}

// Allows ASCII letters, digits, dots, hyphens and underscores only, so a colon fails and "host:80"
// is refused.
bool IsValidAddress(std::string_view text) {
  if (text.empty() || text.size() > kMaxAddressBytes) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  // front() needs a non-empty text, which the first check ensures. "-host" fails here while
  // "my-host" passes.
  return text.front() != '-';
}

// Matches the lower-case keyword exactly, so "LAN" fails, and a failure leaves *out alone.
bool ParseProvider(std::string_view text, LobbyProvider* out) {
  if (text == "local") {
    *out = LobbyProvider::kLocal;
  } else if (text == "lan") {
    *out = LobbyProvider::kLan;
  } else if (text == "internet") {
    *out = LobbyProvider::kInternet;
  } else {
    return false;
  }
  return true;
}

const char* ProviderKeyword(LobbyProvider provider) {
  switch (provider) {
    case LobbyProvider::kLocal:
      return "local";
    case LobbyProvider::kLan:
      return "lan";
    case LobbyProvider::kInternet:
      return "internet";
  }
  // Reached only by a value outside the enumerators, which the enum's 32-bit type can hold.
  return "local";
}

// The one set of rules for settings from the environment and from a block. The first rule broken
// decides the message, and error may be null when the caller needs only the answer.
bool ValidateLaunchSettings(const LaunchSettings& s, std::string* error) {
  auto fail = [&](const char* why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (!IsValidName(s.sessionName)) return fail("the session name is empty, too long or not text");
  if (!IsValidName(s.playerName)) return fail("the player name is empty, too long or not text");
  if (s.maxPlayers < 1 || s.maxPlayers > kMaxSessionPlayers) {
    return fail("the player limit is not between 1 and 8");
  }
  // A provider copied from a settings block can be any 32-bit number, so it is compared with each
  // known value.
  if (s.provider != LobbyProvider::kLocal && s.provider != LobbyProvider::kLan &&
      s.provider != LobbyProvider::kInternet) {
    return fail("unknown provider");
  }
  if (!s.address.empty() && !IsValidAddress(s.address)) return fail("malformed host address");
  // Only a game joining over the Internet must name a host. One that creates the session, or uses
  // another provider, may leave the address empty, but an address that is given must be well
  // formed.
  if (s.provider == LobbyProvider::kInternet && !s.createSession && s.address.empty()) {
    return fail("joining over the Internet provider needs a host address");
  }
  if (s.joinWaitMs > kMaxJoinWaitMs) return fail("the join wait is too long");
  if (s.application.IsZero()) return fail("no application GUID");
  return true;
}

LaunchSettingsStatus ReadLaunchSettings(const EnvironmentLookup& lookup, LaunchSettings* out,
                                        std::string* error) {
  const char* session = lookup(kLobbySessionVar);
  // This variable alone decides whether a lobby launched the program. Set but empty, it counts as
  // launched, and the empty name then fails validation as kInvalid.
  if (session == nullptr) return LaunchSettingsStatus::kAbsent;
  auto fail = [&](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return LaunchSettingsStatus::kInvalid;
  };
  LaunchSettings s;
  // Copied before the next lookup, because a later getenv call is allowed to reuse the storage of
  // an earlier result.
  s.sessionName = session;
  const char* player = lookup(kLobbyPlayerVar);
  if (player == nullptr) return fail(std::string(kLobbyPlayerVar) + " is not set");
  s.playerName = player;

  const char* create = lookup(kLobbyCreateVar);
  // Unset means join; anything but exactly "0" or "1" is an error, so "true" is refused.
  if (create == nullptr || std::strcmp(create, "0") == 0) {
    s.createSession = false;
  } else if (std::strcmp(create, "1") == 0) {
    s.createSession = true;
  } else {
    return fail(std::string(kLobbyCreateVar) + " must be 0 or 1");
  }
  // From here on an unset variable keeps the default held in s, while one that is set but
  // malformed fails the whole read.
  if (const char* provider = lookup(kLobbyProviderVar); provider != nullptr) {
    if (!ParseProvider(provider, &s.provider)) {
      return fail(std::string(kLobbyProviderVar) + " must be local, lan or internet");
    }
  }
  if (const char* address = lookup(kLobbyAddressVar); address != nullptr) s.address = address;
  if (const char* limit = lookup(kLobbyMaxPlayersVar); limit != nullptr) {
    if (!ParseUnsigned(limit, 1, kMaxSessionPlayers, &s.maxPlayers)) {
      return fail(std::string(kLobbyMaxPlayersVar) + " must be a number from 1 to 8");
    }
  }
  if (const char* guid = lookup(kLobbyApplicationVar); guid != nullptr) {
    if (!Guid::Parse(guid, &s.application)) {
      return fail(std::string(kLobbyApplicationVar) + " is not a {GUID}");
    }
  }
  if (const char* wait = lookup(kLobbyJoinWaitVar); wait != nullptr) {
    if (!ParseUnsigned(wait, 0, kMaxJoinWaitMs, &s.joinWaitMs)) {
      return fail(std::string(kLobbyJoinWaitVar) + " must be a number of milliseconds up to " +
                  std::to_string(kMaxJoinWaitMs));
    }
  }
  std::string why;
  // Catches what single variables cannot show, such as provider internet with create 0 and no
  // address.
  if (!ValidateLaunchSettings(s, &why)) return fail(why);
  *out = std::move(s);
  return LaunchSettingsStatus::kOk;
}

// The counterpart of ReadLaunchSettings: each value is written in the form that the reader parses,
// such as "1" or "0" for createSession.
std::vector<std::pair<std::string, std::string>> LaunchSettingsEnvironment(
    const LaunchSettings& s) {
  std::vector<std::pair<std::string, std::string>> entries = {
      {kLobbySessionVar, s.sessionName},
      {kLobbyPlayerVar, s.playerName},
      {kLobbyCreateVar, s.createSession ? "1" : "0"},
      {kLobbyProviderVar, ProviderKeyword(s.provider)},
      {kLobbyMaxPlayersVar, std::to_string(s.maxPlayers)},
      {kLobbyApplicationVar, s.application.ToString()},
      {kLobbyJoinWaitVar, std::to_string(s.joinWaitMs)},
  };
  if (!s.address.empty()) entries.emplace_back(kLobbyAddressVar, s.address);
  return entries;
}

uint32_t SettingsBlockSize(const LaunchSettings& settings) {
  return static_cast<uint32_t>(LayoutFor(settings).total);
}

// Fills the caller's buffer with the block, whose pointers are absolute addresses inside that
// buffer. Copied byte for byte to separate memory, the block would still point at the old buffer,
// and ReadSettingsBlock would refuse it.
bool WriteSettingsBlock(const LaunchSettings& s, void* data, uint32_t size) {
  const BlockLayout layout = LayoutFor(s);
  if (data == nullptr || size < layout.total) return false;
  // The layout's offsets are aligned relative to base, so base itself must be aligned too.
  if (reinterpret_cast<uintptr_t>(data) % alignof(ConnectionSettings) != 0) return false;
  auto* base = static_cast<uint8_t*>(data);
  // Zeroing also supplies the terminators, because the copies below bring only the characters of
  // each text.
  std::memset(base, 0, layout.total);
  char* sessionName = reinterpret_cast<char*>(base + layout.sessionNameText);
  char* playerName = reinterpret_cast<char*>(base + layout.playerNameText);
  char* address = reinterpret_cast<char*>(base + layout.addressText);
  std::memcpy(sessionName, s.sessionName.data(), s.sessionName.size());
  std::memcpy(playerName, s.playerName.data(), s.playerName.size());
  std::memcpy(address, s.address.data(), s.address.size());

  auto* desc = new (base + layout.sessionDesc) SessionDesc{};
  desc->size = 80;
  desc->application = s.application;
  desc->maxPlayers = s.maxPlayers;
  desc->sessionName = sessionName;
  auto* name = new (base + layout.playerName) PlayerName{playerName, nullptr};

  auto* header = new (base) ConnectionSettings{};
  header->size = static_cast<uint32_t>(layout.total);
  header->flags = s.createSession ? DPLCONNECTION_CREATESESSION : DPLCONNECTION_JOINSESSION;
  header->sessionDesc = desc;
  header->playerName = name;
  header->provider = s.provider;
  header->address = address;
  header->joinWaitMs = s.joinWaitMs;
  return true;
}

// Rebuilds the settings from a block, checking each pointer before following it. The caller must
// provide size readable bytes starting at block.
bool ReadSettingsBlock(const ConnectionSettings* block, LaunchSettings* out) {
  // The size must cover the header before the header's other fields may be read.
  if (block == nullptr || block->size < sizeof(ConnectionSettings)) return false;
  const auto* begin = reinterpret_cast<const uint8_t*>(block);
  const uint8_t* end = begin + block->size;
  if (!RecordInside(block->sessionDesc, begin, end) ||
      !RecordInside(block->playerName, begin, end)) {
    return false;
  }
  const SessionDesc& desc = *block->sessionDesc;
  const PlayerName& name = *block->playerName;
  // These pointers sit inside the two records, so they can be read only after the records have
  // passed their own check.
  if (!TextInside(desc.sessionName, begin, end) || !TextInside(name.shortName, begin, end) ||
      !TextInside(block->address, begin, end)) {
    return false;
  }
  const bool create = (block->flags & DPLCONNECTION_CREATESESSION) != 0;
  const bool join = (block->flags & DPLCONNECTION_JOINSESSION) != 0;
  // Exactly one of the two flags must be set: both together or neither is refused, and other bits
  // are ignored.
  if (create == join) return false;
  LaunchSettings s;
  // The strings copy their characters, so the result does not depend on the block afterwards.
  s.sessionName = desc.sessionName;
  s.playerName = name.shortName;
  s.createSession = create;
  s.provider = block->provider;
  s.address = block->address;
  s.maxPlayers = desc.maxPlayers;
  s.application = desc.application;
  s.joinWaitMs = block->joinWaitMs;
  if (!ValidateLaunchSettings(s, nullptr)) return false;
  *out = std::move(s);
  return true;
}

}  // namespace sorumedo
