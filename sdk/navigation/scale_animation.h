#pragma once
// What popups and overlays share: the scale animation they open and close with (up to full size
// in 0.3 s, out-back; down to 0.3 in 0.2 s, in-back) and the close button they show only while
// fully open. Both tweens are linked to the view, so they end quietly with it and never call
// back into a view that is gone.

#include <vector>

#include "engine/core/handle.h"
#include "engine/tween/tween.h"
#include "engine/ui/button.h"
#include "sdk/navigation/content_base.h"

namespace KelvoNavigation::Models::ScaleAnimation {

inline constexpr float kOpenSeconds = 0.3f;
inline constexpr float kCloseSeconds = 0.2f;
inline constexpr float kClosedScale = 0.3f;

// Grows the view's object to full size; at the end reports the view open (OnOpened), then calls shown.
engine::Tween Open(ContentBase& view, engine::TweenCallback shown);
// Shrinks the view's object to kClosedScale; at the end deactivates it and reports it closed (OnClosed).
engine::Tween Close(ContentBase& view);

// Shows or hides a view's close button and its elements; view->clicked listens to the button only
// while it is shown (removed first, so showing twice never adds a second listener).
template <typename View>
void ShowCloseButton(View* view, void (View::*clicked)(), engine::Button* button,
                     const std::vector<engine::Handle<engine::GameObject>>& elements, bool shown) {
  if (!button) return;
  for (const auto& element : elements)
    if (engine::GameObject* o = element.get()) o->SetActive(shown);
  button->gameObject().SetActive(shown);
  button->onClick.Remove(view, clicked);
  if (shown) button->onClick.Add(view, clicked);
}

}  // namespace KelvoNavigation::Models::ScaleAnimation
