#include "sdk/navigation/overlay_view.h"

#include "engine/core/world.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/overlay_manager.h"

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
  transform().SetLocalScale(engine::Vector3(1, 1, 1));
  if (!Animated()) {
    OnOpened();
    SetCloseButtonVisibility(true);
    return;
  }
  transform().SetLocalScale(engine::Vector3(kClosedScale, kClosedScale, kClosedScale));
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

void OverlayView::Close() {
  KillScaleTween();
  SetCloseButtonVisibility(false);
  if (!Animated()) {
    gameObject().SetActive(false);
    OnClosed();
    return;
  }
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

void OverlayView::CloseButtonClicked() {
  engine::Button* button = CloseButton.get();
  if (!button || !button->gameObject().activeInHierarchy()) return;
  if (OverlayManager* overlays = Nav::Overlay()) overlays->Close();
}

void OverlayView::SetCloseButtonVisibility(bool shown) {
  engine::Button* button = CloseButton.get();
  if (!button) return;
  for (const auto& element : _closeButtonElements)
    if (engine::GameObject* o = element.get()) o->SetActive(shown);
  button->gameObject().SetActive(shown);
  button->onClick.Remove(this, &OverlayView::CloseButtonClicked);
  if (shown) button->onClick.Add(this, &OverlayView::CloseButtonClicked);
}

}  // namespace KelvoNavigation::Models
