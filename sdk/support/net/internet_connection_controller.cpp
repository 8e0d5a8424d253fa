#include "sdk/support/net/internet_connection_controller.h"

#include <memory>

#include "engine/core/world.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace KelvoUtils {

using KelvoCoroutine::CoroutineController;

engine::Event<bool>& InternetConnectionController::StatusChanged() {
  static engine::Event<bool> e;
  return e;
}

engine::NetworkReachability InternetConnectionController::CurrentReachability() {
  engine::World* w = engine::World::Current();
  return w ? w->GetService<engine::DeviceFacts>().InternetReachability() : engine::NetworkReachability::NotReachable;
}

void InternetConnectionController::Initialize() {
  // The monitor lives on the routine worker; if that worker's world is gone, so is the monitor.
  if (_isInitialized && CoroutineController::IsCoroutineRunning(CoroutineController::GenerateKey(CheckRoutine())))
    return;
  _isInitialized = true;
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
  if (value == _internetReachability) return;
  _internetReachability = value;
  SetConnection(value != engine::NetworkReachability::NotReachable);
}

void InternetConnectionController::SetConnection(bool value) {
  if (value == _hasConnection) return;
  _hasConnection = value;
  StatusChanged().Raise(value);
}

void InternetConnectionController::DoAfterConnectionAvailable(std::function<void()> action) {
  if (_hasConnection) {
    if (action) action();
    return;
  }
  auto token = std::make_shared<engine::EventToken>(0);
  *token = StatusChanged().Add([token, action = std::move(action)](bool status) {
    if (!status) return;
    if (action) action();
    StatusChanged().Remove(*token);
  });
}

}  // namespace KelvoUtils
