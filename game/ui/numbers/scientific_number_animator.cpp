/*
 * Counts a label's number toward a target in a routine on the text object. An update registers its
 * completion action on the shared event, stops any running routine and starts a new one, which
 * adds a share of the difference every frame, sets the exact target and raises the event.
 */
#include "game/ui/numbers/scientific_number_animator.h"

#include <memory>

#include "engine/core/world.h"
#include "game/ui/numbers/extensions.h"

namespace Vantrel::FloatingPoint {

const ScientificFloatFormatter ScientificNumberAnimator::DefaultFormatter = [](const ScientificFloat& v) {
  return Extensions::Beautify(v, 2);
};

ScientificNumberAnimator::ScientificNumberAnimator(engine::Text* text, ScientificFloat value,
                                                   ScientificFloatFormatter formatter)
    : Behaviour(text), Value(std::move(value)) {
  // Set before SetFormat, which already writes the text through it.
  SetText = [handle = engine::Handle<engine::Text>(text)](const std::string& s) {
    if (engine::Text* t = handle.get()) t->text = s;
  };
  SetFormat(formatter ? std::move(formatter) : DefaultFormatter);
}

ScientificNumberAnimator::~ScientificNumberAnimator() {
  // The routine refers to this animator: it must not outlive it.
  if (engine::Text* t = Behaviour.get(); t && _updateRoutine.Running()) t->StopRoutine(_updateRoutine);
}

void ScientificNumberAnimator::SetFormat(ScientificFloatFormatter formatter) {
  Formatter = std::move(formatter);
  Show();
}

void ScientificNumberAnimator::UpdateValue(ScientificFloat to, float timer, std::function<void()> onComplete) {
  ScientificFloat difference = to - Value;
  // The listener must remove itself, but its token is known only after Add returns, so both sides
  // share one; a plain copy would still hold 0.
  auto token = std::make_shared<engine::EventToken>(0);
  *token = _updateComplete.Add([this, token, onComplete = std::move(onComplete)] {
    _updateComplete.Remove(*token);
    if (onComplete) onComplete();
  });
  engine::Text* host = Behaviour.get();
  if (host && _updateRoutine.Running()) host->StopRoutine(_updateRoutine);
  _updateRoutine = {};
  if (!host) return;
  _updateRoutine = host->StartRoutine(Run(std::move(to), std::move(difference), timer));
}

engine::Routine ScientificNumberAnimator::Run(ScientificFloat to, ScientificFloat difference, float timer) {
  const float total = timer;
  while (timer > 0) {
    co_yield nullptr;
    const float dt = engine::Time::deltaTime();
    timer -= dt;
    Value = Value + difference * ScientificFloat(dt / total);
    Show();
  }
  // Lands exactly, whatever rounding and the last frame's overshoot added up to.
  Value.SetPrefix(to.Prefix());
  Value.SetPower(to.Power());
  Show();
  // Cleared before raising, so an action that starts another update finds no old routine to stop.
  _updateRoutine = {};
  _updateComplete.Raise();
}

void ScientificNumberAnimator::Dispose() { _updateComplete.Raise(); }

}  // namespace Vantrel::FloatingPoint
