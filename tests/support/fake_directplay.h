// A recording session for unit tests: keeps every send and data write, answers with results a
// test sets, and hands out queued incoming messages through Receive.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/session/directplay.h"

namespace sorumedo::testing {

// Stands in for a DirectPlay session without any network: calls that send or write data are logged
// with copies of their bytes and answered from the public result fields. A test fills incoming,
// entries, links and the two data maps beforehand and reads the logs afterwards. Data stored
// through SetGroupData or SetPlayerData can be read back with the matching getter, but created ids
// do not appear in entries, and sent messages do not turn up in incoming.
class FakeDirectPlay : public IDirectPlay4A {
 public:
  struct SentMessage {
    bool ex;  // sent with SendEx
    DPID from;
    DPID to;
    uint32_t flags;
    std::vector<uint8_t> data;
    uint32_t priority;
    uint32_t timeout;
  };
  struct DataWrite {
    DPID id;
    std::vector<uint8_t> data;
    uint32_t flags;
  };
  struct Incoming {
    DPID from;
    DPID to;
    std::vector<uint8_t> data;
  };
  struct Entry {
    DPID id;
    uint32_t playerType;
    std::string shortName;
  };

  // Results the next calls give (DP_OK unless a test changes them).
  HRESULT sendResult = DP_OK;
  // Pending is DirectPlay's answer for a message queued for asynchronous sending, not a failure;
  // set DP_OK to act out a send that finishes at once.
  HRESULT sendExResult = DPERR_PENDING;
  HRESULT setGroupDataResult = DP_OK;
  HRESULT setPlayerDataResult = DP_OK;
  HRESULT getGroupDataResult = DP_OK;
  HRESULT createPlayerResult = DP_OK;
  HRESULT createGroupResult = DP_OK;
  HRESULT addPlayerToGroupResult = DP_OK;
  HRESULT enumResult = DP_OK;

  std::vector<SentMessage> sent;
  std::vector<DataWrite> groupDataWrites;
  std::vector<DataWrite> playerDataWrites;
  std::map<DPID, std::vector<uint8_t>> groupData;
  std::map<DPID, std::vector<uint8_t>> playerData;
  std::deque<Incoming> incoming;
  std::vector<Entry> entries;  // what EnumPlayers / EnumGroups report
  std::map<DPID, PlayerLink> links;  // what GetPlayerLink reports (false for other ids)
  std::vector<DPID> linkQueries;     // every id GetPlayerLink was asked about, in order
  int receiveCalls = 0;
  int releaseCalls = 0;
  int closeCalls = 0;
  // Players and groups draw from one counter, so they do not share ids: CreateGroup and then
  // CreatePlayer on a new fake give 100 and 101. A refused creation uses up no id.
  DPID nextId = 100;
  std::vector<DPID> destroyedPlayers;
  std::vector<std::pair<DPID, DPID>> groupJoins;
  // Held by Receive, Send, SendEx, the two data setters and GetPlayerLink; a test that reads their
  // logs or queues messages while another thread runs must take it too. It is not recursive, so
  // calling one of those methods with it held on the same thread would deadlock.
  std::mutex lock;

  // Release does not delete a fake: the test owns it.
  uint32_t Release() override {
    ++releaseCalls;
    return 0;
  }
  HRESULT AddPlayerToGroup(DPID group, DPID player) override {
    groupJoins.emplace_back(group, player);
    return addPlayerToGroupResult;
  }
  HRESULT Close() override {
    ++closeCalls;
    return DP_OK;
  }
  HRESULT CreateGroup(DPID* group, const PlayerName*, const void* data, uint32_t size,
                      uint32_t) override {
    if (createGroupResult < 0) return createGroupResult;
    *group = nextId++;
    groupData[*group] = Bytes(data, size);
    return createGroupResult;
  }
  HRESULT CreatePlayer(DPID* player, const PlayerName*, Event*, const void*, uint32_t,
                       uint32_t) override {
    if (createPlayerResult < 0) return createPlayerResult;
    *player = nextId++;
    return createPlayerResult;
  }
  HRESULT DestroyPlayer(DPID player) override {
    destroyedPlayers.push_back(player);
    return DP_OK;
  }
  HRESULT EnumGroups(const Guid*, EnumPlayersCallback callback, void* context,
                     uint32_t) override {
    return Enumerate(DPPLAYERTYPE_GROUP, callback, context);
  }
  HRESULT EnumPlayers(const Guid*, EnumPlayersCallback callback, void* context,
                      uint32_t) override {
    return Enumerate(DPPLAYERTYPE_PLAYER, callback, context);
  }
  // The callback is not called, so a search finds no sessions even when enumResult is DP_OK.
  HRESULT EnumSessions(const SessionDesc*, uint32_t, EnumSessionsCallback, void*,
                       uint32_t) override {
    return enumResult;
  }
  HRESULT GetGroupData(DPID group, void* data, uint32_t* size, uint32_t) override {
    if (getGroupDataResult < 0) return getGroupDataResult;
    return CopyOut(groupData, group, data, size);
  }
  HRESULT GetPlayerData(DPID player, void* data, uint32_t* size, uint32_t) override {
    return CopyOut(playerData, player, data, size);
  }
  HRESULT Open(const SessionDesc*, uint32_t) override { return DP_OK; }
  HRESULT Receive(DPID* from, DPID* to, uint32_t, void* data, uint32_t* size) override {
    std::lock_guard<std::mutex> guard(lock);
    ++receiveCalls;
    if (incoming.empty()) return DPERR_NOMESSAGES;
    Incoming& next = incoming.front();
    const uint32_t length = static_cast<uint32_t>(next.data.size());
    // A null or short buffer leaves the message queued, so a probe for the size followed by a
    // second call gets the same message: with 12 bytes waiting and *size at 8, *size becomes 12.
    // Both calls count in receiveCalls.
    if (data == nullptr || *size < length) {
      *size = length;
      return DPERR_BUFFERTOOSMALL;
    }
    std::copy(next.data.begin(), next.data.end(), static_cast<uint8_t*>(data));
    *size = length;
    *from = next.from;
    *to = next.to;
    incoming.pop_front();
    return DP_OK;
  }
  HRESULT Send(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size) override {
    std::lock_guard<std::mutex> guard(lock);
    // Logged before the result is given, so an attempt that sendResult makes fail still appears in
    // sent.
    sent.push_back({false, from, to, flags, Bytes(data, size), 0, 0});
    return sendResult;
  }
  HRESULT SetGroupData(DPID group, const void* data, uint32_t size, uint32_t flags) override {
    std::lock_guard<std::mutex> guard(lock);
    groupDataWrites.push_back({group, Bytes(data, size), flags});
    // The write is logged either way, but the stored data changes only on a non-negative result,
    // so after a failed write GetGroupData still finds the old bytes.
    if (setGroupDataResult >= 0) groupData[group] = Bytes(data, size);
    return setGroupDataResult;
  }
  HRESULT SetPlayerData(DPID player, const void* data, uint32_t size, uint32_t flags) override {
    std::lock_guard<std::mutex> guard(lock);
    playerDataWrites.push_back({player, Bytes(data, size), flags});
    if (setPlayerDataResult >= 0) playerData[player] = Bytes(data, size);
    return setPlayerDataResult;
  }
  HRESULT EnumConnections(const Guid*, EnumConnectionsCallback, void*, uint32_t) override {
    return enumResult;
  }
  HRESULT InitializeConnection(const void*, uint32_t) override { return DP_OK; }
  bool GetPlayerLink(DPID player, PlayerLink* out) override {
    std::lock_guard<std::mutex> guard(lock);
    linkQueries.push_back(player);
    auto it = links.find(player);
    if (it == links.end() || out == nullptr) return false;
    *out = it->second;
    return true;
  }
  HRESULT SendEx(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size,
                 uint32_t priority, uint32_t timeout, void*, uint32_t*) override {
    std::lock_guard<std::mutex> guard(lock);
    sent.push_back({true, from, to, flags, Bytes(data, size), priority, timeout});
    return sendExResult;
  }

  ~FakeDirectPlay() override = default;

 private:
  static std::vector<uint8_t> Bytes(const void* data, uint32_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // A null pointer gives an empty vector whatever size says, so nothing is read through it.
    return p == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(p, p + size);
  }
  HRESULT Enumerate(uint32_t type, EnumPlayersCallback callback, void* context) {
    if (enumResult < 0) return enumResult;
    for (const Entry& e : entries) {
      if (e.playerType != type) continue;
      PlayerName name{e.shortName.c_str(), nullptr};
      // The callback ends the walk by returning false, and the result is still enumResult. It must
      // not add or remove entries, which would invalidate the loop and the name pointer taken from
      // the entry's own string.
      if (!callback(e.id, e.playerType, name, 0, context)) break;
    }
    return enumResult;
  }
  static HRESULT CopyOut(std::map<DPID, std::vector<uint8_t>>& store, DPID id, void* data,
                         uint32_t* size) {
    auto it = store.find(id);
    // An id absent from the map is an error, while one stored with no bytes is found and gives
    // length 0, with DP_OK if data is not null.
    if (it == store.end()) return DPERR_INVALIDPLAYER;
    const uint32_t length = static_cast<uint32_t>(it->second.size());
    if (data == nullptr || *size < length) {
      *size = length;
      return DPERR_BUFFERTOOSMALL;
    }
    std::copy(it->second.begin(), it->second.end(), static_cast<uint8_t*>(data));
    *size = length;
    return DP_OK;
  }
};

}  // namespace sorumedo::testing
