/*
 * Ends the receive thread before a session is cleared or destroyed, because that thread drains
 * through the session's own directPlay and drainLock.
 */
#include "net/session_context.h"

#include <algorithm>
#include <iterator>

#include "platform/system/event.h"

namespace sorumedo {

namespace {

void StopReceiveThread(Session& session) {
  if (session.receiveThread == nullptr) return;
  // Must come before the join: ReceiveLoop waits without a timeout, and this event is what makes
  // it return.
  if (session.stopEvent != nullptr) session.stopEvent->Set();
  if (session.receiveThread->joinable()) session.receiveThread->join();
  session.receiveThread.reset();
}

}  // namespace

Session::~Session() { StopReceiveThread(*this); }

void Session::Reset() {
  StopReceiveThread(*this);
  sessionContext = {};
  directPlay = nullptr;
  directPlayLobby = nullptr;
  stopEvent = nullptr;
  std::fill(std::begin(dialogSessionName), std::end(dialogSessionName), '\0');
  std::fill(std::begin(dialogPlayerName), std::end(dialogPlayerName), '\0');
  dialogProvider.clear();
  dialogAddress.clear();
  options = SessionOptions{};
  seams = Seams{};
}

}  // namespace sorumedo
