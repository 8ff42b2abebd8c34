#include "base/game_shell.h"

#include <mutex>
#include <utility>

#include "platform/system/window.h"

namespace sorumedo {

void GameShell::RunScene(uint32_t, Devices&, AppSettingsRecord&) {}
void GameShell::SendMyBomb(const BombRecord&) {}
void GameShell::SendMyPosition(const PlayerRecord&) {}
void GameShell::SendBombClash(uint32_t) {}
void GameShell::SendCleanHit(uint32_t) {}
void GameShell::SendCrashed(uint32_t) {}
void GameShell::SystemMessage(Session&, const void*, uint32_t, DPID, DPID) {}
void GameShell::GameMessage(Session&, const void*, uint32_t, DPID, DPID) {}
void GameShell::Stop(StopReason, int32_t) {}
void GameShell::ChatLinePosted(const char*) {}
void GameShell::ErrorReported(const char*, uint32_t) {}

namespace {

// The installed shell. Global because every floor below the shell reaches it from places the
// platform calls without a context of ours (threads, signals, the display library); written
// by start-up and tests, read from any thread, always under its lock.
struct Installed {
  std::mutex lock;
  std::shared_ptr<GameShell> shell = std::make_shared<GameShell>();
};

Installed& TheInstalled() {
  // Process-wide: the installed shell the lower floors call upward through, without a context;
  // it outlives every thread that may still ask.
  static Installed* installed = new Installed;
  return *installed;
}

}  // namespace

std::shared_ptr<GameShell> InstallGameShell(std::shared_ptr<GameShell> shell) {
  if (shell == nullptr) shell = std::make_shared<GameShell>();
  Installed& installed = TheInstalled();
  std::lock_guard<std::mutex> guard(installed.lock);
  std::swap(installed.shell, shell);
  return shell;
}

std::shared_ptr<GameShell> CurrentShell() {
  Installed& installed = TheInstalled();
  std::lock_guard<std::mutex> guard(installed.lock);
  return installed.shell;
}

void HandLoopWaitToShell() {
  SetLoopWaitProvider([] { return CurrentShell()->LoopWaitMs(); });
}

void HandMessageLoopToShell() {
  HandLoopWaitToShell();
  SetStopHandler([](StopReason reason, int32_t detail) { CurrentShell()->Stop(reason, detail); });
}

}  // namespace sorumedo
