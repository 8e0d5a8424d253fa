#pragma once
// One keyed routine: wraps a routine so that its end (or stop) can be reported to the controller.

#include <functional>
#include <memory>
#include <string>

#include "engine/core/event.h"
#include "engine/core/routine.h"

namespace KelvoCoroutine {

class KelCoroutine : public std::enable_shared_from_this<KelCoroutine> {
 public:
  // callback(isStopped) runs when the routine ends or is noticed stopped; may be empty.
  KelCoroutine(std::string key, engine::Routine routine, std::function<void(bool)> callback = {});

  // Raised after Callback with (this, isStopped).
  engine::Event<KelCoroutine*, bool> Finished;
  std::function<void(bool)> Callback;
  std::string Key;

  // Starts the wrapper on the shared worker; its first step runs in the next frame.
  // False when no worker could be had (no world).
  bool Start();
  // Ends it: the wrapped routine is not advanced again; callbacks follow at the next resumption.
  void Stop();
  // True from Start until the routine ends or is stopped.
  bool Running() const { return _running; }

 private:
  static engine::Routine Wrapper(std::shared_ptr<KelCoroutine> self);

  engine::Routine _iEnumerator;
  bool _running = false;
  bool _stopped = false;
};

}  // namespace KelvoCoroutine
