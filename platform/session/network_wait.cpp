// How the network thread sleeps and hands messages over: it waits on its sockets until a
// datagram comes or the next ENet or housekeeping timer is due (heartbeats, re-dials, greeting
// limits, the discovery refresh), never polling on a fixed period, and gives what it queued to
// the delivery hook at once, or else to the receive thread through the receive event.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/session/session.h"
#include "platform/system/event.h"

namespace sorumedo::session {
namespace {

// Safety net for timers the link layer keeps to itself (none are known beyond its own).
constexpr int kLongestWaitMs = 1000;

}  // namespace

int Session::NetworkWaitMsLocked() {
  // The thread sleeps next: what this turn's housekeeping queued (heartbeats, reports) leaves
  // now. ENet sends only when serviced or flushed, and a packet left queued would wait for a
  // wake of its own (the links' blocked-send timer) or the next datagram.
  if (links_->IsOpen()) links_->Flush();
  int wait = -1;
  auto sooner = [&wait](int ms) { wait = wait < 0 ? ms : std::min(wait, ms); };
  if (links_->IsOpen()) {
    // While linked, the housekeeping (the checks of who still answers) runs at least once per
    // heartbeat period.
    sooner(static_cast<int>(HeartbeatInterval().count()));
    sooner(kLongestWaitMs);
    if (const int links = links_->WaitMs(); links >= 0) sooner(links);  // resends, pings
  }
  const Clock::time_point now = Now();
  auto soonerAt = [&](Clock::time_point at) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(at - now).count();
    sooner(static_cast<int>(std::clamp<int64_t>(ms, 0, kLongestWaitMs)));
  };
  for (const auto& [peer, state] : peers_) {
    if (state.node != 0 || state.outgoing) continue;
    // A link that never greets, or whose claimed id the host never confirms, is dropped then.
    soonerAt(state.since + (state.claimed == 0 ? std::chrono::milliseconds(kGreetingMs)
                                                : JoinTimeout()));
  }
  if (state_ == State::kOpen && selfId_ != 0) {
    soonerAt(nextHeartbeat_);
    for (const auto& [id, node] : nodes_) {
      if (id < selfId_ && node.peer == 0 && !node.linked) soonerAt(node.redialAt);
      if (!node.linked && now < node.punchUntil) soonerAt(node.nextPunch);  // hole punching
    }
  }
  if (refreshing_) soonerAt(nextRefresh_);
  return wait;
}

void Session::WakeForTimersLocked() {
  if (std::this_thread::get_id() != thread_.get_id()) Wake();
}

void Session::DeliverOrSignal() {
  {
    std::lock_guard<std::mutex> guard(deliveryMu_);
    if (deliver_ != nullptr && deliver_(deliverContext_)) return;
  }
  std::lock_guard<std::mutex> guard(signalMu_);
  if (signalEvent_ != nullptr) signalEvent_->Set();
}

void Session::SetDeliveryHook(DeliveryHook deliver, void* context) {
  std::lock_guard<std::mutex> guard(deliveryMu_);
  deliver_ = deliver;
  deliverContext_ = context;
}

uint64_t Session::DiscoveryReplies() {
  std::lock_guard<std::mutex> guard(mu_);
  return discoveryReplies_;
}

bool Session::WaitForDiscoveryReply(uint64_t seen, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return stop_ || discoveryReplies_ > seen; }) &&
         discoveryReplies_ > seen;
}

}  // namespace sorumedo::session

namespace sorumedo {

bool SetDeliveryHook(IDirectPlay4A* session, DeliveryHook deliver, void* context) {
  auto* s = dynamic_cast<session::Session*>(session);
  if (s == nullptr) return false;
  s->SetDeliveryHook(deliver, context);
  return true;
}

uint64_t DiscoveryReplies(IDirectPlay4A* session) {
  auto* s = dynamic_cast<session::Session*>(session);
  return s != nullptr ? s->DiscoveryReplies() : 0;
}

bool WaitForDiscoveryReply(IDirectPlay4A* session, uint64_t seen, uint32_t timeoutMs) {
  auto* s = dynamic_cast<session::Session*>(session);
  if (s == nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
  }
  return s->WaitForDiscoveryReply(seen, timeoutMs);
}

}  // namespace sorumedo
