#include "sdk/support/routines/kel_coroutine.h"

#include <exception>

#include "engine/core/log.h"
#include "sdk/support/routines/coroutine_worker.h"

namespace KelvoCoroutine {

KelCoroutine::KelCoroutine(std::string key, engine::Routine routine, std::function<void(bool)> callback)
    : Callback(std::move(callback)), Key(std::move(key)), _iEnumerator(std::move(routine)) {}

bool KelCoroutine::Start() {
  CoroutineWorker* worker = CoroutineWorker::Instance();
  if (!worker) return false;
  _running = true;
  worker->StartRoutine(Wrapper(shared_from_this()));
  return true;
}

void KelCoroutine::Stop() {
  _running = false;
  _stopped = true;
}

// Holds its KelCoroutine alive: a stopped routine leaves the registry at once but still owes its
// callbacks at the next resumption.
engine::Routine KelCoroutine::Wrapper(std::shared_ptr<KelCoroutine> self) {
  co_yield nullptr;
  while (self->_running) {
    bool stepped = false;
    try {
      stepped = self->_iEnumerator && self->_iEnumerator.MoveNext();
    } catch (const std::exception& e) {
      // A throwing routine counts as ended, so its key does not stay registered forever.
      engine::log::Error("Keyed routine '" + self->Key + "' threw: " + e.what());
    } catch (...) {
      engine::log::Error("Keyed routine '" + self->Key + "' threw");
    }
    if (!stepped) {
      self->_running = false;
      break;
    }
    engine::YieldInstruction step = self->_iEnumerator.TakeCurrent();
    co_yield std::move(step);
  }
  if (self->Callback) self->Callback(self->_stopped);
  self->Finished.Raise(self.get(), self->_stopped);
}

}  // namespace KelvoCoroutine
