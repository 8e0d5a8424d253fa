/*
 * Plays the tap, hold and drag tutorials and decides when they end. The shared Animate shows the
 * overlay and starts a repeated check; each subclass adds its looping hand animation and
 * subscribes to the matching input event. A gesture handler only unsubscribes and sets IsClicked
 * through OnFinish, and the check then hides the overlay, kills the hand's tweens and calls
 * onComplete. Hiding is therefore done in one place, whether the gesture came, the game stopped
 * the tutorial or the input was switched off.
 */
#include "game/ui/tutorial_base.h"

#include "engine/tween/tweens.h"
#include "game/driving/input_controller.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace Game::Scripts::UI::Tutorials {

using Driving::InputController;
using engine::Vector3;

namespace {
bool InputControllerExists(engine::World& world) { return world.FindObjectOfType<InputController>() != nullptr; }
// False for a missing controller as well as an inactive one; a tutorial started in either state is
// not ended by the input check.
bool InputOn() {
  InputController* input = InputController::Instance();
  return input && input->active();
}
}  // namespace

void TutorialBase::DeclareFields(engine::TypeBuilder<TutorialBase>& t) {
  t.Field("HandImage", &TutorialBase::HandImage).Field("Text", &TutorialBase::Text);
}

void TutorialBase::Animate(Action onComplete, const std::string& text, float speedMultiplier) {
  // The same component can be played again, and a flag left from the last run would end the new
  // one at once.
  IsClicked = false;
  gameObject().SetActive(true);
  SpeedMultiplier = speedMultiplier;
  if (!text.empty())
    if (engine::Text* caption = Text.get()) caption->text = text;
  _inputWasOn = InputOn();
  // The wait can outlive the component, so the lambdas hold a handle, not this. Once it is empty
  // the condition reports true and the wait ends, with onComplete still called.
  engine::Handle<TutorialBase> self(this);
  KelvoCoroutine::CoroutineController::DoAfterCondition(
      [self] {
        if (self && self->_inputWasOn && !InputOn()) self->OnFinish();
        return !self || self->IsClicked;
      },
      [self, onComplete = std::move(onComplete)] {
        if (TutorialBase* t = self.get()) {
          t->gameObject().SetActive(false);
          // The hand's tweens loop without end, so they have to be killed here.
          if (engine::RectTransform* hand = t->HandImage.get()) engine::Tweens(*hand).Kill(true);
        }
        if (onComplete) onComplete();
      });
}

void TutorialBase::OnFinish() { IsClicked = true; }

// ---- tap

void TapTutorial::Animate(Action onComplete, const std::string& text, float speedMultiplier) {
  // The base receives 1, so SpeedMultiplier stays 1; the requested speed only shortens the tween
  // below. A speed of 2 gives 0.3 s each way instead of 0.6 s. It is a divisor, so it must be
  // above 0.
  TutorialBase::Animate(std::move(onComplete), text, 1.0f);
  engine::RectTransform* hand = HandImage.get();
  // Must come before the tween, which takes 0.8 of the current scale as its target; a hand left at
  // 0.8 would otherwise pulse down to 0.64.
  if (hand) hand->transform().SetLocalScale(_initialScale);
  if (InputControllerExists(world())) InputController::PointerDown().Add(this, &TapTutorial::PointerDown);
  if (!hand) return;
  engine::Tweens(*hand)
      .Scale(hand->transform().localScale() * 0.8f, (1.0f / speedMultiplier) * 0.6f)
      .SetEase(engine::Ease::Linear)
      .SetLoops(-1, engine::LoopType::Yoyo);
}

void TapTutorial::PointerDown(engine::Vector2) {
  // One press is enough. After a stop the handler is still subscribed, so the next press merely
  // removes it and resets the hand.
  InputController::PointerDown().Remove(this, &TapTutorial::PointerDown);
  OnFinish();
  if (engine::RectTransform* hand = HandImage.get()) hand->transform().SetLocalScale(_initialScale);
}

// ---- hold

void HoldTutorial::DeclareFields(engine::TypeBuilder<HoldTutorial>& t) { t.Field("holdPoint", &HoldTutorial::holdPoint); }

void HoldTutorial::Animate(Action onComplete, const std::string& text, float speedMultiplier) {
  TutorialBase::Animate(std::move(onComplete), text, 1.0f);
  engine::RectTransform* hand = HandImage.get();
  if (hand) hand->transform().SetLocalScale(_initialScale);
  if (InputControllerExists(world())) InputController::PointerDown().Add(this, &HoldTutorial::PointerDown);
  engine::RectTransform* point = holdPoint.get();
  if (!hand || !point) return;
  // Scales the movements but not the 0.5 s pause. At speed 1 a loop lasts 0.9 + 0.9 + 0.5 + 0.6 =
  // 2.9 s, at speed 2 it lasts 0.45 + 0.45 + 0.5 + 0.3 = 1.7 s.
  float t = 1.0f / speedMultiplier;
  engine::TweenManager& tweens = world().GetService<engine::TweenManager>();
  engine::GameObject& handObject = hand->gameObject();
  engine::GameObject& pointObject = point->gameObject();
  engine::Sequence seq = tweens.CreateSequence();
  seq.Append(tweens.Scale(handObject, _initialScale * 0.9f, 0.9f * t).SetEase(engine::Ease::Linear));
  seq.Append(tweens.Scale(pointObject, _initialScale * 1.5f, 0.9f * t).SetEase(engine::Ease::Linear));
  seq.Append(tweens.Scale(handObject, _initialScale, 0.6f * t).SetEase(engine::Ease::Linear).SetDelay(0.5f));
  seq.Join(tweens.Scale(pointObject, _initialScale, 0.6f * t).SetEase(engine::Ease::Linear).SetDelay(0.5f));
  // Known by the hand, so killing the hand's tweens ends the whole press-and-hold.
  seq.SetId(static_cast<const engine::Object*>(&handObject));
  seq.SetLoops(-1, engine::LoopType::Restart);
}

void HoldTutorial::PointerDown(engine::Vector2) {
  InputController::PointerDown().Remove(this, &HoldTutorial::PointerDown);
  OnFinish();
  if (engine::RectTransform* hand = HandImage.get()) hand->transform().SetLocalScale(_initialScale);
}

// ---- drag

void DragTutorial::DeclareFields(engine::TypeBuilder<DragTutorial>& t) {
  t.Field("_pathTransforms", &DragTutorial::_pathTransforms);
}

void DragTutorial::Animate(Action onComplete, const std::string& text, float) {
  engine::RectTransform* hand = HandImage.get();
  // Places the hand on the first corner before the base shows the overlay, so it does not appear
  // at its old position first.
  if (hand && !_pathTransforms.empty())
    if (engine::Transform* first = _pathTransforms.front().get()) hand->transform().SetPosition(first->position());
  TutorialBase::Animate(std::move(onComplete), text, 1.0f);
  std::vector<Vector3> path;
  // Empty handles are skipped, and the corners are read once, at the start. With none left, the
  // caption still shows and a drag still ends the tutorial.
  for (auto& p : _pathTransforms)
    if (engine::Transform* t = p.get()) path.push_back(t->position());
  if (InputControllerExists(world())) InputController::DragBegin().Add(this, &DragTutorial::OnDrag);
  if (!hand || path.empty()) return;
  world()
      .GetService<engine::TweenManager>()
      .Path(hand->gameObject(), path, 1.0f, 10)
      .SetEase(engine::Ease::Linear)
      .SetLoops(-1, engine::LoopType::Restart);
}

void DragTutorial::OnDrag(Vector3) {
  InputController::DragBegin().Remove(this, &DragTutorial::OnDrag);
  OnFinish();
}

}  // namespace Game::Scripts::UI::Tutorials
