// F1: the game's help page (HTML, Japanese and English), opened with the desktop's viewer; and
// where the help is, for when no viewer can show it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace sorumedo {

// The folder the running program is in (empty when the system does not say).
std::string ProgramFolder();

// Where the help page is: help/index.html next to the program (a build tree), else
// ../share/sorumedo/help/index.html beside its folder (an installed copy). Empty when neither
// exists.
std::string FindHelpPage();

// The text that tells the player where the help is (Japanese, then English), naming the page,
// or saying that it was not found.
std::string HelpWhereText();

// The help viewers the program starts (F1 and the launcher's menu), owned by the game's shell
// (GameHooks::help). Main thread; each viewer is waited for by a detached thread of its own.
class HelpViewers {
 public:
  // Told, on the viewer's own waiting thread, when a started viewer ended with a failure (its
  // exit status, 128 + the signal when a signal ended it). Empty: nobody is told.
  using Failed = std::function<void(int status)>;
  // Sees the page (empty when none was found) instead of a viewer starting.
  using Opener = std::function<bool(const std::string& page)>;

  // Opens the page with xdg-open (started directly, no shell; the program does not wait for
  // it, a thread of its own collects it when it ends and tells failed of a failure; without
  // failed the failure is kept for TakeFailure). False when there is no page or the viewer
  // could not be started.
  bool Open(Failed failed = {});
  // Starts xdg-open with the page; false when it cannot be started.
  bool Start(const std::string& page, Failed failed = {});
  // Viewers started and not yet ended. A viewer's failure is kept before it stops counting,
  // so an owner that reads Running() and then TakeFailure() misses none.
  int Running() const { return running_->load(); }
  // The status of the last failure of a viewer opened without a report of its own, once
  // (-1: none since the last call). Any thread.
  int TakeFailure() { return failure_->exchange(-1); }

  // The tests' stand-in for the viewer (empty: the viewer).
  Opener opener;
  // The page to open instead of the one found next to the program (tests; empty: that one).
  std::string page;

 private:
  // Shared with the waiting threads, which may outlive the owner.
  std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> failure_ = std::make_shared<std::atomic<int>>(-1);
};

}  // namespace sorumedo
