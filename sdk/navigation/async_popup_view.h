#pragma once
// A popup whose content must be prepared first (InitializeContent, supplied by the derived
// popup). While it prepares, the loading overlay covers the wait and the view stays hidden; it
// shows itself when the content is ready and the loading overlay has closed, and gives up after
// the record's time limit. It opens the loading overlay only when no overlay is up, and touches
// the overlay layer only while its own loading overlay is the one shown.

#include <memory>
#include <string>

#include "engine/core/routine.h"
#include "engine/datetime/datetime.h"
#include "sdk/navigation/popup_view.h"
#include "sdk/support/log/kel_log.h"

namespace KelvoNavigation::Models {

class AsyncPopupView : public PopupView {
 public:
  using PopupView::Open;

  // The record of the current open, for derived popups.
  const std::shared_ptr<AsyncPopupParams>& PopupParams() const { return _popupParams; }

  bool OpenPopup(std::shared_ptr<Models::PopupParams> p) override;
  // Stops the preparation (and its loading overlay) when still preparing, then closes animated.
  void ClosePopup() override;
  // The same clean-up, then closes at once.
  void ClosePopupNow() override;
  void OnOpened() override;
  // Ignored until the popup has finished opening.
  void CloseButtonClicked() override;

  // Real seconds between two checks of the time limit.
  static constexpr float kWaitCheckSeconds = 0.1f;

 protected:
  // Whether the popup may open with this record (null when it was opened with a plain record).
  virtual bool CheckRequiredConditions(const AsyncPopupParams* p);
  // Prepares the content; base: waits one frame.
  virtual engine::Routine InitializeContent();
  void OnDestroy() override;

  bool _contentInitialized = false;
  bool _popupOpened = false;
  engine::DateTime _toBeClosedAt;

  KelvoLog::KelLog _log{"AsyncPopupView", KelvoLog::DebugLevels::Info};

 private:
  engine::Routine WaitTimer();
  void OnContentInitialized(bool isStopped);
  void Show();
  void OnOverlayClosed(const std::string& contentType);
  void StopPreparation();
  bool LoadingOverlayShown() const;
  void StopListeningToOverlays();

  std::shared_ptr<AsyncPopupParams> _popupParams;
  std::string _contentInitializationCoroutine;  // keys of the two routines
  std::string _waitTimerCoroutine;
  bool _openedLoadingOverlay = false;
  bool _listeningToOverlays = false;
};

}  // namespace KelvoNavigation::Models
