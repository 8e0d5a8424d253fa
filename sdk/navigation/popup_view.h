#pragma once
// The base of every popup dialog: scales up to open (0.3 s, out-back), scales down to close
// (0.2 s, in-back) and shows its close button only while fully open. Every open and close first
// kills the running scale tween without completing it, so a late opening tween can never report
// a closed popup open.

#include <any>
#include <memory>
#include <vector>

#include "engine/content/component_registry.h"
#include "engine/core/handle.h"
#include "engine/tween/tween.h"
#include "engine/ui/button.h"
#include "sdk/navigation/content_base.h"
#include "sdk/navigation/scale_animation.h"

namespace KelvoNavigation::Models {

class PopupView : public ContentBase {
 public:
  using ContentBase::Open;

  engine::Handle<engine::Button> CloseButton;  // may be unset

  // Opens for the popup manager; false when the view refuses.
  virtual bool OpenPopup(std::shared_ptr<PopupParams> p);
  // Shows the popup again with the record of its earlier open; false when the view refuses.
  virtual bool RestorePopup(std::any args);
  // Closes with the closing animation.
  virtual void ClosePopup();
  // Closes at once.
  virtual void ClosePopupNow();
  // The close button's click handler: closes the popup layer while the button is shown.
  virtual void CloseButtonClicked();
  // Forgets the caller's close callback of the current open.
  void CleanCloseCallback() { CloseCallback = nullptr; }
  // Hides the close button and plays the closing animation.
  void Close() override;

  // Seconds of the opening and closing animations, and the scale a closed popup shrinks to.
  static constexpr float kOpenSeconds = ScaleAnimation::kOpenSeconds;
  static constexpr float kCloseSeconds = ScaleAnimation::kCloseSeconds;
  static constexpr float kClosedScale = ScaleAnimation::kClosedScale;

 protected:
  PopupView() = default;

  // How the view shows itself again; base: activate and raise Opening, keeping the earlier record.
  virtual void Restore(std::any args);
  // The view-side open: store the record, activate, raise Opening.
  virtual void Open(std::shared_ptr<PopupParams> p);
  virtual void OpeningAnimation();
  virtual void ClosingAnimation();
  // Shows or hides the close button and its elements, adding or removing the click listener.
  void SetCloseButtonVisibility(bool shown);
  // Kills the scale tween without completing it.
  void KillScaleTween();

  std::vector<engine::Handle<engine::GameObject>> _closeButtonElements;
  engine::Tween _scaleTween;

 public:
  // Designer fields, for the content registration of derived views.
  static void DeclareFields(engine::TypeBuilder<PopupView>& t) {
    t.Field("CloseButton", &PopupView::CloseButton).Field("_closeButtonElements", &PopupView::_closeButtonElements);
  }
};

}  // namespace KelvoNavigation::Models
