/*
 * Creates and tracks the component that hosts the controller's routines, with one slot per world.
 * Instance fills the slot on demand; from then on the worker mirrors registered keys by listening
 * to the controller's events, until its destruction empties the slot and the registry.
 */
#include "sdk/support/routines/coroutine_worker.h"

#include <algorithm>

#include "engine/core/world.h"
#include "engine/core/world_local.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace KelvoCoroutine {

namespace {
struct WorkerSlot {
  engine::Handle<CoroutineWorker> instance;
};
using Slot = engine::WorldLocal<WorkerSlot>;
}  // namespace

CoroutineWorker* CoroutineWorker::Instance() {
  engine::World* world = engine::World::Current();
  if (!world) return nullptr;
  WorkerSlot& slot = Slot::Of(*world);
  // A handle whose worker is gone yields null, so a new host is made.
  if (CoroutineWorker* live = slot.instance.get()) return live;
  engine::GameObject* host = world->CreateObject("_CoroutineWorker");
  host->SetKeepAcrossLoads(true);
  CoroutineWorker* worker = host->AddComponent<CoroutineWorker>();
  slot.instance = worker;
  return worker;
}

void CoroutineWorker::Awake() {
  CoroutineController::CoroutineStarted().Add(this, &CoroutineWorker::OnStarted);
  CoroutineController::CoroutineFinished().Add(this, &CoroutineWorker::OnFinished);
}

void CoroutineWorker::OnDestroy() {
  CoroutineController::CoroutineStarted().Remove(this, &CoroutineWorker::OnStarted);
  CoroutineController::CoroutineFinished().Remove(this, &CoroutineWorker::OnFinished);
  // Uses the worker's own world, as another may be current. Only the stored worker may clear the
  // registry.
  WorkerSlot& slot = Slot::Of(world());
  if (slot.instance.get() == this) {
    slot.instance.reset();
    CoroutineController::Forget(world());
  }
}

void CoroutineWorker::OnStarted(KelCoroutine* routine) { ActiveCoroutines.push_back(routine->Key); }

void CoroutineWorker::OnFinished(KelCoroutine* routine, bool) {
  auto it = std::find(ActiveCoroutines.begin(), ActiveCoroutines.end(), routine->Key);
  // A key not in the list is ignored.
  if (it != ActiveCoroutines.end()) ActiveCoroutines.erase(it);
}

}  // namespace KelvoCoroutine
