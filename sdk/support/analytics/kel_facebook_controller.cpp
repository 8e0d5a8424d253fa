/*
 * Drives the Facebook SDK from start to activation, settling the advertiser-tracking flag before
 * the app is activated. Initialize leads to Ready, either directly or through the SDK's completion
 * callback, and Ready then activates at once or subscribes to the authorisation status and leaves
 * the rest to that handler. The tracking facts, the subscription and the activated flag are held
 * per world.
 */
#include "sdk/support/analytics/kel_facebook_controller.h"

#include "engine/core/world.h"
#include "engine/core/world_local.h"
#include "sdk/support/analytics/vendor_sdks.h"
#include "sdk/support/log/kel_log.h"

namespace KelvoFacebook {

using KelvoAnalytics::Vendors::FacebookSdk;
using KelvoGM::KelGmIDFAController;
using KelvoGM::Models::IDFAAuthorizationStatus;

namespace {

struct FacebookBridgeState {
  KelFacebookController::TrackingFacts facts;
  engine::ScopedConnection statusLink;
  bool activated = false;
};
FacebookBridgeState& State() { return engine::WorldLocal<FacebookBridgeState>::Get(); }

const KelvoLog::KelLog& Log() {
  static const KelvoLog::KelLog log("KelFacebookController", KelvoLog::DebugLevels::Debug);
  return log;
}

bool AuthorizationNeeded() {
  // Each fact falls back to the backend client's controller on its own, so a caller may replace
  // one and leave the other empty.
  auto& f = State().facts.isAuthorizationNeeded;
  return f ? f() : KelGmIDFAController::IsAuthorizationNeeded();
}
IDFAAuthorizationStatus Status() {
  auto& f = State().facts.status;
  return f ? f() : KelGmIDFAController::IDFAAuthorizationStatus();
}

void Activate() {
  // On failure the activated flag stays as it was, so Activated does not report an activation that
  // was not made.
  if (!FacebookSdk::ActivateApp()) {
    Log().Error("Facebook activation could not be made");
    return;
  }
  State().activated = true;
  Log().Info("Facebook activated");
}

void OnAuthorizationStatusChanged(IDFAAuthorizationStatus status) {
  // Released first so that one decision activates the app once; a later status change is not heard
  // here.
  State().statusLink.Release();
  // Tracking is on for Authorized alone; Denied, for example, sends false, and the app is still
  // activated.
  const bool enabled = status == IDFAAuthorizationStatus::Authorized;
  Log().Debug(std::string("FacebookAdvertiserTrackingEnabled: ") + (enabled ? "True" : "False"));
  FacebookSdk::SetAdvertiserTrackingEnabled(enabled);
  Activate();
}

void Ready() {
  if (!AuthorizationNeeded()) {
    FacebookSdk::SetAdvertiserTrackingEnabled(true);
    Activate();
    return;
  }
  const IDFAAuthorizationStatus status = Status();
  if (status == IDFAAuthorizationStatus::NotDetermined) {
    Log().Debug("Wait for authorization!");
    // The connection is kept in the world's state because a scoped connection ends when its holder
    // does; a local one would be gone before the player decides.
    State().statusLink = KelGmIDFAController::AuthorizationStatusChanged().Connect(&OnAuthorizationStatusChanged);
    return;
  }
  const bool enabled = status == IDFAAuthorizationStatus::Authorized;
  Log().Debug(std::string("AdvertiserTrackingEnabled: ") + (enabled ? "True" : "False"));
  FacebookSdk::SetAdvertiserTrackingEnabled(enabled);
  Activate();
}

void OnInitComplete() {
  // The completion callback carries no result and also runs after a failed start, so the outcome
  // has to be asked for.
  const bool initialized = FacebookSdk::IsInitialized();
  Log().Debug(std::string("Facebook initialize result: ") + (initialized ? "True" : "False"));
  if (initialized) {
    Ready();
  } else {
    Log().Error("Failed to Initialize the Facebook SDK");
  }
}

void OnHideUnity(bool isGameShown) { engine::Time::SetTimeScale(isGameShown ? 1 : 0); }

}  // namespace

void KelFacebookController::Initialize() {
  // A running SDK gets no second Init and so makes no completion callback, which is why Ready is
  // called directly here.
  if (FacebookSdk::IsInitialized()) {
    Ready();
    Log().Debug("Facebook SDK is already INITIALIZED!", "Initialize");
    return;
  }
  // Init calls the completion handler before it returns, so the log line below follows the lines
  // about the outcome.
  FacebookSdk::Init(&OnInitComplete, &OnHideUnity);
  Log().Debug("Initializing Facebook SDK", "Initialize");
}

void KelFacebookController::UseTrackingFacts(TrackingFacts facts) { State().facts = std::move(facts); }

bool KelFacebookController::Activated() { return State().activated; }

}  // namespace KelvoFacebook
