// The local queue of messages for the receive thread, and the system message blocks put on it.
#include <algorithm>
#include <cstring>

#include "platform/session/session.h"
#include "platform/system/event.h"

namespace sorumedo::session {
// Runs with the session lock held. A message that finds the queue full is dropped without telling
// the caller.
void Session::PostLocked(DPID from, std::vector<uint8_t> data) {
  Node* self = SelfLocked();
  if (self == nullptr || !self->hasPlayer) return;  // nobody here to receive it
  if (inbox_.size() >= kMaxInbox) return;
  // The host id is stored as it is now, so a later host change does not alter messages already
  // queued.
  inbox_.push_back({from, selfId_, std::move(data), hostId_});
  // On the network thread this only sets a flag, and delivery follows once the lock is released.
  SignalLocked();
}

namespace {
// Copies the block's raw memory, so T must be trivially copyable and hold no pointers to data the
// receiver needs.
template <typename T>
std::vector<uint8_t> BlockBytes(const T& block) {
  const auto* p = reinterpret_cast<const uint8_t*>(&block);
  return std::vector<uint8_t>(p, p + sizeof(T));
}
void CopyName(char* out, const std::string& name) {
  // Longer names are cut; out needs room for kMaxNameBytes plus the terminator.
  const size_t n = std::min(name.size(), kMaxNameBytes);
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
}
}  // namespace

void Session::PostCreateLocked(uint32_t type, DPID id, const std::string& shortName,
                               const std::string& longName) {
  SysCreatePlayerOrGroup block{};
  block.type = DPSYS_CREATEPLAYERORGROUP;
  block.playerType = type;
  block.id = id;
  CopyName(block.shortName, shortName);
  CopyName(block.longName, longName);
  PostLocked(DPID_SYSMSG, BlockBytes(block));
}

void Session::PostDestroyLocked(uint32_t type, DPID id) {
  SysDestroyPlayerOrGroup block{};
  block.type = DPSYS_DESTROYPLAYERORGROUP;
  block.playerType = type;
  block.id = id;
  PostLocked(DPID_SYSMSG, BlockBytes(block));
}

void Session::PostDataLocked(uint32_t type, DPID id, const std::vector<uint8_t>& data) {
  SysSetPlayerOrGroupData block{};
  block.type = DPSYS_SETPLAYERORGROUPDATA;
  block.playerType = type;
  block.id = id;
  // dataSize holds the length after the cut, so it matches what is copied into the fixed array.
  block.dataSize = static_cast<uint32_t>(std::min(data.size(), kMaxPlayerDataBytes));
  std::memcpy(block.data, data.data(), block.dataSize);
  PostLocked(DPID_SYSMSG, BlockBytes(block));
}

void Session::PostHostLocked() {
  SysHost block{};
  block.type = DPSYS_HOST;
  PostLocked(DPID_SYSMSG, BlockBytes(block));
}

}  // namespace sorumedo::session
