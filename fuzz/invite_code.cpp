// Fuzzes the invite code a player types or pastes (or a link hands over). A text that reads
// holds what its own spelling holds again, and the address box takes it as a code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/session/invite_code.h"

using namespace sorumedo::session;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool meant = IsMeantAsInviteCode(text);
  InviteCode code;
  if (DecodeInviteCode(text, &code) != InviteCodeError::kNone) return 0;
  if (!meant || code.ip == 0 || code.port == 0 || (code.secret & ~kInviteSecretMask) != 0) {
    std::abort();
  }
  const std::string spelled = EncodeInviteCode(code);
  InviteCode again;
  if (spelled.size() != 19 || DecodeInviteCode(spelled, &again) != InviteCodeError::kNone ||
      again.ip != code.ip || again.port != code.port || again.secret != code.secret) {
    std::abort();
  }
  return 0;
}
