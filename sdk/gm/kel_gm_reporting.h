#pragma once
// Player facts reported outside the handshake: store purchases ("payment"), the push token
// ("updatePlayerPushAttributes"), a changed A/B assignment ("updatePlayerAbTestAttributes") and the
// advertising id ("updatePlayerAdvertiserId"). It owns the session reporter and forwards ad
// impressions to it.
//
// Push token and advertising id retry every 10 s of real time until the backend takes them, and
// are sent once per install (the advertising id again after a tracking authorization). Payment
// and A/B report back through their callback and never retry. A payment waits at most 10 s for its
// answer, and one asked for while another is out is refused through its callback at once.
// Receipts and push tokens never reach the log in full.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "sdk/gm/kel_gm_idfa_controller.h"
#include "sdk/gm/kel_gm_session_reporting.h"
#include "sdk/support/log/kel_log.h"
#include "sdk/support/net/json.h"

namespace KelvoGM {

class KelGmReporting {
 public:
  using PaymentCallback = std::function<void(bool success, const std::optional<KelvoUtils::JsonDict>& response)>;
  using AbTestCallback = std::function<void(bool success)>;

  static constexpr float _retryInterval = 10;
  static constexpr double _requestTimeout = 10;
  static constexpr const char* PaymentRoutineKey = "KelGmReporting<PaymentRoutine>";
  static constexpr const char* PushRoutineKey = "KelGmReporting<UpdatePushTokenRoutine>";
  static constexpr const char* AbTestRoutineKey = "KelGmReporting<UpdateAbTestAttributesCoroutine>";
  static constexpr const char* AdvertisingIdRoutineKey = "KelGmReporting<ReportAdvertisingIdCoroutine>";

  // Subscribes to the advertising id (and to tracking authorization while undetermined) and
  // makes the session reporter.
  KelGmReporting();
  ~KelGmReporting();
  KelGmReporting(const KelGmReporting&) = delete;
  KelGmReporting& operator=(const KelGmReporting&) = delete;

  void SaveAdWatched(const ImpressionData& impression) { _kelGmSessionReporting->SaveAdWatched(impression); }
  void SaveAdWatched(KelvoUtils::Models::AdFormat format) { _kelGmSessionReporting->SaveAdWatched(format); }

  // Reports a purchase once the client is initialized; price in the store's currency units.
  void Payment(bool isSubscription, const std::string& receipt, bool userInitiated, std::optional<double> price,
               std::optional<std::string> currency, PaymentCallback callback);
  // Reports the push token once per install; oneSignalId is only logged.
  void UpdatePushToken(const std::string& pushToken, const std::string& oneSignalId);
  // Sends an A/B id and group; callback(true) on HTTP 200. Gives up silently before initialization.
  void UpdateAbTestAttributes(int abTestId, int abTestGroup, AbTestCallback callback);
  // Sends the stored advertising id; skip sends it even when it went out before.
  void UpdatePlayerAdvertisingId(bool skipAdvertisingIdUpdated);

  void OnAdvertisingIdReceived();
  void OnAuthorizationStatusChanged(Models::IDFAAuthorizationStatus status);

  // True while a payment waits for its answer.
  bool IsPaymentInProgress() const;
  KelGmSessionReporting& SessionReporting() { return *_kelGmSessionReporting; }

  // A receipt or token as the log shows it: a short prefix, or a fixed mask for short texts.
  static std::string Abbreviate(const std::string& secret);

 private:
  static engine::Routine PaymentRoutine(KelGmReporting* self, std::weak_ptr<int> alive, bool isSubscription,
                                        std::string receipt, bool userInitiated, std::optional<double> price,
                                        std::optional<std::string> currency, PaymentCallback callback);
  static engine::Routine UpdatePushTokenRoutine(KelGmReporting* self, std::weak_ptr<int> alive, std::string pushToken,
                                                std::string oneSignalId);
  static engine::Routine UpdateAbTestAttributesCoroutine(KelGmReporting* self, std::weak_ptr<int> alive, int abTestId,
                                                         int abTestGroup, AbTestCallback callback);
  static engine::Routine ReportAdvertisingIdCoroutine(KelGmReporting* self, std::weak_ptr<int> alive, bool skip);

  KelvoLog::KelLog Log{"KelGm", KelvoLog::DebugLevels::Debug};
  std::shared_ptr<int> _alive = std::make_shared<int>(0);
  std::unique_ptr<KelGmSessionReporting> _kelGmSessionReporting;
  engine::ScopedConnection _advertisingIdConnection;
  engine::ScopedConnection _authorizationConnection;
};

}  // namespace KelvoGM
