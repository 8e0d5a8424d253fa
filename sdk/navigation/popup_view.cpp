/*
 * Carries a popup through opening, restoring and closing by pairing content activation with a
 * scale tween. Opening and restoring activate the content, hide the close button, then start
 * growing; the tween's end shows the button. Closing hides the button and shrinks, leaving
 * deactivation and the closed report to the tween's end.
 */
#include "sdk/navigation/popup_view.h"

#include "sdk/navigation/nav.h"
#include "sdk/navigation/popup_manager.h"
#include "sdk/navigation/scale_animation.h"

namespace KelvoNavigation::Models {

bool PopupView::OpenPopup(std::shared_ptr<PopupParams> p) {
  Open(std::move(p));
  SetCloseButtonVisibility(false);
  OpeningAnimation();
  return true;
}

bool PopupView::RestorePopup(std::any args) {
  Restore(std::move(args));
  SetCloseButtonVisibility(false);
  OpeningAnimation();
  return true;
}

void PopupView::Restore(std::any) { InternalActivateContent(); }

void PopupView::Open(std::shared_ptr<PopupParams> p) { ContentBase::Open(std::move(p)); }

void PopupView::KillScaleTween() {
  _scaleTween.Kill(false);
  _scaleTween = {};
}

void PopupView::OpeningAnimation() {
  KillScaleTween();
  // No reset of the scale: after an animated close the popup grows from the closed scale.
  _scaleTween = ScaleAnimation::Open(*this, [this] { SetCloseButtonVisibility(true); });
}

void PopupView::ClosePopup() { Close(); }

void PopupView::Close() {
  SetCloseButtonVisibility(false);
  ClosingAnimation();
}

void PopupView::ClosingAnimation() {
  KillScaleTween();
  _scaleTween = ScaleAnimation::Close(*this);
}

// Does at once what the closing tween does at its end. The kill comes first, since a closing tween
// still running would later report the popup closed a second time.
void PopupView::ClosePopupNow() {
  KillScaleTween();
  SetCloseButtonVisibility(false);
  gameObject().SetActive(false);
  OnClosed();
}

void PopupView::CloseButtonClicked() {
  engine::Button* button = CloseButton.get();
  // Also covers a view whose button was never set, and a button hidden through a parent.
  if (!button || !button->gameObject().activeInHierarchy()) return;
  if (PopupManager* popups = Nav::Popup()) popups->Close();
}

void PopupView::SetCloseButtonVisibility(bool shown) {
  ScaleAnimation::ShowCloseButton(this, &PopupView::CloseButtonClicked, CloseButton.get(), _closeButtonElements, shown);
}

}  // namespace KelvoNavigation::Models
