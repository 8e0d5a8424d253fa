#include "sdk/support/routines/coroutine_worker.h"

#include <algorithm>

#include "engine/core/world.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace KelvoCoroutine {

CoroutineWorker* CoroutineWorker::Instance() {
  if (CoroutineWorker* live = _instance.get()) return live;
  engine::World* world = engine::World::Current();
  if (!world) return nullptr;
  engine::GameObject* host = world->CreateObject("_CoroutineWorker");
  host->SetKeepAcrossLoads(true);
  CoroutineWorker* worker = host->AddComponent<CoroutineWorker>();
  _instance = worker;
  return worker;
}

void CoroutineWorker::Awake() {
  CoroutineController::CoroutineStarted().Add(this, &CoroutineWorker::OnStarted);
  CoroutineController::CoroutineFinished().Add(this, &CoroutineWorker::OnFinished);
}

void CoroutineWorker::OnDestroy() {
  CoroutineController::CoroutineStarted().Remove(this, &CoroutineWorker::OnStarted);
  CoroutineController::CoroutineFinished().Remove(this, &CoroutineWorker::OnFinished);
  if (_instance.get() == this) {
    _instance.reset();
    CoroutineController::Forget();
  }
}

void CoroutineWorker::OnStarted(KelCoroutine* routine) { ActiveCoroutines.push_back(routine->Key); }

void CoroutineWorker::OnFinished(KelCoroutine* routine, bool) {
  auto it = std::find(ActiveCoroutines.begin(), ActiveCoroutines.end(), routine->Key);
  if (it != ActiveCoroutines.end()) ActiveCoroutines.erase(it);
}

}  // namespace KelvoCoroutine
