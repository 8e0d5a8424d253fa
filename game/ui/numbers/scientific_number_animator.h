#pragma once
// Counts a text label from its value to another over a time, one step per frame on the text's
// object. A newer update stops the running one; the stopped update's completion action still
// runs, when the newer one completes.

#include <functional>
#include <string>

#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/ui/graphic.h"
#include "game/ui/numbers/scientific_float.h"

namespace Vantrel::FloatingPoint {

class ScientificNumberAnimator {
 public:
  // Beautify(value, 2).
  static const ScientificFloatFormatter DefaultFormatter;

  // Shows value in text at once; an empty formatter means DefaultFormatter.
  ScientificNumberAnimator(engine::Text* text, ScientificFloat value, ScientificFloatFormatter formatter = {});
  ~ScientificNumberAnimator();
  ScientificNumberAnimator(const ScientificNumberAnimator&) = delete;
  ScientificNumberAnimator& operator=(const ScientificNumberAnimator&) = delete;

  // Stores the formatter and rewrites the text with it.
  void SetFormat(ScientificFloatFormatter formatter);
  ScientificFloat GetValue() const { return Value; }
  // Moves the value to `to` over timer seconds of game time (at once for 0 or less), then calls
  // onComplete (if given).
  void UpdateValue(ScientificFloat to, float timer, std::function<void()> onComplete = {});
  // Raises UpdateComplete.
  void Dispose();

  // Raised when an update reaches its target, and by Dispose.
  engine::EventSink<> UpdateComplete() { return _updateComplete.Sink(); }

  engine::Handle<engine::Text> Behaviour;
  ScientificFloatFormatter Formatter;
  std::function<void(const std::string&)> SetText;
  ScientificFloat Value;

 private:
  engine::Routine Run(ScientificFloat to, ScientificFloat difference, float timer);
  void Show() { SetText(Formatter(Value)); }

  engine::Event<> _updateComplete;
  engine::RoutineHandle _updateRoutine;
};

}  // namespace Vantrel::FloatingPoint
