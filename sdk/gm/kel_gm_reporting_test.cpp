/*
 * Drives the reporter through a started client and checks what reaches the backend, the callbacks
 * and the log. A test starts the client, makes a call and lets time pass with Run, so that the
 * routines get to post their requests. Calls gives the positions of one endpoint's requests in the
 * list of http().calls(), and these positions are used to read form fields and to answer. A list
 * taken from Calls is a snapshot and has to be fetched again after more requests went out. Nothing
 * is answered by itself, so a request left alone runs into its timeout.
 */
#include "sdk/gm/kel_gm_reporting.h"

#include <gtest/gtest.h>

#include "sdk/gm/gm_test_support.h"
#include "sdk/gm/kel_gm.h"

namespace KelvoGM {
namespace {

// ServerReturnCode 0 stands for acceptance in both answers; PaymentOutcomes shows that another
// code under HTTP 200 counts as a refusal.
constexpr const char* kAnswer = R"({"ServerReturnCode":0,"playerId":42})";
constexpr const char* kAccepted = R"({"ServerReturnCode":0})";
constexpr const char* kReceipt = "MIIT0gYJKoZIhvcNAQcCoIITwzCCE78CAQExCzAJBgUrDgMCGgUAMIIDcwYJKoZIhvcNAQcB";
constexpr const char* kToken = "fcm:APA91bHPRgkFLJu1234567890abcdefXYZ";

// With handshake set to false the first request, at position 0, stays open, and the test answers
// it later with kAnswer to finish the initialization.
class ReportingTest : public testing::GmClientTest {
 protected:
  // `advertisingId`: what the platform delivers once the handshake has been asked for.
  void StartClient(bool handshake = true, const std::string& advertisingId = "") {
    std::shared_ptr<KelGmConfig> config = InitializeClient();
    // Delivered before any time runs, so the handshake request can still carry the id; the
    // advertising id test relies on finding it in request 0.
    if (!advertisingId.empty()) config->OnAdvertisingIdReceived(advertisingId, true, "");
    Run(0.1);
    if (handshake) CompleteHandshake(kAnswer);
  }
  KelGmReporting& reporting() { return *KelGm::Reporting(); }
  bool LogHas(const std::string& text) { return log_.Contains(text); }
  // Looks for the complete text only, so a shortened form of the secret in a log line passes.
  void ExpectNeverLogged(const std::string& secret) {
    for (const auto& line : log_.lines()) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
  }
};

struct PaymentOutcome {
  int calls = 0;
  bool success = false;
  bool hadResponse = false;
};

// The callback keeps a reference, so the outcome must outlive the payment. It counts calls rather
// than setting a flag, which lets a test notice a callback that runs twice.
KelGmReporting::PaymentCallback Record(PaymentOutcome& out) {
  return [&out](bool ok, const std::optional<KelvoUtils::JsonDict>& response) {
    ++out.calls;
    out.success = ok;
    out.hadResponse = response.has_value();
  };
}

TEST_F(ReportingTest, PaymentSendsOnlyTheFieldsGivenAndKeepsTheReceiptOutOfTheLog) {
  StartClient();
  PaymentOutcome outcome;
  reporting().Payment(false, kReceipt, true, std::nullopt, std::nullopt, Record(outcome));
  Run(0.2);
  auto calls = Calls("payment");
  ASSERT_EQ(calls.size(), 1u);
  // Compares the complete list in order, so a price or currency field sent for an absent value
  // would fail here.
  EXPECT_EQ(FieldNames(calls[0]), (std::vector<std::string>{"clientApiVersion", "secretKey", "gameId", "playerId",
                                                             "isSubscription", "receipt", "userInitiated"}));
  EXPECT_EQ(FieldOf(calls[0], "receipt"), kReceipt);
  EXPECT_EQ(FieldOf(calls[0], "userInitiated"), "1");
  EXPECT_EQ(http().calls()[calls[0]].timeoutSeconds, 10);
  http().Answer(calls[0], 200, kAccepted);
  Run(0.2);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.success);
  EXPECT_TRUE(LogHas("Payment APPROVED!"));
  ExpectNeverLogged(kReceipt);

  // An empty callback is passed on purpose: a payment may be reported without anyone waiting for
  // the outcome.
  reporting().Payment(true, "r2-receipt-text", false, 0.99, "EUR", {});
  Run(0.2);
  calls = Calls("payment");
  EXPECT_EQ(FieldOf(calls[1], "price"), "0.99");
  EXPECT_EQ(FieldOf(calls[1], "currency"), "EUR");
  EXPECT_EQ(FieldOf(calls[1], "isSubscription"), "1");
}

// The callback gets a response when the backend answered with HTTP 200, even if it refused the
// purchase; an HTTP error or a timeout gives none. All cases share one client, so each payment
// after the first also depends on the one before it having ended.
TEST_F(ReportingTest, PaymentOutcomes) {
  struct Case {
    const char* name;
    std::int64_t status;  // 0: no answer at all
    const char* body;
    bool success, hadResponse;
  };
  const Case cases[] = {
      {"accepted", 200, kAccepted, true, true},
      {"refused by the backend", 200, R"({"ServerReturnCode":5})", false, true},
      {"HTTP error", 500, "oops", false, false},
      {"no answer within 10 s", 0, "", false, false},
  };
  StartClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaymentOutcome outcome;
    reporting().Payment(false, kReceipt, true, std::nullopt, std::nullopt, Record(outcome));
    Run(0.2);
    // The payment is the latest request at this point, hence the last position. The row with
    // status 0 is left unanswered, and 10.5 s take it past the 10 s timeout.
    if (c.status) http().Answer(http().calls().size() - 1, c.status, c.body);
    Run(c.status ? 0.2 : 10.5);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.success, c.success);
    EXPECT_EQ(outcome.hadResponse, c.hadResponse);
    EXPECT_FALSE(reporting().IsPaymentInProgress());
  }
}

TEST_F(ReportingTest, APaymentWhileOneIsOutIsRefusedAtOnceAndAnEmptyReceiptSendsNothing) {
  StartClient();
  PaymentOutcome first, second, empty;
  reporting().Payment(false, kReceipt, true, std::nullopt, std::nullopt, Record(first));
  Run(0.2);
  ASSERT_TRUE(reporting().IsPaymentInProgress());
  reporting().Payment(false, "another-receipt-000000", true, std::nullopt, std::nullopt, Record(second));
  // Checked without a Run in between, so the refusal has to come from inside the Payment call
  // itself.
  EXPECT_EQ(second.calls, 1);
  EXPECT_FALSE(second.success);
  reporting().Payment(false, "", true, std::nullopt, std::nullopt, Record(empty));
  Run(0.2);
  EXPECT_EQ(empty.calls, 1);
  EXPECT_FALSE(empty.success);
  EXPECT_EQ(Calls("payment").size(), 1u);
  // The refusals must not end the payment that is still out; its own callback has not run yet.
  EXPECT_EQ(first.calls, 0);
}

TEST_F(ReportingTest, APaymentBeforeTheHandshakeWaitsForIt) {
  StartClient(/*handshake=*/false);
  PaymentOutcome outcome;
  reporting().Payment(false, kReceipt, true, std::nullopt, std::nullopt, Record(outcome));
  Run(0.2);
  EXPECT_TRUE(Calls("payment").empty());
  // Position 0 is the handshake. Its answer initializes the client, and the waiting payment goes
  // out without being asked for again.
  http().Answer(0, 200, kAnswer);
  Run(0.3);
  ASSERT_EQ(Calls("payment").size(), 1u);
}

TEST_F(ReportingTest, PushTokenIsSentOncePerInstallRetriedUntilTakenAndNeverLoggedWhole) {
  StartClient();
  reporting().UpdatePushToken(kToken, "os-1");
  Run(0.2);
  auto calls = Calls("updatePlayerPushAttributes");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(FieldOf(calls[0], "pushToken"), kToken);
  EXPECT_FALSE(FieldOf(calls[0], "oneSignalId"));
  http().Answer(calls[0], 503, "");
  // A retry is due 10 s after the failure; the extra 0.3 s leave room for the routine to post it.
  Run(10.3);
  calls = Calls("updatePlayerPushAttributes");
  ASSERT_EQ(calls.size(), 2u);
  http().Answer(calls[1], 200, kAccepted);
  Run(0.2);
  EXPECT_TRUE(KelGm::Config()->IsPushTokenSent());

  // Stands for a later run of the same install: the request list starts empty, while the stored
  // mark that the token was sent is still there.
  NewWorld();
  StartClient();
  reporting().UpdatePushToken(kToken, "os-1");
  Run(0.2);
  EXPECT_TRUE(LogHas("PushToken is ALREADY updated!"));
  EXPECT_TRUE(Calls("updatePlayerPushAttributes").empty());
  ExpectNeverLogged(kToken);
}

TEST_F(ReportingTest, AbTestAttributesCallBackWithTheOutcomeAndGiveUpBeforeTheHandshake) {
  StartClient(/*handshake=*/false);
  int early = 0;
  reporting().UpdateAbTestAttributes(4, 1, [&](bool) { ++early; });
  Run(0.2);
  // The early call is dropped, not queued: its callback stays silent even after the handshake, and
  // the request count below does not include it.
  EXPECT_EQ(early, 0);
  http().Answer(0, 200, kAnswer);
  Run(0.2);
  std::vector<bool> got;
  reporting().UpdateAbTestAttributes(4, 1, [&](bool ok) { got.push_back(ok); });
  Run(0.2);
  auto calls = Calls("updatePlayerAbTestAttributes");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(FieldOf(calls[0], "abTestId"), "4");
  EXPECT_EQ(FieldOf(calls[0], "abTestGroup"), "1");
  http().Answer(calls[0], 500, "");
  Run(0.2);
  // Zero is an ordinary id and group here, and the request still goes out.
  reporting().UpdateAbTestAttributes(0, 0, [&](bool ok) { got.push_back(ok); });
  Run(0.2);
  http().Answer(Calls("updatePlayerAbTestAttributes")[1], 200, kAccepted);
  Run(0.2);
  EXPECT_EQ(got, (std::vector<bool>{false, true}));
  EXPECT_EQ(early, 0);
  EXPECT_EQ(Calls("updatePlayerAbTestAttributes").size(), 2u) << "no retry";
}

TEST_F(ReportingTest, AdvertisingIdAlreadySentInTheHandshakeIsNotSentAgainUnlessTrackingIsAuthorized) {
  StartClient(true, "6d92078a-8246-4ba4-ae5b-76104861e7dc");
  ASSERT_EQ(FieldOf(0, "advertiserId"), "6d92078a-8246-4ba4-ae5b-76104861e7dc");
  ASSERT_TRUE(KelGm::Config()->IsFirstSession);
  Run(0.2);
  EXPECT_TRUE(LogHas("Advertising Id is ALREADY Sent!"));
  EXPECT_TRUE(Calls("updatePlayerAdvertiserId").empty());

  // The authorization sends the id although it already counts as sent, which is the path that
  // skips the check seen above.
  reporting().OnAuthorizationStatusChanged(Models::IDFAAuthorizationStatus::Authorized);
  Run(0.2);
  auto calls = Calls("updatePlayerAdvertiserId");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(FieldOf(calls[0], "advertiserId"), "6d92078a-8246-4ba4-ae5b-76104861e7dc");
  http().Answer(calls[0], 500, "");
  Run(10.3);
  EXPECT_EQ(Calls("updatePlayerAdvertiserId").size(), 2u) << "retried after 10 s";
}

TEST_F(ReportingTest, AnAllZeroAdvertisingIdSendsAndLogsNothing) {
  StartClient();
  // The id is put straight into the store, and the call below passes true, so the check for an id
  // already sent can't be what holds the request back.
  store().SetString(KelGmConfig::AdvertisingIdKey, KelGmConfig::ZeroAdvertisingId);
  log_.Clear();
  reporting().UpdatePlayerAdvertisingId(true);
  Run(0.2);
  EXPECT_TRUE(Calls("updatePlayerAdvertiserId").empty());
  for (const auto& line : log_.lines()) EXPECT_EQ(line.text.find("Advertis"), std::string::npos) << line.text;
}

TEST_F(ReportingTest, AdImpressionsGoToTheSessionReporter) {
  StartClient();
  reporting().SaveAdWatched(ImpressionData{"g", "net", "rv", 1, 0.5});
  // Reads the stored text, which shows that an impression is written at once and not only when a
  // report goes out.
  EXPECT_EQ(KelGm::SessionReporting()->RawImpressionData(),
            R"({"impressionDataList":[{"g":"g","n":"net","f":"rv","c":1,"r":0.5}]})");
}

TEST(ReportingAbbreviate, ShowsAPrefixOrAMaskNeverTheWhole) {
  // The mask has eight characters for a text of five, so it doesn't give away the length.
  EXPECT_EQ(KelGmReporting::Abbreviate("short"), "********");
  // Six characters of the token are shown, followed by its full length of 38.
  EXPECT_EQ(KelGmReporting::Abbreviate(kToken), "fcm:AP...(38 chars)");
}

}  // namespace
}  // namespace KelvoGM
