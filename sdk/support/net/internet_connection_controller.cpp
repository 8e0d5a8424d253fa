/*
 * Tracks whether the device has a network route and tells subscribers when that changes.
 * Initialize applies the current reachability and starts a routine that polls it; each reading
 * goes through ApplyReachability to SetConnection, which raises the event only when the flag
 * flips. Deferred actions are one-time subscribers to that same event. All state sits in one
 * per-world MonitorState.
 */
#include "sdk/support/net/internet_connection_controller.h"

#include <memory>

#include "engine/core/world.h"
#include "engine/core/world_local.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace KelvoUtils {

using KelvoCoroutine::CoroutineController;

namespace {
// What the monitor holds for one world (see engine/core/world_local.h).
struct MonitorState {
  // These two defaults agree with each other, so a first reading of NotReachable counts as no
  // change and raises nothing.
  bool hasConnection = false;
  engine::NetworkReachability internetReachability = engine::NetworkReachability::NotReachable;
  bool isInitialized = false;
  engine::Event<bool> statusChanged;
};
using State = engine::WorldLocal<MonitorState>;
}  // namespace

engine::Event<bool>& InternetConnectionController::StatusChanged() { return State::Get().statusChanged; }

bool InternetConnectionController::HasConnection() {
  // Find can return null, which reads as disconnected.
  const MonitorState* s = State::Find();
  return s && s->hasConnection;
}

engine::NetworkReachability InternetConnectionController::CurrentReachability() {
  engine::World* w = engine::World::Current();
  return w ? w->GetService<engine::DeviceFacts>().InternetReachability() : engine::NetworkReachability::NotReachable;
}

void InternetConnectionController::Initialize() {
  // The monitor is a keyed routine: someone may have stopped it by its key, then it starts again.
  MonitorState& s = State::Get();
  if (s.isInitialized && CoroutineController::IsCoroutineRunning(CoroutineController::GenerateKey(CheckRoutine())))
    return;
  s.isInitialized = true;
  // Applied here as well as in the routine, so HasConnection is already right when Initialize
  // returns.
  ApplyReachability(CurrentReachability());
  CoroutineController::StartCoroutine(CheckRoutine());
}

engine::Routine InternetConnectionController::CheckRoutine() {
  for (;;) {
    ApplyReachability(CurrentReachability());
    co_yield engine::WaitForSecondsRealtime{1.0f};
  }
}

void InternetConnectionController::ApplyReachability(engine::NetworkReachability value) {
  MonitorState& s = State::Get();
  if (value == s.internetReachability) return;
  s.internetReachability = value;
  // A move from carrier to LAN gets this far, but both map to true, so SetConnection stops it.
  SetConnection(value != engine::NetworkReachability::NotReachable);
}

void InternetConnectionController::SetConnection(bool value) {
  MonitorState& s = State::Get();
  if (value == s.hasConnection) return;
  // Stored before raising, so a handler that calls HasConnection sees the new value.
  s.hasConnection = value;
  s.statusChanged.Raise(value);
}

void InternetConnectionController::DoAfterConnectionAvailable(std::function<void()> action) {
  MonitorState& s = State::Get();
  if (s.hasConnection) {
    if (action) action();
    return;
  }
  // The handler lives in the event it removes itself from, so the pointer outlives every call.
  engine::Event<bool>* changed = &s.statusChanged;
  // The handler needs its own token to unsubscribe, but Add returns it only after the handler is
  // built; the shared pointer lets it be filled in afterwards.
  auto token = std::make_shared<engine::EventToken>(0);
  *token = changed->Add([changed, token, action = std::move(action)](bool status) {
    // A loss of connection leaves the handler subscribed, still waiting for true.
    if (!status) return;
    changed->Remove(*token);
    // Calling an empty std::function throws, so an empty action is skipped.
    if (action) action();
  });
}

}  // namespace KelvoUtils
