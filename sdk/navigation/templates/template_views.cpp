/*
 * Wires engine events to the actions of the overlays, the popup and the button. Awake connects
 * button clicks once, while status subscriptions are made in Open and released in Close. In the
 * tracking overlay, opening adds to a stored count and starts a looping glow; a click then
 * disables both buttons and queues an analytics report. Later closes at once, whereas Allow waits
 * for the authorization status to change. The button derives its clicks from two flags, pressed
 * and targeted.
 */
#include "sdk/navigation/templates/template_views.h"

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/platform/device.h"
#include "engine/render/renderer.h"
#include "engine/storage/key_value_store.h"
#include "engine/tween/tweens.h"
#include "engine/ui/ui_tweens.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/support/analytics/kel_analytics_controller.h"
#include "sdk/support/net/internet_connection_controller.h"

namespace Game::KelvoTemplates::UI::Common::Scripts::Views {

using KelvoGM::KelGmIDFAController;
using KelvoGM::Models::IDFAAuthorizationStatus;

namespace {
engine::storage::KeyValueStore& Store() { return engine::storage::KeyValueStore::Default(); }
const KelvoLog::KelLog& ReportLog() {
  static const KelvoLog::KelLog log("IDFAAuthorizationOverlay", KelvoLog::DebugLevels::Debug);
  return log;
}
const char* TrueFalse(bool b) { return b ? "True" : "False"; }
}  // namespace

// A missing key reads as 0, so the first opening stores 1.
int IDFAAuthorizationOverlay::_totalShowCount() { return Store().GetInt(_totalShowCountKey, 0); }
void IDFAAuthorizationOverlay::_setTotalShowCount(int value) { Store().SetInt(_totalShowCountKey, value); }

// Must run before Open, which reads both remote strings without a null check.
void IDFAAuthorizationOverlay::Awake() {
  OverlayView::Awake();
  _headerString = std::make_unique<KelvoGM::RemoteSettings::RemoteString>(HeaderRemoteKey, DefaultHeader);
  _descriptionString = std::make_unique<KelvoGM::RemoteSettings::RemoteString>(DescriptionRemoteKey, DefaultDescription);
  // Taken before any tween has changed the image, so RestoreGlow has the original color to return
  // to.
  if (_glowImage) _initialGlowColor = _glowImage->color;
  // Once, here: listeners added at every opening would run a click once per earlier opening.
  if (_laterButton) _laterLink = _laterButton->onClick.Connect(this, &IDFAAuthorizationOverlay::LaterClicked);
  if (_allowButton) _allowLink = _allowButton->onClick.Connect(this, &IDFAAuthorizationOverlay::AllowClicked);
}

void IDFAAuthorizationOverlay::Open(std::shared_ptr<KelvoNavigation::Models::OverlayParams> p) {
  // Null or a record of another type leaves _params null, and both flags then read as false. This
  // has to come before p is moved away below.
  _params = std::dynamic_pointer_cast<Models::IDFAAuthorizationOverlayParams>(p);
  // Counted before any button can be clicked, so a report about this opening includes it.
  _setTotalShowCount(_totalShowCount() + 1);
  _statusLink = KelGmIDFAController::AuthorizationStatusChanged().Connect(
      this, &IDFAAuthorizationOverlay::OnAuthorizationStatusChanged);
  OverlayView::Open(std::move(p));
  // A click in an earlier opening left both buttons disabled.
  ToggleDecisionButtonSet(true);
  if (_headerText) _headerText->text = _headerString->Value;
  if (_descriptionText) _descriptionText->text = _descriptionString->Value;
  if (_glowImage) {
    _glowTween.Kill();
    const engine::Color c = _glowImage->color;
    // Alpha runs to 0 in 0.6 s and back in another 0.6 s, a pulse of 1.2 s that repeats until
    // RestoreGlow kills it.
    _glowTween = engine::Tweens(*_glowImage).Color({c.r, c.g, c.b, 0}, GlowSeconds).SetLoops(-1, engine::LoopType::Yoyo);
  }
}

// Stops the pulse wherever it is and forces alpha to 1: a glow caught at 0.3 does not stay faint.
// Running it twice is harmless, as happens when Close follows AllowClicked.
void IDFAAuthorizationOverlay::RestoreGlow() {
  _glowTween.Kill();
  _glowTween = {};
  if (_glowImage) _glowImage->color = {_initialGlowColor.r, _initialGlowColor.g, _initialGlowColor.b, 1};
}

// The overlay stays open here; OnAuthorizationStatusChanged closes it. The buttons go off before
// the request so that a second click cannot report or ask again.
void IDFAAuthorizationOverlay::AllowClicked() {
  RestoreGlow();
  ToggleDecisionButtonSet(false);
  ReportDecision("Allow");
  const bool atStart = _params && _params->OpenedAtStart;
  const bool initial = _params && _params->IsInitial;
  KelGmIDFAController::RequestAuthorization(atStart, initial);
}

void IDFAAuthorizationOverlay::LaterClicked() {
  ToggleDecisionButtonSet(false);
  ReportDecision("Later");
  CloseOverlay();
  // Runs after the close has been requested; no authorization request is made on this path.
  KelGmIDFAController::ExecuteCallback();
}

// Any status closes the overlay, whether granted or denied.
void IDFAAuthorizationOverlay::OnAuthorizationStatusChanged(IDFAAuthorizationStatus) { CloseOverlay(); }

void IDFAAuthorizationOverlay::Close() {
  // From here on a status change can no longer ask for another close.
  _statusLink.Release();
  OverlayView::Close();
  RestoreGlow();
}

// The decision and flags are copied into the callback because it may run long after the click,
// when _params may belong to another opening. It does not capture the overlay itself.
void IDFAAuthorizationOverlay::ReportDecision(const std::string& decision) {
  const bool atStart = _params && _params->OpenedAtStart;
  const bool initial = _params && _params->IsInitial;
  KelvoGM::KelGm::DoAfterInitialized(std::function<void()>([decision, atStart, initial] {
    // Looked up inside the callback, since the test ids can come with the server's answer. Without
    // a config both are reported as 0.
    const KelvoGM::KelGmConfig* config = KelvoGM::KelGm::Config();
    const int abTestId = config ? config->AbTestId : 0;
    const int abTestGroup = config ? config->AbTestGroup : 0;
    const int count = _totalShowCount();
    ReportLog().Debug("ATTCustomOverlay event Reported!\nAbTestId: " + std::to_string(abTestId) +
                      "\nAbTestGroup: " + std::to_string(abTestGroup) + "\nResult: " + decision +
                      "\nAtStart: " + TrueFalse(atStart) + "\nIsInitial: " + TrueFalse(initial) +
                      "\nShowCount: " + std::to_string(count));
    KelvoUtils::JsonDict parameters;
    parameters.Set("AbTestId", abTestId);
    parameters.Set("AbTestGroup", abTestGroup);
    parameters.Set("Result", decision);
    // Flags are sent as the text True or False, not as JSON booleans.
    parameters.Set("AtStart", TrueFalse(atStart));
    parameters.Set("IsInitial", TrueFalse(initial));
    parameters.Set("Count", count);
    KelvoAnalytics::KelAnalyticsController::Report("ATTCustomOverlay", std::nullopt, &parameters);
  }));
}

void IDFAAuthorizationOverlay::ToggleDecisionButtonSet(bool isEnabled) {
  if (_laterButton) _laterButton->SetEnabled(isEnabled);
  if (_allowButton) _allowButton->SetEnabled(isEnabled);
}

void ConsentOverlay::Awake() {
  OverlayView::Awake();
  if (_okButton) _okLink = _okButton->onClick.Connect(this, &ConsentOverlay::OnOkButtonClicked);
}

void ConsentOverlay::OnPointerClick(engine::PointerEventData& e) {
  engine::Text* text = _linkText.get();
  if (!text) return;
  std::optional<std::string> link =
      FindLink ? FindLink(*text, e.position) : world().GetService<engine::Renderer>().FindLinkAt(*text, e.position);
  // A click beside the links ends here and opens nothing.
  if (!link) return;
  if (OpenUrl) {
    OpenUrl(*link);
  } else {
    world().GetService<engine::DeviceFacts>().OpenUrl(*link);
  }
}

void NoInternetOverlay::Open(std::shared_ptr<KelvoNavigation::Models::OverlayParams> p) {
  OverlayView::Open(std::move(p));
  // Only a change reported after this point can close the overlay; the current state is not
  // queried.
  _statusLink = KelvoUtils::InternetConnectionController::StatusChanged().Connect(this, &NoInternetOverlay::OnInternetStatusChanged);
}

void NoInternetOverlay::Close() {
  OverlayView::Close();
  _statusLink.Release();
}

void NoInternetOverlay::OnInternetStatusChanged(bool hasConnection) {
  if (hasConnection) CloseOverlay();
}

void UpdateRequiredPopup::Awake() {
  PopupView::Awake();
  if (_okButton) _okLink = _okButton->onClick.Connect(this, &UpdateRequiredPopup::OnOkButtonClicked);
}

void UpdateRequiredPopup::OnOkButtonClicked() { KelvoGM::KelGm::OpenStorePage(); }

}  // namespace Game::KelvoTemplates::UI::Common::Scripts::Views

namespace Game::KelvoTemplates {

// A press on a non-interactable button leaves isPressed untouched, so with the flag clear the
// following release gives no click.
void KelButton::OnPointerDown(engine::PointerEventData& e) {
  if (!interactable()) return;
  Button::OnPointerDown(e);
  isPressed = true;
  engine::Tweens(gameObject()).Scale(engine::Vector3{1, 1, 1} * PressedScale, ScaleSeconds);
}

void KelButton::OnPointerUp(engine::PointerEventData& e) {
  Button::OnPointerUp(e);
  if (!(isPressed && isTargeted)) return;
  // Goes to the base version because this class's own OnPointerClick is empty.
  Button::OnPointerClick(e);
  ExitButtonInteraction();
}

void KelButton::OnPointerEnter(engine::PointerEventData& e) {
  Button::OnPointerEnter(e);
  isTargeted = true;
}

// Leaving cancels the press too, so press, leave, return and release gives no click.
void KelButton::OnPointerExit(engine::PointerEventData& e) {
  Button::OnPointerExit(e);
  isTargeted = false;
  ExitButtonInteraction();
}

// Deliberately does nothing: OnPointerUp has already made the click, and handling this event as
// well would count it twice.
void KelButton::OnPointerClick(engine::PointerEventData&) {}

void KelButton::ExitButtonInteraction() {
  isPressed = false;
  // The target is a scale of exactly 1, not the scale the object had before the press.
  engine::Tweens(gameObject()).Scale(engine::Vector3{1, 1, 1}, ScaleSeconds);
}

}  // namespace Game::KelvoTemplates
