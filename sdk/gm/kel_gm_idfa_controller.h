#pragma once
// Tracking authorization (the advertising identifier's permission prompt). Only iOS asks for it;
// on every other platform, this desktop build and Android included, the status is NotNecessary,
// no event is ever raised, and a flow completes at once by running the caller's callback.

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/core/event.h"

namespace KelvoGM {

namespace Models {
enum class IDFAAuthorizationStatus : std::int32_t {
  NotNecessary = -1,
  NotDetermined = 0,
  Restricted = 1,
  Denied = 2,
  Authorized = 3,
};
}  // namespace Models

class KelGmIDFAController {
 public:
  static constexpr const char* IDFAAuthorizationRequestedKey = "idfaAuthorizationRequested";
  static constexpr const char* IDFAAuthorizationTotalTryCountKey = "idfaAuthorizationTotalTryCount";
  static constexpr const char* IDFAAuthorizationInGameInitialShownKey = "idfaAuthorizationInGameInitialShown";

  static engine::Event<Models::IDFAAuthorizationStatus>& AuthorizationStatusChanged();
  // (atStart, isInitial): the custom pre-prompt is to be shown now.
  static engine::Event<bool, bool>& IDFACustomUiAuthorizationInitiated();
  // (atStart, isInitial, count): the system prompt is being shown.
  static engine::Event<bool, bool, int>& IDFANativeUiAuthorizationInitiated();

  // Creates the four remote variables the flow reads.
  static void Initialize();
  // Whether the player must still be asked; never outside iOS.
  static bool IsAuthorizationNeeded();
  // Starts the flow; here it runs the callback at once.
  static void TryToInitiateAuthorization(bool overrideInterval, bool atStart, std::function<void()> callback);
  static void TriggerRequestAuthorization(bool atStart, bool isInitial);
  static void RequestAuthorization(bool atStart, bool isInitial);
  // Runs the stored callback once and forgets it.
  static void ExecuteCallback();

  static Models::IDFAAuthorizationStatus IDFAAuthorizationStatus();

  static bool IDFAAuthorizationRequested();
  static void SetIDFAAuthorizationRequested(bool value);
  static bool IDFAAuthorizationInGameInitialShown();
  static void SetIDFAAuthorizationInGameInitialShown(bool value);
  static int IDFAAuthorizationTotalTryCount();
  static void SetIDFAAuthorizationTotalTryCount(int value);
};

}  // namespace KelvoGM
