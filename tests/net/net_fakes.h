// Fakes for the session tests: a lobby whose every step can fail, a session object that logs
// how Receive is called, and handlers that record what reaches them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/session.h"
#include "platform/lobby/directplay_lobby.h"
#include "platform/lobby/launch_settings.h"
#include "support/fake_directplay.h"
#include "support/parked_thread.h"

namespace sorumedo::testing {

// Logs the buffer and size each Receive is given, and can answer a session enumeration.
class LoggingDirectPlay : public FakeDirectPlay {
 public:
  struct ReceiveCall {
    bool hadBuffer;
    uint32_t sizeIn;
    HRESULT result;
  };
  std::vector<ReceiveCall> receiveLog;
  std::vector<SessionDesc> sessions;  // what EnumSessions reports (names in sessionNames)
  std::vector<std::string> sessionNames;
  HRESULT openResult = DP_OK;
  std::vector<std::pair<SessionDesc, uint32_t>> opens;
  std::vector<std::string> openNames;
  std::vector<std::string> log;  // order of Close, DestroyPlayer and Release
  std::atomic<pid_t> receiverTid{0};  // the thread that called Receive last

  HRESULT Receive(DPID* from, DPID* to, uint32_t flags, void* data, uint32_t* size) override {
    receiverTid = ThisThreadId();
    const uint32_t sizeIn = *size;
    const HRESULT result = FakeDirectPlay::Receive(from, to, flags, data, size);
    std::lock_guard<std::mutex> guard(lock);
    receiveLog.push_back({data != nullptr, sizeIn, result});
    return result;
  }
  HRESULT EnumSessions(const SessionDesc*, uint32_t, EnumSessionsCallback callback, void* context,
                       uint32_t) override {
    if (enumResult < 0) return enumResult;
    uint32_t timeout = 0;
    for (size_t i = 0; i < sessions.size(); ++i) {
      SessionDesc desc = sessions[i];
      desc.sessionName = sessionNames[i].c_str();
      if (!callback(&desc, &timeout, 0, context)) return enumResult;
    }
    callback(nullptr, &timeout, DPESC_TIMEDOUT, context);
    return enumResult;
  }
  HRESULT Open(const SessionDesc* desc, uint32_t flags) override {
    opens.emplace_back(*desc, flags);
    openNames.push_back(desc->sessionName != nullptr ? desc->sessionName : "");
    return openResult;
  }
  HRESULT Close() override {
    log.push_back("Close");
    return FakeDirectPlay::Close();
  }
  HRESULT DestroyPlayer(DPID player) override {
    log.push_back("DestroyPlayer " + std::to_string(player));
    return FakeDirectPlay::DestroyPlayer(player);
  }
  uint32_t Release() override {
    log.push_back("Release");
    return FakeDirectPlay::Release();
  }
  void Push(DPID from, DPID to, std::vector<uint8_t> data) {
    std::lock_guard<std::mutex> guard(lock);
    incoming.push_back({from, to, std::move(data)});
  }
};

// A lobby whose answers a test chooses. Release does not delete: the test owns it.
class FakeLobby : public IDirectPlayLobby3A {
 public:
  LaunchSettings settings;
  HRESULT sizeResult = DPERR_BUFFERTOOSMALL;  // the first GetConnectionSettings
  HRESULT getResult = DP_OK;                  // the second
  HRESULT setResult = DP_OK;
  HRESULT connectResult = DP_OK;
  IDirectPlay4A* session = nullptr;  // handed out by ConnectEx
  int releaseCalls = 0;
  int setCalls = 0;

  uint32_t Release() override {
    ++releaseCalls;
    return 0;
  }
  HRESULT GetConnectionSettings(uint32_t, void* data, uint32_t* size) override {
    if (data == nullptr) {
      *size = SettingsBlockSize(settings);
      return sizeResult;
    }
    if (getResult < 0) return getResult;
    return WriteSettingsBlock(settings, data, *size) ? DP_OK : DPERR_BUFFERTOOSMALL;
  }
  HRESULT SetConnectionSettings(uint32_t, uint32_t, const ConnectionSettings*) override {
    ++setCalls;
    return setResult;
  }
  HRESULT ConnectEx(uint32_t, IDirectPlay4A** out) override {
    if (connectResult < 0) return connectResult;
    *out = session;
    return DP_OK;
  }
  HRESULT RegisterApplication(uint32_t, const ApplicationDesc*) override { return DP_OK; }
  HRESULT UnregisterApplication(uint32_t, const Guid&) override { return DP_OK; }
};

// Records every call of the two handlers.
struct HandlerLog {
  struct Call {
    bool system;
    std::vector<uint8_t> block;
    DPID from;
    DPID to;
  };
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Call> calls;

  static HandlerLog& Get() {
    static HandlerLog log;
    return log;
  }
  static void System(Session&, const void* block, uint32_t size, DPID from, DPID to) {
    Get().Record(true, block, size, from, to);
  }
  static void Game(Session&, const void* block, uint32_t size, DPID from, DPID to) {
    Get().Record(false, block, size, from, to);
  }
  void Record(bool system, const void* block, uint32_t size, DPID from, DPID to) {
    const auto* p = static_cast<const uint8_t*>(block);
    {
      std::lock_guard<std::mutex> guard(lock);
      calls.push_back({system, std::vector<uint8_t>(p, p + size), from, to});
    }
    changed.notify_all();
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
  }
  size_t Size() {
    std::lock_guard<std::mutex> guard(lock);
    return calls.size();
  }
  // Waits until count calls arrived (at most a few seconds); returns how many there are.
  size_t WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, std::chrono::seconds(5), [&] { return calls.size() >= count; });
    return calls.size();
  }
};

}  // namespace sorumedo::testing
