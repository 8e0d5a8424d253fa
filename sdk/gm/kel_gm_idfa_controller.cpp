/*
 * Runs the tracking authorization flow for platforms that have no system prompt. The state shared
 * by the static methods is one record holding the events, the pending callback and four remote
 * variables, while the flags and the try count live in the key-value store.
 * TryToInitiateAuthorization goes straight to the caller's callback. TriggerRequestAuthorization
 * chooses between the custom prompt event and RequestAuthorization, which records that a request
 * was made.
 */
#include "sdk/gm/kel_gm_idfa_controller.h"

#include "engine/core/world_local.h"
#include "engine/storage/key_value_store.h"
#include "sdk/gm/remote_settings.h"
#include "sdk/support/log/kel_log.h"

namespace KelvoGM {

using Models::IDFAAuthorizationStatus;
using RemoteSettings::RemoteBool;
using RemoteSettings::RemoteInt;

namespace {
// The four remote variables stay null until Initialize runs, so methods that read them check
// first.
struct IdfaState {
  engine::Event<IDFAAuthorizationStatus> statusChanged;
  engine::Event<bool, bool> customUi;
  engine::Event<bool, bool, int> nativeUi;
  std::function<void()> callback;
  IDFAAuthorizationStatus status = IDFAAuthorizationStatus::NotNecessary;
  std::unique_ptr<RemoteInt> interval;
  std::unique_ptr<RemoteInt> initialThreshold;
  std::unique_ptr<RemoteBool> enabled;
  std::unique_ptr<RemoteBool> withCustomUi;
};
IdfaState& State() { return engine::WorldLocal<IdfaState>::Get(); }
const KelvoLog::KelLog& Log() {
  static const KelvoLog::KelLog log("KelGmIDFAController", KelvoLog::DebugLevels::Debug);
  return log;
}
engine::storage::KeyValueStore& Store() { return engine::storage::KeyValueStore::Default(); }
}  // namespace

engine::Event<IDFAAuthorizationStatus>& KelGmIDFAController::AuthorizationStatusChanged() { return State().statusChanged; }
engine::Event<bool, bool>& KelGmIDFAController::IDFACustomUiAuthorizationInitiated() { return State().customUi; }
engine::Event<bool, bool, int>& KelGmIDFAController::IDFANativeUiAuthorizationInitiated() { return State().nativeUi; }
IDFAAuthorizationStatus KelGmIDFAController::IDFAAuthorizationStatus() { return State().status; }

// Calling it again replaces all four variables with new ones that start from the same defaults.
void KelGmIDFAController::Initialize() {
  IdfaState& s = State();
  s.interval = std::make_unique<RemoteInt>("idfaAuthorizationInterval", 3);
  s.initialThreshold = std::make_unique<RemoteInt>("idfaAuthorizationInitialThreshold", 1);
  s.enabled = std::make_unique<RemoteBool>("idfaAuthorizationEnabled", true);
  s.withCustomUi = std::make_unique<RemoteBool>("idfaAuthorizationWithCustomUi", false);
}

bool KelGmIDFAController::IsAuthorizationNeeded() {
  Log().Debug("Request Authorization is ONLY avaliable in iOS");
  return false;
}

// The callback is stored before it is executed because ExecuteCallback takes it from the shared
// state. The need check is called only for its log line, and its result does not alter the flow.
void KelGmIDFAController::TryToInitiateAuthorization(bool, bool, std::function<void()> callback) {
  State().callback = std::move(callback);
  IsAuthorizationNeeded();
  ExecuteCallback();
}

void KelGmIDFAController::ExecuteCallback() {
  // Taken out of the state before the call, so a callback that starts another flow can store its
  // own without having it cleared afterwards. A second call finds nothing and does nothing.
  std::function<void()> cb = std::move(State().callback);
  State().callback = nullptr;
  if (cb) cb();
}

void KelGmIDFAController::TriggerRequestAuthorization(bool atStart, bool isInitial) {
  IdfaState& s = State();
  // Initialize creates the variables together, so testing one is enough to know whether they
  // exist.
  if (!s.withCustomUi) Initialize();
  if (!s.withCustomUi->Value) {
    // The default path, as the variable starts as false. Otherwise the event is raised and the
    // request flag is left alone until RequestAuthorization is called.
    RequestAuthorization(false, false);
    return;
  }
  s.customUi.Raise(atStart, isInitial);
}

void KelGmIDFAController::RequestAuthorization(bool, bool) {
  IdfaState& s = State();
  if (!s.enabled) Initialize();
  // The stored flag makes this a one-time step: once it is 1, later calls do nothing, in later
  // runs too if the store persists.
  if (s.enabled->Value && !IDFAAuthorizationRequested()) {
    SetIDFAAuthorizationRequested(true);
    IsAuthorizationNeeded();
  }
}

// Flags are kept as integers and only 1 reads as true, so a missing key means false.
bool KelGmIDFAController::IDFAAuthorizationRequested() { return Store().GetInt(IDFAAuthorizationRequestedKey, 0) == 1; }
void KelGmIDFAController::SetIDFAAuthorizationRequested(bool v) { Store().SetInt(IDFAAuthorizationRequestedKey, v ? 1 : 0); }
bool KelGmIDFAController::IDFAAuthorizationInGameInitialShown() {
  return Store().GetInt(IDFAAuthorizationInGameInitialShownKey, 0) == 1;
}
void KelGmIDFAController::SetIDFAAuthorizationInGameInitialShown(bool v) {
  Store().SetInt(IDFAAuthorizationInGameInitialShownKey, v ? 1 : 0);
}
int KelGmIDFAController::IDFAAuthorizationTotalTryCount() { return Store().GetInt(IDFAAuthorizationTotalTryCountKey, 0); }
void KelGmIDFAController::SetIDFAAuthorizationTotalTryCount(int v) { Store().SetInt(IDFAAuthorizationTotalTryCountKey, v); }

}  // namespace KelvoGM
