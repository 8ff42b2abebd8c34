// The invite code: what a host hands its friends so that they can join it over the internet.
// Sixteen symbols (shown as four groups of four) of an alphabet without look-alikes (no I, L,
// O, U), holding the host's external IPv4 address and UDP port and the session's secret, the
// last symbol a check over the others that catches any one symbol mistyped and any two
// neighbours swapped. Reading takes lower case, separators and spaces, and the look-alikes
// a player may type (O for 0, I and L for 1, U for V).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorumedo::session {

constexpr int kInviteCodeSymbols = 16;
constexpr int kInviteSecretBits = 27;
constexpr uint32_t kInviteSecretMask = (1u << kInviteSecretBits) - 1;

struct InviteCode {
  uint32_t ip = 0;      // network order
  uint16_t port = 0;    // host order
  uint32_t secret = 0;  // kInviteSecretBits bits
};

enum class InviteCodeError {
  kNone,
  kLength,     // not sixteen symbols
  kCharacter,  // a character that is no symbol (nor a look-alike of one)
  kCheck,      // the check symbol does not fit: a symbol mistyped or two swapped
  kValue,      // reads, but holds no address or no port
};

// "ABCD-EFGH-JKMN-PQRS". The secret's bits above kInviteSecretBits are not kept.
std::string EncodeInviteCode(const InviteCode& code);

InviteCodeError DecodeInviteCode(std::string_view text, InviteCode* out);

// Whether a text typed where an address or a name may go is meant as a code: sixteen symbols
// in four groups of four (apart by dashes or spaces), or sixteen symbols whose check fits (a host name of sixteen letters
// and digits passes the check only once in 32 times, and then it is taken as a code).
bool IsMeantAsInviteCode(std::string_view text);

// What the player is told of a code that does not read.
const char* InviteCodeErrorText(InviteCodeError error);

// A new session's secret: random, never 0.
uint32_t NewInviteSecret();

}  // namespace sorumedo::session
