/*
 * Prepares a popup's content in a coroutine before showing it. OpenPopup resets the state, may put
 * up a loading overlay, then starts a timeout routine and the content routine. If the content
 * finishes first, the timer is stopped and Show runs, directly or once the loading overlay has
 * closed; if the deadline passes first, the popup is closed. _contentInitialized marks the
 * boundary: until it is set, closing also has to cancel the preparation.
 */
#include "sdk/navigation/async_popup_view.h"

#include "sdk/navigation/nav.h"
#include "sdk/navigation/overlay_manager.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace KelvoNavigation::Models {

using KelvoCoroutine::CoroutineController;

bool AsyncPopupView::CheckRequiredConditions(const AsyncPopupParams*) { return true; }

engine::Routine AsyncPopupView::InitializeContent() { co_yield nullptr; }

bool AsyncPopupView::OpenPopup(std::shared_ptr<Models::PopupParams> p) {
  KillScaleTween();
  StopListeningToOverlays();
  // A true left from an earlier opening would make StopPreparation return early and leave the new
  // routines running.
  _contentInitialized = false;
  _popupOpened = false;
  _openedLoadingOverlay = false;
  std::shared_ptr<AsyncPopupParams> asyncParams = std::dynamic_pointer_cast<AsyncPopupParams>(p);
  if (asyncParams) {
    _popupParams = asyncParams;
  } else if (p) {
    _popupParams = std::make_shared<AsyncPopupParams>(*p);  // no callbacks come with it
  } else {
    _popupParams = std::make_shared<AsyncPopupParams>(ContentType);
  }
  Initialize(_popupParams);  // the object stays inactive until the content is ready
  // An override gets null when the caller passed plain parameters or none, even though
  // _popupParams is set by now.
  if (!CheckRequiredConditions(asyncParams.get())) {
    Close();
    return false;
  }
  if (_popupParams->ShowLoadingOverlay) {
    OverlayManager* overlays = Nav::Overlay();
    // An overlay that is already up is left alone; _openedLoadingOverlay stays false, so this view
    // will not close it later.
    if (overlays && !overlays->ActiveView()) {
      auto loading = std::make_shared<Models::OverlayParams>(_popupParams->LoadingOverlayContentType, false, false, false);
      _openedLoadingOverlay = overlays->Open(std::move(loading)) != nullptr;
    }
  }
  _toBeClosedAt = _popupParams->WaitTimeInSeconds == -1
                      ? engine::DateTime::MaxValue()
                      : engine::DateTime::UtcNow().AddSeconds(_popupParams->WaitTimeInSeconds);

  engine::Routine timer = WaitTimer();
  // The key is taken before the routine is moved away.
  _waitTimerCoroutine = CoroutineController::GenerateKey(timer);
  CoroutineController::StartCoroutine(std::move(timer));

  engine::Routine content = InitializeContent();
  _contentInitializationCoroutine = CoroutineController::GenerateKey(content);
  // The content may finish after the view is destroyed, so the callback holds a handle and not
  // this.
  engine::Handle<AsyncPopupView> self(this);
  CoroutineController::StartCoroutine(std::move(content), false, [self](bool isStopped) {
    if (AsyncPopupView* view = self.get()) view->OnContentInitialized(isStopped);
  });
  return true;
}

engine::Routine AsyncPopupView::WaitTimer() {
  engine::Handle<AsyncPopupView> self(this);
  for (;;) {
    co_yield engine::WaitForSecondsRealtime{kWaitCheckSeconds};
    // Resolved again after each wait, since the view may have gone meanwhile; this must not be
    // used past the yield. Polling means the popup can close up to about one interval after its
    // deadline.
    AsyncPopupView* view = self.get();
    if (!view) co_return;
    if (engine::DateTime::UtcNow() > view->_toBeClosedAt) {
      view->_log.Info("Waiting timer has finished. Closing popup!");
      view->ClosePopup();
      co_return;
    }
  }
}

void AsyncPopupView::OnContentInitialized(bool isStopped) {
  if (isStopped) return;
  // Left running, the timer would close the finished popup at the deadline.
  if (CoroutineController::IsCoroutineRunning(_waitTimerCoroutine)) CoroutineController::StopCoroutine(_waitTimerCoroutine);
  _contentInitialized = true;
  if (!_popupParams->ShowLoadingOverlay || !LoadingOverlayShown()) {
    Show();
    return;
  }
  _listeningToOverlays = true;
  // Subscribed before Close, so the event is caught even if it is raised during that call.
  Nav::Overlay()->Closed().Add(this, &AsyncPopupView::OnOverlayClosed);
  Nav::Overlay()->Close();
}

bool AsyncPopupView::LoadingOverlayShown() const {
  OverlayManager* overlays = Nav::Overlay();
  // The flag alone is not enough, because another overlay may have replaced the one opened here.
  return _openedLoadingOverlay && overlays && _popupParams &&
         overlays->CompareActiveContentType(_popupParams->LoadingOverlayContentType);
}

void AsyncPopupView::OnOverlayClosed(const std::string& contentType) {
  if (!_popupParams || contentType != _popupParams->LoadingOverlayContentType) return;
  _openedLoadingOverlay = false;
  Show();
}

void AsyncPopupView::StopListeningToOverlays() {
  if (!_listeningToOverlays) return;
  _listeningToOverlays = false;
  if (OverlayManager* overlays = Nav::Overlay()) overlays->Closed().Remove(this, &AsyncPopupView::OnOverlayClosed);
}

void AsyncPopupView::Show() {
  StopListeningToOverlays();
  // ClosePopup clears this flag but keeps the overlay listener, so a late overlay event ends here
  // and does not reopen the popup.
  if (!_contentInitialized) return;
  Open(std::static_pointer_cast<Models::PopupParams>(_popupParams));
  SetCloseButtonVisibility(false);
  OpeningAnimation();
}

void AsyncPopupView::StopPreparation() {
  if (_contentInitialized) return;
  if (CoroutineController::IsCoroutineRunning(_contentInitializationCoroutine))
    CoroutineController::StopCoroutine(_contentInitializationCoroutine);
  if (CoroutineController::IsCoroutineRunning(_waitTimerCoroutine)) CoroutineController::StopCoroutine(_waitTimerCoroutine);
  if (LoadingOverlayShown()) Nav::Overlay()->Close();
  _openedLoadingOverlay = false;
}

void AsyncPopupView::ClosePopup() {
  // Must come before the flag is cleared, as StopPreparation uses it to decide whether anything
  // needs cancelling.
  StopPreparation();
  Close();
  _contentInitialized = false;
}

void AsyncPopupView::ClosePopupNow() {
  StopPreparation();
  StopListeningToOverlays();
  PopupView::ClosePopupNow();
  _contentInitialized = false;
}

void AsyncPopupView::OnOpened() {
  PopupView::OnOpened();
  _popupOpened = true;
}

void AsyncPopupView::CloseButtonClicked() {
  // Clicks are ignored until OnOpened has run for this opening.
  if (!_popupOpened) return;
  PopupView::CloseButtonClicked();
}

void AsyncPopupView::OnDestroy() {
  // Both routines are stopped whatever _contentInitialized says, and the loading overlay is not
  // touched, unlike in StopPreparation.
  if (CoroutineController::IsCoroutineRunning(_contentInitializationCoroutine))
    CoroutineController::StopCoroutine(_contentInitializationCoroutine);
  if (CoroutineController::IsCoroutineRunning(_waitTimerCoroutine)) CoroutineController::StopCoroutine(_waitTimerCoroutine);
  StopListeningToOverlays();
  PopupView::OnDestroy();
}

}  // namespace KelvoNavigation::Models
