/*
 * Runs one colour tween at a time on the image of the single fade object kept per world.
 * BeginTransition activates the object and tweens to the covered colour; EndTransition tweens back
 * and deactivates it. Both call Image() first, which fixes the two colours, then
 * FinishRunningFade, so a pending callback still runs before the new fade starts.
 */
#include "game/flow/crossfade_behaviour.h"

#include <memory>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/core/world_local.h"
#include "engine/ui/ui_tweens.h"

namespace Game::Scripts {

namespace {
struct CrossfadeSlot {
  engine::Handle<CrossfadeBehaviour> instance;
};
}  // namespace

CrossfadeBehaviour* CrossfadeBehaviour::Instance() {
  CrossfadeSlot* slot = engine::WorldLocal<CrossfadeSlot>::Find();
  return slot ? slot->instance.get() : nullptr;
}

void CrossfadeBehaviour::Awake() {
  // BeginTransition sets _triggered before it activates the object, so an Awake that follows that
  // activation does not hide it again.
  if (!_triggered) gameObject().SetActive(false);
  CrossfadeSlot& slot = engine::WorldLocal<CrossfadeSlot>::Of(world());
  // The first object keeps the slot; a later one destroys itself without touching the
  // registration.
  if (slot.instance.get()) {
    world().Destroy(&gameObject());
    return;
  }
  slot.instance = engine::Handle<CrossfadeBehaviour>(this);
}

engine::Image* CrossfadeBehaviour::Image() {
  if (!_image.get()) {
    engine::Image* image = gameObject().GetComponent<engine::Image>();
    if (!image) {
      engine::log::Error("CrossfadeBehaviour '" + gameObject().name() + "' needs an Image on its object");
      return nullptr;
    }
    _image = engine::Handle<engine::Image>(image);
    // Must be read before a fade changes the image: a scene alpha of 1 gives a close colour with
    // the same RGB and alpha 0.
    _openColor = image->color;
    _closeColor = engine::Color(_openColor.r, _openColor.g, _openColor.b, 0.0f);
  }
  return _image.get();
}

void CrossfadeBehaviour::FinishRunningFade() {
  // A completed fade's callback may start the next fade (covering runs the level load, which
  // starts uncovering): complete that one too, so only the fade about to start drives the image.
  for (int guard = 0; guard < 4 && _fade.IsActive(); ++guard) {
    // Empties _fade before completing, so a fade started by the callback is stored there and seen
    // by the next loop test.
    engine::Tween running = std::exchange(_fade, {});
    running.Complete();
  }
  _fade = {};
}

void CrossfadeBehaviour::BeginTransition(std::function<void()> transitionActiveCallback) {
  engine::log::Message("Begin TRANSITION");
  engine::Image* image = Image();
  FinishRunningFade();
  if (!image) {
    if (transitionActiveCallback) transitionActiveCallback();
    return;
  }
  image->color = _closeColor;
  _triggered = true;
  gameObject().SetActive(true);
  auto cb = std::make_shared<std::function<void()>>(std::move(transitionActiveCallback));
  _fade = engine::Tweens(*image)
              .Color(_openColor, CrossfadeIn)
              .SetEase(engine::Ease::Linear)
              .SetUpdate(true)
              .OnComplete([cb] {
                if (*cb) (*cb)();
              });
}

void CrossfadeBehaviour::EndTransition(std::function<void()> transitionCompleteCallback) {
  engine::log::Message("End TRANSITION");
  engine::Image* image = Image();
  FinishRunningFade();
  if (!image) {
    if (transitionCompleteCallback) transitionCompleteCallback();
    return;
  }
  // Scales with the cover that is left: alpha 0.5 with 0.35 seconds gives 0.175 seconds.
  float duration = CrossfadeOut * image->color.a;
  auto cb = std::make_shared<std::function<void()>>(std::move(transitionCompleteCallback));
  engine::Handle<engine::GameObject> self(&gameObject());
  _fade = engine::Tweens(*image)
              .Color(_closeColor, duration)
              .SetEase(engine::Ease::Linear)
              .SetUpdate(true)
              .OnComplete([self, cb] {
                // Hides before the callback, which may begin a new cover and activate the object
                // again.
                if (engine::GameObject* o = self.get()) o->SetActive(false);
                if (*cb) (*cb)();
              });
}

}  // namespace Game::Scripts
