#pragma once
// The base of every overlay (the topmost layer). Opens and closes with an optional scale
// animation (up from 0.3 in 0.3 s, out-back; down to 0.3 in 0.2 s, in-back); without it, it
// reports open and closed within the call. Every open and close kills the running scale tween
// first, without completing it.

#include <memory>
#include <string>
#include <vector>

#include "engine/content/component_registry.h"
#include "engine/core/handle.h"
#include "engine/tween/tween.h"
#include "engine/ui/button.h"
#include "sdk/navigation/content_base.h"
#include "sdk/navigation/scale_animation.h"

namespace KelvoNavigation::Models {

class OverlayView : public ContentBase {
 public:
  using ContentBase::Open;

  engine::Handle<engine::Button> CloseButton;  // may be unset

  // The record of the current open, for derived overlays.
  const std::shared_ptr<Models::OverlayParams>& OverlayParams() const { return _overlayParams; }

  // Opens for the overlay manager.
  void OpenOverlay(std::shared_ptr<Models::OverlayParams> p);
  // The virtual Close.
  void CloseOverlay() { Close(); }
  // Hides the close button and closes, animated when the record asks for it.
  void Close() override;
  // The close button's click handler: closes the overlay layer while the button is shown.
  virtual void CloseButtonClicked();

  static constexpr float kOpenSeconds = ScaleAnimation::kOpenSeconds;
  static constexpr float kCloseSeconds = ScaleAnimation::kCloseSeconds;
  static constexpr float kClosedScale = ScaleAnimation::kClosedScale;

  static void DeclareFields(engine::TypeBuilder<OverlayView>& t) {
    t.Field("CloseButton", &OverlayView::CloseButton).Field("_closeButtonElements", &OverlayView::_closeButtonElements);
  }

 protected:
  // The view-side open: store the record, activate, raise Opening.
  virtual void Open(std::shared_ptr<Models::OverlayParams> p);
  // Shows or hides the close button and its elements, adding or removing the click listener.
  virtual void SetCloseButtonVisibility(bool shown);

  std::vector<engine::Handle<engine::GameObject>> _closeButtonElements;

 private:
  bool Animated() const { return !_overlayParams || _overlayParams->AnimationEnabled; }
  void KillScaleTween();

  std::shared_ptr<Models::OverlayParams> _overlayParams;
  engine::Tween _scaleTween;
};

}  // namespace KelvoNavigation::Models
