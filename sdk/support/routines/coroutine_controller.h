#pragma once
// Runs routines under string keys so any code can start, override, stop and query them by name,
// and offers the delayed actions the whole program uses. Every routine runs on one persistent
// host (CoroutineWorker), so it outlives the object that started it and survives scene loads.
//
// A routine started without a key gets one derived from the function that produced it: the
// declaring class name followed by "<" function name ">", or "" when there is no declaring class.
// Two starts of the same routine function therefore collide unless given keys.
//
// The registry, the events and the worker belong to the current world: a new world starts with
// none, and a world's routines end with it.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "engine/core/world.h"
#include "sdk/support/log/kel_log.h"
#include "sdk/support/routines/kel_coroutine.h"

namespace KelvoCoroutine {

class CoroutineController {
 public:
  using FinishCallback = std::function<void(bool isStopped)>;
  using Action = std::function<void()>;

  // Guarded start under the derived key.
  static void StartCoroutine(engine::Routine routine, bool overrideIfExists = false, FinishCallback onFinished = {});
  // Guarded start under `key` (derived from the routine when key is nullptr).
  static void StartCoroutine(engine::Routine routine, const char* key, bool overrideIfExists = false,
                             FinishCallback onFinished = {});
  static void StartCoroutine(engine::Routine routine, const std::string& key, bool overrideIfExists = false,
                             FinishCallback onFinished = {});

  // Stops the routine registered under the key derived from `routine`; nothing for an empty routine.
  static void StopCoroutine(const engine::Routine& routine);
  // Stops the routine registered under `key`.
  static void StopCoroutine(const std::string& key);

  static bool IsCoroutineRunning(const engine::Routine& routine);
  static bool IsCoroutineRunning(const std::string& key);

  // Runs action once after `time` seconds (real time when ignoreTimeScale, else game time).
  // Without a key it is unregistered and its wait starts in this frame.
  static void DoAfterGivenTime(float time, Action action, const char* key = nullptr, bool overrideIfExists = false,
                               bool ignoreTimeScale = true);
  // Runs action once, in the first frame in which predicate holds (action may be empty).
  static void DoAfterCondition(std::function<bool()> predicate, Action action, const char* key = nullptr);
  // Runs action once after one fixed physics step's duration (read now).
  static void DoAfterFixedUpdate(Action action, const char* key = nullptr, bool ignoreTimeScale = true);

  // Raised after a keyed routine is registered.
  static engine::Event<KelCoroutine*>& CoroutineStarted();
  // Raised when a keyed routine leaves the registry, with isStopped.
  static engine::Event<KelCoroutine*, bool>& CoroutineFinished();
  // The registry of keyed routines that have started and not finished or been stopped.
  static const std::map<std::string, std::shared_ptr<KelCoroutine>>& Coroutines();

  // The key derived from a routine (see the top of this file).
  static std::string GenerateKey(const engine::Routine& routine);

 private:
  friend class CoroutineWorker;
  static void StartGuarded(engine::Routine routine, std::string key, bool overrideIfExists, FinishCallback cb);
  static void StartUnguarded(std::string key, engine::Routine routine, FinishCallback cb);
  static void OnCoroutineFinished(KelCoroutine* routine, bool isStopped);
  static void Forget(engine::World& world);  // the world's worker is gone, and with it every routine
  static engine::Routine Wait(float time, Action action);
  static engine::Routine WaitInRealtime(float time, Action action);
  static engine::Routine WaitUntil(std::function<bool()> predicate, Action action);
  static std::map<std::string, std::shared_ptr<KelCoroutine>>& Registry();
  static const KelvoLog::KelLog& Log();
};

// The controller's operations on a routine value.
namespace EnumeratorExtensions {
void StartCoroutine(engine::Routine routine, bool overrideIfExists = false,
                    CoroutineController::FinishCallback onFinished = {});
void StartCoroutine(engine::Routine routine, const std::string& key, bool overrideIfExists = false,
                    CoroutineController::FinishCallback onFinished = {});
void StopCoroutine(const engine::Routine& routine);
// Stops by key alone; the routine is ignored.
void StopCoroutine(const engine::Routine& routine, const std::string& key);
}  // namespace EnumeratorExtensions

namespace ActionExtensions {
// The controller's DoAfterGivenTime with no override and real time.
void DoAfterGivenTime(CoroutineController::Action action, float time, const char* key = nullptr);
}  // namespace ActionExtensions

}  // namespace KelvoCoroutine
