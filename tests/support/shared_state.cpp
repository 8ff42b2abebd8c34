#include "support/shared_state.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "app/game_hooks.h"
#include "app/settings.h"
#include "base/state.h"
#include "dxctrl/devices.h"
#include "net/connection.h"
#include "net/session.h"
#include "net/session_context.h"

namespace sorumedo::testing {
namespace {

// One global and a copy of its bytes at the start.
struct StartValue {
  void* where;
  std::vector<std::byte> bytes;
};

template <typename T>
void Note(std::vector<StartValue>& values, T& global) {
  static_assert(std::is_trivially_copyable_v<T>, "a start value is restored byte for byte");
  const auto* first = reinterpret_cast<const std::byte*>(&global);
  values.push_back({&global, std::vector<std::byte>(first, first + sizeof(T))});
}

// Every mutable global of the headers' sections, in their order; the match (with its battle), the
// session and the devices are objects that reset themselves (Match::Reset, Session::Reset,
// Devices::Reset). stepClock is
// AppSettings.stepClock and comes with it.
std::vector<StartValue> NoteAll() {
  std::vector<StartValue> v;
  // base/state.h: the settings record (the match and its battle reset themselves).
  Note(v, AppSettings);
  // app/: the stored settings.
  Note(v, IniSettings);
  return v;
}

const std::vector<StartValue>& StartValues() {
  static const std::vector<StartValue> values = NoteAll();
  return values;
}

}  // namespace

void NoteStartValues() { StartValues(); }

void ResetSharedState() {
  const std::vector<StartValue>& values = StartValues();
  {
    MatchLock match = GameLock();
    // The match frees what it owns and puts itself back, its battle with it.
    match->Reset();
    for (const StartValue& value : values) {
      std::memcpy(value.where, value.bytes.data(), value.bytes.size());
    }
  }
  // The session and the devices put themselves back; the session outside the game lock, since
  // it waits for a receive thread still running, whose handlers take that lock.
  GameSession().Reset();
  TheDevices().Reset();
}

Session& GameSession() { return TheGameHooks().session(); }

}  // namespace sorumedo::testing
