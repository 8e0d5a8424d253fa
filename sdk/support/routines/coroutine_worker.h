#pragma once
// The hidden, persistent host of every routine the controller runs; one per world, made on first use.

#include <string>
#include <vector>

#include "engine/core/game_object.h"

namespace KelvoCoroutine {

class KelCoroutine;

class CoroutineWorker : public engine::Component {
 public:
  // The live worker, creating "_CoroutineWorker" (kept across scene loads) when there is none.
  // nullptr only when no world exists.
  static CoroutineWorker* Instance();

  // Keys of the registered keyed routines, for inspection.
  std::vector<std::string> ActiveCoroutines;

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  void OnStarted(KelCoroutine* routine);
  void OnFinished(KelCoroutine* routine, bool isStopped);
};

}  // namespace KelvoCoroutine
