/*
 * Builds the two linked scale tweens, each starting from the object's present scale, so reopening
 * after a finished closing animation grows from 0.3 to 1.
 */
#include "sdk/navigation/scale_animation.h"

#include "engine/core/world.h"

namespace KelvoNavigation::Models::ScaleAnimation {

engine::Tween Open(ContentBase& view, engine::TweenCallback shown) {
  return view.world()
      .GetService<engine::TweenManager>()
      .Scale(view.gameObject(), engine::Vector3(1, 1, 1), kOpenSeconds)
      .SetEase(engine::Ease::OutBack)
      .SetLink(engine::Handle<engine::Object>(&view))
      .OnComplete([&view, shown = std::move(shown)]() mutable {
        view.OnOpened();
        shown();
      });
}

engine::Tween Close(ContentBase& view) {
  return view.world()
      .GetService<engine::TweenManager>()
      .Scale(view.gameObject(), kClosedScale, kCloseSeconds)
      .SetEase(engine::Ease::InBack)
      .SetLink(engine::Handle<engine::Object>(&view))
      .OnComplete([&view] {
        // Deactivation precedes the report, so whatever OnClosed triggers finds the object already
        // inactive.
        view.gameObject().SetActive(false);
        view.OnClosed();
      });
}

}  // namespace KelvoNavigation::Models::ScaleAnimation
