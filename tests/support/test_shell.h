// A test's own shell: the one installed (the game's, GameHooks, which every test program's main
// installs) with what the test records put in its place. Installed while it is watched, and
// the one it replaced put back after.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/game_shell.h"

namespace sorumedo::testing {

using ErrorSeen = std::function<void(const char* message, uint32_t number)>;

// A shell over the one installed when it is made: every call goes on to that one unless a
// test's shell below overrides it.
class ShellOverlay : public GameShell {
 public:
  ShellOverlay() : under_(CurrentShell()) {}
  void RunScene(uint32_t sceneCode, Devices& devices, AppSettingsRecord& settings) override {
    under_->RunScene(sceneCode, devices, settings);
  }
  void ShotSound() override { under_->ShotSound(); }
  void BombSound() override { under_->BombSound(); }
  void SendMyBomb(const BombRecord& shot) override { under_->SendMyBomb(shot); }
  void SendMyPosition(const PlayerRecord& local) override { under_->SendMyPosition(local); }
  void SendBombClash(uint32_t owner) override { under_->SendBombClash(owner); }
  void SendCleanHit(uint32_t shooter) override { under_->SendCleanHit(shooter); }
  void SendCrashed(uint32_t shooter) override { under_->SendCrashed(shooter); }
  bool DecidesBattleEnd() override { return under_->DecidesBattleEnd(); }
  void ReportBattleEnd() override { under_->ReportBattleEnd(); }
  void BattleDrawn(const BattleDrawCall& call) override { under_->BattleDrawn(call); }
  void SystemMessage(Session& session, const void* block, uint32_t size, DPID from,
                     DPID to) override {
    under_->SystemMessage(session, block, size, from, to);
  }
  void GameMessage(Session& session, const void* block, uint32_t size, DPID from,
                   DPID to) override {
    under_->GameMessage(session, block, size, from, to);
  }
  void MessagesHandled() override { under_->MessagesHandled(); }
  int32_t LoopWaitMs() override { return under_->LoopWaitMs(); }
  void Stop(StopReason reason, int32_t detail) override { under_->Stop(reason, detail); }
  void ChatLinePosted(const char* line) override { under_->ChatLinePosted(line); }
  void ErrorReported(const char* message, uint32_t number) override {
    under_->ErrorReported(message, number);
  }

 private:
  std::shared_ptr<GameShell> under_;
};

// Each error report handed to errors instead (empty: to nobody).
class ReportingShell : public ShellOverlay {
 public:
  explicit ReportingShell(ErrorSeen seen = {}) : errors(std::move(seen)) {}
  void ErrorReported(const char* message, uint32_t number) override {
    if (errors) errors(message, number);
  }
  ErrorSeen errors;
};

// The session's messages handed to two handlers of the test's own instead (nullptr: dropped).
using MessageHandler = void (*)(Session& session, const void* block, uint32_t size, DPID from,
                                DPID to);
class HandlerShell : public ReportingShell {
 public:
  HandlerShell(MessageHandler system, MessageHandler game) : system_(system), game_(game) {}
  void SystemMessage(Session& session, const void* block, uint32_t size, DPID from,
                     DPID to) override {
    if (system_ != nullptr) system_(session, block, size, from, to);
  }
  void GameMessage(Session& session, const void* block, uint32_t size, DPID from,
                   DPID to) override {
    if (game_ != nullptr) game_(session, block, size, from, to);
  }

 private:
  MessageHandler system_;
  MessageHandler game_;
};

inline std::shared_ptr<GameShell> Handlers(MessageHandler system, MessageHandler game) {
  return std::make_shared<HandlerShell>(system, game);
}

// Installs shell while it lives (or from Start to Stop), then puts back the one it replaced.
class ShellWatch {
 public:
  ShellWatch() = default;
  explicit ShellWatch(std::shared_ptr<GameShell> shell) { Start(std::move(shell)); }
  explicit ShellWatch(ErrorSeen seen) { Start(std::move(seen)); }
  void Start(std::shared_ptr<GameShell> shell) {
    Stop();
    scope_.emplace(std::move(shell));
  }
  // A ReportingShell that hands each error report to seen.
  void Start(ErrorSeen seen) { Start(std::make_shared<ReportingShell>(std::move(seen))); }
  void Stop() { scope_.reset(); }

 private:
  std::optional<ScopedGameShell> scope_;
};

}  // namespace sorumedo::testing
