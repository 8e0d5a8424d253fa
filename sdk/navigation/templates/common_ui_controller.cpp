/*
 * Turns two backend events into template views. An update request goes to the popup manager's wait
 * list. A tracking-authorisation request is first stored as flags in per-world state, then opened
 * at once if no overlay is active, or when the active one closes.
 */
#include "sdk/navigation/templates/common_ui_controller.h"

#include "engine/core/world_local.h"
#include "sdk/gm/kel_gm_controller.h"
#include "sdk/gm/kel_gm_idfa_controller.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/overlay_manager.h"
#include "sdk/navigation/popup_manager.h"

namespace Game::KelvoTemplates::UI::Common::Scripts::Controllers {

namespace {
struct CommonUiState {
  bool _openedAtStart = false;
  bool _isInitial = false;
  engine::ScopedConnection updateRequired;
  engine::ScopedConnection customUi;
  // At most one wait for the open overlay to close: later requests only update the flags.
  engine::ScopedConnection overlayClosed;
};
CommonUiState& State() { return engine::WorldLocal<CommonUiState>::Get(); }

void OpenAuthorizationOverlay() {
  if (KelvoNavigation::OverlayManager* overlays = KelvoNavigation::Nav::Overlay()) {
    // The flags are read at opening time, not at request time: if (true, true) and then (false,
    // false) arrive while another overlay is up, a single overlay opens with false, false.
    CommonUiState& s = State();
    overlays->Open(std::make_shared<Models::IDFAAuthorizationOverlayParams>(
        s._openedAtStart, s._isInitial, CommonUiController::IDFAAuthorizationOverlay, false, true, true));
  }
}
}  // namespace

void CommonUiController::Initialize() {
  CommonUiState& s = State();
  s.updateRequired = KelvoGM::KelGmControllerBase::UpdateRequired().Connect(&OnUpdateRequired);
  s.customUi = KelvoGM::KelGmIDFAController::IDFACustomUiAuthorizationInitiated().Connect(&OnIDFACustomUiAuthorizationInitiated);
}

void CommonUiController::OnIDFACustomUiAuthorizationInitiated(bool openedAtStart, bool isInitial) {
  CommonUiState& s = State();
  s._openedAtStart = openedAtStart;
  s._isInitial = isInitial;
  KelvoNavigation::OverlayManager* overlays = KelvoNavigation::Nav::Overlay();
  // Without an overlay manager the flags stay stored but no wait is set up.
  if (!overlays) return;
  if (!overlays->ActiveOverlayView()) {
    OpenAuthorizationOverlay();
    return;
  }
  if (!s.overlayClosed.connected()) s.overlayClosed = overlays->Closed().Connect(&OverlayOnClosed);
}

void CommonUiController::OverlayOnClosed(const std::string&) {
  // Released before opening; a connection left in place would open the authorisation overlay again
  // when that overlay itself closed.
  State().overlayClosed.Release();
  OpenAuthorizationOverlay();
}

void CommonUiController::OnUpdateRequired() {
  if (KelvoNavigation::PopupManager* popups = KelvoNavigation::Nav::Popup())
    popups->Register(UpdateRequiredPopup, KelvoNavigation::NavigationType::Stack);
}

}  // namespace Game::KelvoTemplates::UI::Common::Scripts::Controllers
