/*
 * Runs the scale tween and the close button of an overlay through opening and closing. The button
 * stays hidden while either tween runs, and the view keeps a single tween handle, so that an
 * opening and a closing do not drive the scale together.
 */
#include "sdk/navigation/overlay_view.h"

#include "sdk/navigation/nav.h"
#include "sdk/navigation/overlay_manager.h"
#include "sdk/navigation/scale_animation.h"

namespace KelvoNavigation::Models {

void OverlayView::KillScaleTween() {
  _scaleTween.Kill(false);
  _scaleTween = {};
}

void OverlayView::Open(std::shared_ptr<Models::OverlayParams> p) { ContentBase::Open(std::move(p)); }

void OverlayView::OpenOverlay(std::shared_ptr<Models::OverlayParams> p) {
  KillScaleTween();
  _overlayParams = p;
  Open(std::move(p));
  SetCloseButtonVisibility(false);
  // An earlier animated close may have left the view scaled down; without animation nothing else
  // would bring it back to full size.
  transform().SetLocalScale(engine::Vector3(1, 1, 1));
  if (!Animated()) {
    OnOpened();
    SetCloseButtonVisibility(true);
    return;
  }
  transform().SetLocalScale(engine::Vector3(kClosedScale, kClosedScale, kClosedScale));
  _scaleTween = ScaleAnimation::Open(*this, [this] { SetCloseButtonVisibility(true); });
}

void OverlayView::Close() {
  KillScaleTween();
  SetCloseButtonVisibility(false);
  if (!Animated()) {
    gameObject().SetActive(false);
    OnClosed();
    return;
  }
  _scaleTween = ScaleAnimation::Close(*this);
}

void OverlayView::CloseButtonClicked() {
  engine::Button* button = CloseButton.get();
  if (!button || !button->gameObject().activeInHierarchy()) return;
  // Goes through the manager rather than this view's own Close, so the layer's closing steps run
  // too.
  if (OverlayManager* overlays = Nav::Overlay()) overlays->Close();
}

void OverlayView::SetCloseButtonVisibility(bool shown) {
  ScaleAnimation::ShowCloseButton(this, &OverlayView::CloseButtonClicked, CloseButton.get(), _closeButtonElements,
                                  shown);
}

}  // namespace KelvoNavigation::Models
