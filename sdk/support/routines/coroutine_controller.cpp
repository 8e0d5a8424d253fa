/*
 * Starts, stops and tracks coroutines by string key, holding the registry and its two events
 * separately for each world. The public start calls settle on a key and go through a guarded
 * start, which refuses or replaces a routine already using it, and then an unguarded one, which
 * launches and registers the routine. An entry leaves the registry when it is stopped by key, when
 * its routine finishes, or when its world is forgotten. The delayed-action helpers build small
 * waiting routines and use the registry only when given a key; without one they go to the worker.
 */
#include "sdk/support/routines/coroutine_controller.h"

#include "engine/core/world.h"
#include "engine/core/world_local.h"
#include "sdk/support/routines/coroutine_worker.h"

namespace KelvoCoroutine {

using KelvoLog::DebugLevels;
using KelvoLog::KelLog;

namespace {
// What the controller holds for one world (see engine/core/world_local.h).
struct ControllerState {
  // Holds at most one routine per key and shares ownership of it while it is registered.
  std::map<std::string, std::shared_ptr<KelCoroutine>> coroutines;
  engine::Event<KelCoroutine*> started;
  // The flag is true for a routine ended through StopCoroutine and false for one that ran to its
  // end.
  engine::Event<KelCoroutine*, bool> finished;
};
using State = engine::WorldLocal<ControllerState>;
}  // namespace

// Fetched anew on each call, because the map belongs to a world and not to the controller.
std::map<std::string, std::shared_ptr<KelCoroutine>>& CoroutineController::Registry() {
  return State::Get().coroutines;
}

const std::map<std::string, std::shared_ptr<KelCoroutine>>& CoroutineController::Coroutines() { return Registry(); }

engine::Event<KelCoroutine*>& CoroutineController::CoroutineStarted() { return State::Get().started; }

engine::Event<KelCoroutine*, bool>& CoroutineController::CoroutineFinished() { return State::Get().finished; }

const KelLog& CoroutineController::Log() {
  static const KelLog log("CoroutineController", DebugLevels::Warning);
  return log;
}

// A routine Blink declared in class Player gets the key "Player<Blink>". Two runs of the same
// routine therefore share a key, and running both at once takes explicit keys. An empty routine,
// or one without a declaring class, yields an empty key.
std::string CoroutineController::GenerateKey(const engine::Routine& routine) {
  if (!routine) return {};
  engine::RoutineOrigin origin = routine.Origin();
  if (origin.declaringClass.empty()) return {};
  return origin.declaringClass + "<" + origin.name + ">";
}

void CoroutineController::StartCoroutine(engine::Routine routine, bool overrideIfExists, FinishCallback onFinished) {
  // The key is made in its own statement because the routine is moved in the next one, and
  // argument evaluation order is not fixed.
  std::string key = GenerateKey(routine);
  StartGuarded(std::move(routine), std::move(key), overrideIfExists, std::move(onFinished));
}

void CoroutineController::StartCoroutine(engine::Routine routine, const char* key, bool overrideIfExists,
                                         FinishCallback onFinished) {
  // Only a null key is replaced by a generated one; an empty string is kept as it is.
  std::string k = key ? std::string(key) : GenerateKey(routine);
  StartGuarded(std::move(routine), std::move(k), overrideIfExists, std::move(onFinished));
}

void CoroutineController::StartCoroutine(engine::Routine routine, const std::string& key, bool overrideIfExists,
                                         FinishCallback onFinished) {
  StartGuarded(std::move(routine), key, overrideIfExists, std::move(onFinished));
}

void CoroutineController::StartGuarded(engine::Routine routine, std::string key, bool overrideIfExists,
                                       FinishCallback cb) {
  if (Registry().count(key)) {
    if (!overrideIfExists) {
      Log().Error("Coroutine ALREADY exists! Key: " + key +
                  "\nHint: You can override it or if you want multiple instances then give this coroutine a key!");
      return;
    }
    Log().Info("Coroutine already exists! It will be OVERRIDEN! Key: " + key);
    // Removes the old entry and raises CoroutineFinished with true before the new routine starts.
    // The check in StartUnguarded needs the key to be free by then.
    StopCoroutine(key);
  }
  StartUnguarded(std::move(key), std::move(routine), std::move(cb));
}

void CoroutineController::StartUnguarded(std::string key, engine::Routine routine, FinishCallback cb) {
  // The registry holds one routine per key. Callers that skip the guarded start (keyed
  // DoAfterCondition / DoAfterFixedUpdate) would otherwise start a routine that can never be
  // registered, stopped or queried; refuse it the same way the guarded start does.
  if (Registry().count(key)) {
    Log().Error("Coroutine ALREADY exists! Key: " + key +
                "\nHint: You can override it or if you want multiple instances then give this coroutine a key!");
    return;
  }
  Log().Debug("Coroutine will be started. Key: " + key);
  // The key is copied, not moved, since logging and registration below still use it.
  auto routineObj = std::make_shared<KelCoroutine>(key, std::move(routine), std::move(cb));
  routineObj->Finished.Add(&CoroutineController::OnCoroutineFinished);
  // On failure nothing is registered and CoroutineStarted is not raised; the log entry is the only
  // sign.
  if (!routineObj->Start()) {
    Log().Error("No world to run the coroutine in. Key: " + key);
    return;
  }
  // Registered before the event goes out, so handlers can already find the routine by its key.
  Registry().emplace(key, routineObj);
  CoroutineStarted().Raise(routineObj.get());
}

// Only the generated key counts: this stops whatever is registered under it, and misses a routine
// started under a different explicit key.
void CoroutineController::StopCoroutine(const engine::Routine& routine) {
  if (!routine) return;
  StopCoroutine(GenerateKey(routine));
}

void CoroutineController::StopCoroutine(const std::string& key) {
  auto it = Registry().find(key);
  if (it == Registry().end()) {
    Log().Error("Coroutine does NOT exist! Key: " + key);
    return;
  }
  // This extra owner keeps the object alive after the erase, for the event below.
  std::shared_ptr<KelCoroutine> routine = it->second;
  routine->Stop();
  Registry().erase(it);
  CoroutineFinished().Raise(routine.get(), true);
  Log().Debug("Coroutine is STOPPED! Key: " + key);
}

bool CoroutineController::IsCoroutineRunning(const engine::Routine& routine) {
  return IsCoroutineRunning(GenerateKey(routine));
}

// Being registered is not enough; the routine itself must also report that it is running.
bool CoroutineController::IsCoroutineRunning(const std::string& key) {
  auto it = Registry().find(key);
  return it != Registry().end() && it->second->Running();
}

void CoroutineController::OnCoroutineFinished(KelCoroutine* routine, bool isStopped) {
  routine->Finished.Remove(&CoroutineController::OnCoroutineFinished);
  // For a stop, StopCoroutine does the erasing and raises the event, so acting here too would do
  // both twice.
  if (isStopped) return;
  auto it = Registry().find(routine->Key);
  // The pointer is compared as well as the key, so a finishing routine cannot remove another one
  // registered under the same key.
  if (it == Registry().end() || it->second.get() != routine) {
    Log().Error("Coroutine does NOT exist! Key: " + routine->Key);
    return;
  }
  // Erasing may drop the last other reference, and handlers still receive this pointer.
  std::shared_ptr<KelCoroutine> keep = it->second;
  Registry().erase(it);
  CoroutineFinished().Raise(routine, false);
}

// Drops the given world's entries without calling Stop or raising CoroutineFinished here.
void CoroutineController::Forget(engine::World& world) { State::Of(world).coroutines.clear(); }

// Parameters are taken by value so that they live in the coroutine frame across the wait; an empty
// action just makes it a plain delay.
engine::Routine CoroutineController::Wait(float time, Action action) {
  co_yield engine::WaitForSeconds{time};
  if (action) action();
}

engine::Routine CoroutineController::WaitInRealtime(float time, Action action) {
  co_yield engine::WaitForSecondsRealtime{time};
  if (action) action();
}

engine::Routine CoroutineController::WaitUntil(std::function<bool()> predicate, Action action) {
  engine::WaitUntil wait{std::move(predicate)};  // named first: see the note in routine.h
  co_yield std::move(wait);
  if (action) action();
}

namespace {
// Without a worker the routine is dropped unrun, so its action never happens.
void StartOnWorker(engine::Routine routine) {
  if (CoroutineWorker* worker = CoroutineWorker::Instance()) worker->StartRoutine(std::move(routine));
}
}  // namespace

// The override flag matters only with a key. Without one the routine is not registered here and
// cannot be stopped or queried by key.
void CoroutineController::DoAfterGivenTime(float time, Action action, const char* key, bool overrideIfExists,
                                           bool ignoreTimeScale) {
  engine::Routine r = ignoreTimeScale ? WaitInRealtime(time, std::move(action)) : Wait(time, std::move(action));
  if (!key) {
    StartOnWorker(std::move(r));
    return;
  }
  StartGuarded(std::move(r), key, overrideIfExists, {});
}

// There is no override choice: if the key is taken, the new routine is refused and the old one
// keeps running.
void CoroutineController::DoAfterCondition(std::function<bool()> predicate, Action action, const char* key) {
  engine::Routine r = WaitUntil(std::move(predicate), std::move(action));
  if (!key) {
    StartOnWorker(std::move(r));
    return;
  }
  StartUnguarded(key, std::move(r), {});
}

void CoroutineController::DoAfterFixedUpdate(Action action, const char* key, bool ignoreTimeScale) {
  // The step length is read once and used as a plain delay: with a step of 0.02 the action runs
  // after a 0.02 second wait, not on a fixed-update signal.
  float step = engine::Time::fixedDeltaTime();
  engine::Routine r = ignoreTimeScale ? WaitInRealtime(step, std::move(action)) : Wait(step, std::move(action));
  if (!key) {
    StartOnWorker(std::move(r));
    return;
  }
  StartUnguarded(key, std::move(r), {});
}

namespace EnumeratorExtensions {
void StartCoroutine(engine::Routine routine, bool overrideIfExists, CoroutineController::FinishCallback onFinished) {
  CoroutineController::StartCoroutine(std::move(routine), overrideIfExists, std::move(onFinished));
}
void StartCoroutine(engine::Routine routine, const std::string& key, bool overrideIfExists,
                    CoroutineController::FinishCallback onFinished) {
  CoroutineController::StartCoroutine(std::move(routine), key, overrideIfExists, std::move(onFinished));
}
void StopCoroutine(const engine::Routine& routine) { CoroutineController::StopCoroutine(routine); }
// The routine argument is ignored; the key alone decides what stops.
void StopCoroutine(const engine::Routine&, const std::string& key) { CoroutineController::StopCoroutine(key); }
}  // namespace EnumeratorExtensions

namespace ActionExtensions {
void DoAfterGivenTime(CoroutineController::Action action, float time, const char* key) {
  // Fixed choices: a key already in use is not overridden, and the delay runs in real time,
  // ignoring the time scale.
  CoroutineController::DoAfterGivenTime(time, std::move(action), key, false, true);
}
}  // namespace ActionExtensions

}  // namespace KelvoCoroutine
