/*
 * Reports payments, push tokens, A/B test groups and advertising ids to the backend. Each kind has
 * a routine, started under its own key, that builds a form, posts it and sleeps until the request
 * is done. Routines and delayed actions carry a weak pointer to _alive and test it after a wait,
 * before they use the object again. Failed push token and advertising id sends are repeated after
 * _retryInterval, while payments and A/B groups are posted once and their outcome goes to the
 * caller's callback.
 */
#include "sdk/gm/kel_gm_reporting.h"

#include <charconv>

#include "engine/net/form_fields.h"
#include "engine/net/http_client.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/gm/kel_gm_config.h"
#include "sdk/gm/kel_gm_controller.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace KelvoGM {

using KelvoCoroutine::CoroutineController;
using Models::IDFAAuthorizationStatus;

namespace {

// Puts args[i] in place of the first "{i}" it finds, in index order: "{0} of {1}" with "2" and "5"
// gives "2 of 5". Use each mark once in a pattern; marks without an argument stay as they are.
std::string Fill(std::string pattern, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string mark = "{" + std::to_string(i) + "}";
    if (std::size_t at = pattern.find(mark); at != std::string::npos) pattern.replace(at, mark.size(), args[i]);
  }
  return pattern;
}

// A price as the backend reads it: shortest decimal text, "." as the separator.
std::string PriceText(double price) {
  char buf[64];
  // to_chars ignores the locale and writes no terminating zero, so the string is built from the
  // two pointers. 4.99 becomes "4.99" and 5.0 becomes "5".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, price);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

const char* Bit(bool b) { return b ? "1" : "0"; }
const char* BoolText(bool b) { return b ? "True" : "False"; }

}  // namespace

std::string KelGmReporting::Abbreviate(const std::string& secret) {
  // Enough to tell two apart in a log, too little to use.
  constexpr std::size_t kShown = 6;
  // A secret of up to 12 characters is masked whole, since six shown would be half of it or more.
  // With 13, the log gets the first six and "...(13 chars)".
  if (secret.size() <= 2 * kShown) return "********";
  return secret.substr(0, kShown) + "...(" + std::to_string(secret.size()) + " chars)";
}

KelGmReporting::KelGmReporting() {
  _advertisingIdConnection = KelGmConfig::AdvertisingIdReceived().Connect([this] { OnAdvertisingIdReceived(); });
  // Listens for a change only while the status is still undetermined; once it is decided, there is
  // no first decision to wait for.
  if (KelGmIDFAController::IDFAAuthorizationStatus() == IDFAAuthorizationStatus::NotDetermined) {
    _authorizationConnection = KelGmIDFAController::AuthorizationStatusChanged().Connect(
        [this](IDFAAuthorizationStatus s) { OnAuthorizationStatusChanged(s); });
  }
  _kelGmSessionReporting = std::make_unique<KelGmSessionReporting>();
}

// Dropping _alive expires the weak pointers, which is how sleeping routines and delayed actions
// learn that the object is gone.
KelGmReporting::~KelGmReporting() = default;

// The routine's key is the only record of a payment in progress, so there is no flag to reset on
// the routine's several exits.
bool KelGmReporting::IsPaymentInProgress() const { return CoroutineController::IsCoroutineRunning(PaymentRoutineKey); }

// ---- payment

void KelGmReporting::Payment(bool isSubscription, const std::string& receipt, bool userInitiated,
                             std::optional<double> price, std::optional<std::string> currency,
                             PaymentCallback callback) {
  // One payment at a time: a second one is told so now rather than dropped without a word.
  auto refuseWhileBusy = [this](const PaymentCallback& cb) {
    if (!IsPaymentInProgress()) return false;
    Log.Error("Payment is ALREADY in progress!", "Payment");
    if (cb) cb(false, std::nullopt);
    return true;
  };
  if (refuseWhileBusy(callback)) return;
  std::weak_ptr<int> alive = _alive;
  KelGm::DoAfterInitialized([this, alive, refuseWhileBusy, isSubscription, receipt, userInitiated, price,
                             currency = std::move(currency), callback = std::move(callback)] {
    // The action may run long after the call, when the object may be gone, so this test comes
    // before any use of this, including the one inside refuseWhileBusy.
    if (alive.expired()) return;
    if (receipt.empty()) {
      Log.Error("Receipt is EMPTY!");
      if (callback) callback(false, std::nullopt);
      return;
    }
    // Payments requested before initialization can all pass the first check, as no routine runs
    // yet. When the held actions run, the first starts the routine and the next is refused here.
    if (refuseWhileBusy(callback)) return;
    Log.Debug("Payment is started");
    CoroutineController::StartCoroutine(
        PaymentRoutine(this, alive, isSubscription, receipt, userInitiated, price, currency, callback),
        PaymentRoutineKey, false);
  });
}

engine::Routine KelGmReporting::PaymentRoutine(KelGmReporting* self, std::weak_ptr<int> alive, bool isSubscription,
                                               std::string receipt, bool userInitiated, std::optional<double> price,
                                               std::optional<std::string> currency, PaymentCallback callback) {
  if (!KelGm::IsInitialized()) {
    self->Log.Error("Kelvo GM is NOT initialized yet!", "PaymentRoutine");
    co_return;
  }
  self->Log.Debug(Fill("Payment:\nIsSubscription: {0}\nPrice: {1}\nCurrency: {2}\nIsNewPayment: {3}\nReceipt: {4}",
                       {BoolText(isSubscription), price ? PriceText(*price) : "", currency.value_or(""),
                        BoolText(userInitiated), Abbreviate(receipt)}));
  engine::net::FormFields form = KelGm::CreateRequest();
  form.Add("playerId", std::to_string(KelGm::PlayerId()));
  form.Add("isSubscription", Bit(isSubscription));
  form.Add("receipt", receipt);
  if (price) form.Add("price", PriceText(*price));
  if (currency) form.Add("currency", *currency);
  form.Add("userInitiated", Bit(userInitiated));
  std::shared_ptr<engine::net::HttpRequest> request = KelGm::Post("payment", std::move(form), _requestTimeout, false);
  self->Log.Debug("Sending PAYMENT request");
  co_yield std::make_shared<engine::net::WaitForRequest>(request);
  // The object may have been destroyed during the wait; then neither self nor the callback is
  // touched.
  if (alive.expired()) co_return;
  if (request->responseCode() != 200) {
    self->Log.Error("Payment REJECTED! responseCode: " + std::to_string(request->responseCode()) +
                    " errorCode: " + request->body());
    if (callback) callback(false, std::nullopt);
    co_return;
  }
  // HTTP 200 alone does not approve a payment: GetServerResult judges the body. The callback gets
  // result whichever way that goes, whereas a status other than 200 gives it nullopt.
  std::optional<KelvoUtils::JsonDict> result;
  if (KelGmHelper::GetServerResult(request->body(), result)) {
    if (callback) callback(true, result);
    self->Log.Info("Payment APPROVED!");
  } else if (callback) {
    callback(false, result);
  }
}

// ---- push token

void KelGmReporting::UpdatePushToken(const std::string& pushToken, const std::string& oneSignalId) {
  Log.Debug("Token: " + Abbreviate(pushToken) + ", OneSignalId: " + oneSignalId, "UpdatePushToken");
  std::weak_ptr<int> alive = _alive;
  KelGm::DoAfterInitialized([this, alive, pushToken, oneSignalId] {
    if (alive.expired()) return;
    CoroutineController::StartCoroutine(UpdatePushTokenRoutine(this, alive, pushToken, oneSignalId), PushRoutineKey,
                                        false);
  });
}

engine::Routine KelGmReporting::UpdatePushTokenRoutine(KelGmReporting* self, std::weak_ptr<int> alive,
                                                       std::string pushToken, std::string oneSignalId) {
  if (pushToken.empty()) {
    self->Log.Error("Push token can NOT be empty");
    co_return;
  }
  KelGmConfig* config = KelGm::Config();
  // Checked here and not in UpdatePushToken, so that held calls and retries also stop once a token
  // has been accepted.
  if (config && config->IsPushTokenSent()) {
    self->Log.Error("PushToken is ALREADY updated!", "UpdatePushTokenRoutine");
    co_return;
  }
  if (!KelGm::IsInitialized() || !config) {
    self->Log.Error("Kelvo GM is NOT initialized yet!", "UpdatePushTokenRoutine");
    co_return;
  }
  engine::net::FormFields form = KelGm::CreateRequest();
  form.Add("playerId", std::to_string(KelGm::PlayerId()));
  form.Add("pushToken", pushToken);
  std::shared_ptr<engine::net::HttpRequest> request =
      KelGm::Post("updatePlayerPushAttributes", std::move(form), _requestTimeout, false);
  self->Log.Debug("Token: " + Abbreviate(pushToken), "UpdatePushTokenRoutine");
  co_yield std::make_shared<engine::net::WaitForRequest>(request);
  if (alive.expired()) co_return;
  std::optional<KelvoUtils::JsonDict> result;
  // Both the HTTP status and the server's own result must be good before the token is marked as
  // sent, because that mark stops later updates.
  if (request->responseCode() == 200 && KelGmHelper::GetServerResult(request->body(), result)) {
    self->Log.Debug("Push Token is updated successfully");
    KelGm::Config()->SetIsPushTokenSent(true);
    co_return;
  }
  self->Log.Error(Fill("Push Attributes Update FAILED!\nresponseCode: {0}\nerror: {1}\ntext: {2}",
                       {std::to_string(request->responseCode()), request->error(), request->body()}));
  // The retry goes through UpdatePushToken, so initialization and the sent mark are checked
  // afresh. There is no limit on the number of attempts.
  CoroutineController::DoAfterGivenTime(_retryInterval, [self, alive, pushToken, oneSignalId] {
    if (!alive.expired()) self->UpdatePushToken(pushToken, oneSignalId);
  });
}

// ---- A/B test attributes

void KelGmReporting::UpdateAbTestAttributes(int abTestId, int abTestGroup, AbTestCallback callback) {
  // The call is not held back as payments are: before initialization the routine logs an error and
  // ends without posting.
  CoroutineController::StartCoroutine(
      UpdateAbTestAttributesCoroutine(this, _alive, abTestId, abTestGroup, std::move(callback)), AbTestRoutineKey,
      false);
}

engine::Routine KelGmReporting::UpdateAbTestAttributesCoroutine(KelGmReporting* self, std::weak_ptr<int> alive,
                                                                int abTestId, int abTestGroup,
                                                                AbTestCallback callback) {
  if (!KelGm::IsInitialized()) {
    self->Log.Error("Kelvo GM is NOT initialized yet!", "UpdateAbTestAttributesCoroutine");
    co_return;
  }
  engine::net::FormFields form = KelGm::CreateRequest();
  form.Add("playerId", std::to_string(KelGm::PlayerId()));
  form.Add("abTestId", std::to_string(abTestId));
  form.Add("abTestGroup", std::to_string(abTestGroup));
  std::shared_ptr<engine::net::HttpRequest> request =
      KelGm::Post("updatePlayerAbTestAttributes", std::move(form), _requestTimeout, false);
  self->Log.Debug("Sending updatePlayerAbTestAttributes request");
  co_yield std::make_shared<engine::net::WaitForRequest>(request);
  if (alive.expired()) co_return;
  // Only the HTTP status counts here; the body is not parsed, and the callback receives this one
  // flag.
  const bool ok = request->responseCode() == 200;
  if (ok) {
    self->Log.Debug("AB Test Attributes is updated successfully");
  } else {
    self->Log.Error("AB Test update FAILED!");
  }
  if (callback) callback(ok);
}

// ---- advertising id

void KelGmReporting::OnAdvertisingIdReceived() {
  std::weak_ptr<int> alive = _alive;
  KelGmControllerBase::DoAfterInitialized([this, alive] {
    if (alive.expired()) return;
    const KelGmConfig* config = KelGm::Config();
    if (config && config->IsFirstSession) {
      // False keeps the already-sent check in force, so a repeat of the event does not post again
      // after an accepted id.
      UpdatePlayerAdvertisingId(false);
    } else {
      Log.Debug("Not First Session, Skip Advertiser Id Update");
    }
  });
}

void KelGmReporting::OnAuthorizationStatusChanged(IDFAAuthorizationStatus status) {
  // Called from the event's raise: releasing the connection here is safe and ends further calls.
  _authorizationConnection.Release();
  // True bypasses the already-sent check: a new authorization is reported even if an id was
  // accepted earlier. Any other status sends nothing.
  if (status == IDFAAuthorizationStatus::Authorized) UpdatePlayerAdvertisingId(true);
}

void KelGmReporting::UpdatePlayerAdvertisingId(bool skipAdvertisingIdUpdated) {
  CoroutineController::StartCoroutine(ReportAdvertisingIdCoroutine(this, _alive, skipAdvertisingIdUpdated),
                                      AdvertisingIdRoutineKey, false);
}

engine::Routine KelGmReporting::ReportAdvertisingIdCoroutine(KelGmReporting* self, std::weak_ptr<int> alive,
                                                             bool skip) {
  KelGmConfig* config = KelGm::Config();
  const std::optional<std::string> id = config ? config->AdvertisingId() : std::nullopt;
  // A known config without a usable id ends the routine quietly. A missing config is let through
  // to the next test, which queues another try. Past both tests id holds a value, which the form
  // below relies on.
  if (config && (!id || id->empty() || *id == KelGmConfig::ZeroAdvertisingId)) co_return;
  if (!KelGm::IsInitialized() || !config) {
    self->Log.Error("Kelvo GM is NOT initialized yet!", "ReportAdvertisingIdCoroutine");
    // The queued call starts a fresh routine that reads the id again, so the value sent is the one
    // current at that time.
    KelGm::DoAfterInitialized([self, alive, skip] {
      if (!alive.expired()) self->UpdatePlayerAdvertisingId(skip);
    });
    co_return;
  }
  if (!skip && config->IsAdvertisingIdUpdated()) {
    self->Log.Info("Advertising Id is ALREADY Sent!");
    co_return;
  }
  engine::net::FormFields form = KelGm::CreateRequest();
  form.Add("playerId", std::to_string(KelGm::PlayerId()));
  form.Add("advertiserId", *id);
  std::shared_ptr<engine::net::HttpRequest> request =
      KelGm::Post("updatePlayerAdvertiserId", std::move(form), _requestTimeout, false);
  self->Log.Debug("Sending updatePlayerAdvertiserId request");
  co_yield std::make_shared<engine::net::WaitForRequest>(request);
  if (alive.expired()) co_return;
  if (request->responseCode() == 200) {
    self->Log.Debug("Player Advertising Id is updated successfully");
    KelGm::Config()->SetIsAdvertisingIdUpdated(true);
    co_return;
  }
  self->Log.Error("Player Advertising Id could NOT be updated! Retrying...");
  // skip is carried over, so a retry after an authorization still bypasses the sent mark.
  CoroutineController::DoAfterGivenTime(_retryInterval, [self, alive, skip] {
    if (!alive.expired()) self->UpdatePlayerAdvertisingId(skip);
  });
}

}  // namespace KelvoGM
