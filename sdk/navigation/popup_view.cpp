#include "sdk/navigation/popup_view.h"

#include "engine/core/world.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/popup_manager.h"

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
  _scaleTween = world()
                    .GetService<engine::TweenManager>()
                    .Scale(gameObject(), engine::Vector3(1, 1, 1), kOpenSeconds)
                    .SetEase(engine::Ease::OutBack)
                    .SetLink(engine::Handle<engine::Object>(this))
                    .OnComplete([this] {
                      OnOpened();
                      SetCloseButtonVisibility(true);
                    });
}

void PopupView::ClosePopup() { Close(); }

void PopupView::Close() {
  SetCloseButtonVisibility(false);
  ClosingAnimation();
}

void PopupView::ClosingAnimation() {
  KillScaleTween();
  _scaleTween = world()
                    .GetService<engine::TweenManager>()
                    .Scale(gameObject(), kClosedScale, kCloseSeconds)
                    .SetEase(engine::Ease::InBack)
                    .SetLink(engine::Handle<engine::Object>(this))
                    .OnComplete([this] {
                      gameObject().SetActive(false);
                      OnClosed();
                    });
}

void PopupView::ClosePopupNow() {
  KillScaleTween();
  SetCloseButtonVisibility(false);
  gameObject().SetActive(false);
  OnClosed();
}

void PopupView::CloseButtonClicked() {
  engine::Button* button = CloseButton.get();
  if (!button || !button->gameObject().activeInHierarchy()) return;
  if (PopupManager* popups = Nav::Popup()) popups->Close();
}

void PopupView::SetCloseButtonVisibility(bool shown) {
  engine::Button* button = CloseButton.get();
  if (!button) return;
  for (const auto& element : _closeButtonElements)
    if (engine::GameObject* o = element.get()) o->SetActive(shown);
  button->gameObject().SetActive(shown);
  // Removed first so that showing twice never adds a second listener.
  button->onClick.Remove(this, &PopupView::CloseButtonClicked);
  if (shown) button->onClick.Add(this, &PopupView::CloseButtonClicked);
}

}  // namespace KelvoNavigation::Models
