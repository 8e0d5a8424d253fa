/*
 * Checks which calls reach the analytics services, and in what order, by reading back the call log
 * that the vendor layer writes as JSON lines. Tests wake the controller and start the backend
 * client in different orders, since the game analytics service waits for the client while the
 * engine's service does not. The log folder and the store outlast NewWorld, which lets one test
 * play several runs of the same installation.
 */
#include "sdk/support/analytics/kel_analytics_controller.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "sdk/gm/gm_test_support.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/gm/remote_settings.h"
#include "sdk/support/analytics/kel_facebook_controller.h"
#include "sdk/support/analytics/kel_game_analytics_connector.h"
#include "sdk/support/analytics/vendor_sdks.h"
#include "sdk/support/net/internet_connection_controller.h"

namespace KelvoAnalytics {
namespace {

using KelvoGM::Models::IDFAAuthorizationStatus;
using KelvoUtils::JsonDict;

constexpr const char* kGood =
    R"({"ServerReturnCode":0,"playerId":42,"abTestId":3,"abTestGroup":2,"gameSettings":"{}","settings":"{}",)"
    R"("serverTime":1798000000000})";

class AnalyticsTest : public KelvoGM::testing::GmTest {
 protected:
  // The log directory is static and shared by all tests, so the destructor resets it and later
  // tests do not write into this one's folder.
  AnalyticsTest() { Vendors::VendorCallLog::SetDirectory(dir_.path()); }
  ~AnalyticsTest() override { Vendors::VendorCallLog::SetDirectory({}); }

  void WakeController() { world().CreateObject("Analytics")->AddComponent<KelAnalyticsController>(); }
  // Starts the client but leaves its request unanswered. FinishHandshake gives the answer, so a
  // test can report in between, while the client is not yet ready.
  void StartClient() {
    KelvoGM::KelGm::Create(KelvoGM::KelGmGameSettings(std::string(), false, false, false));
    KelvoGM::KelGm::RemoteSettings();
    KelvoUtils::InternetConnectionController::Initialize();
    KelvoGM::KelGm::SetKelGmTrackerUrl("https://gm.test/tracker");
    KelvoGM::KelGm::Initialize(std::make_shared<KelvoGM::KelGmConfig>(7, "key"));
  }
  void FinishHandshake() {
    world().RunFor(0.5, 0.1);
    ASSERT_FALSE(http().calls().empty());
    http().Answer(0, 200, kGood);
    world().RunFor(0.5, 0.1);
    ASSERT_TRUE(KelvoGM::KelGm::IsInitialized());
  }
  // Reads the whole file anew on each call. If nothing has been written and there is no file, the
  // result is an empty list.
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    std::ifstream in(dir_.path() / "analytics.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

// Three calls over two worlds leave one line. It is the engine service's alone, because no client
// is started here and the game analytics service is still waiting.
TEST_F(AnalyticsTest, FirstLevelCompletedGoesOutOncePerInstallation) {
  WakeController();
  KelAnalyticsController::ReportFirstLevelCompleted();
  KelAnalyticsController::ReportFirstLevelCompleted();
  NewWorld();  // a later run of the same installation
  WakeController();
  KelAnalyticsController::ReportFirstLevelCompleted();
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"service":"EngineAnalytics","call":"CustomEvent","eventName":"FirstLevelCompleted","parameters":null})");
  EXPECT_EQ(store().GetInt("gmFirstLevelCompleted"), 1);
}

TEST_F(AnalyticsTest, TheOldFlagOfEarlierVersionsIsCarriedOverAndNothingIsSent) {
  store().SetInt("facebookFirstLevelCompleted", 0);  // only its presence counts
  WakeController();
  EXPECT_TRUE(log_.Contains("Replacing facebook level completed key."));
  EXPECT_TRUE(KelAnalyticsController::FirstLevelCompleted());
  // The carried-over flag counts as already reported, so this call sends nothing.
  KelAnalyticsController::ReportFirstLevelCompleted();
  EXPECT_TRUE(Lines().empty());
}

TEST_F(AnalyticsTest, DesignEventIdsAndCustomEventsCarryTheParametersInOrder) {
  WakeController();
  StartClient();
  JsonDict two;
  two.Set("a", 1);
  two.Set("b", "x");
  KelAnalyticsController::Report("E", 2.5f, &two);
  // Six parameters are more than a design event id takes. The id holds five parts, the event name
  // and the first four parameters, so k5 and k6 are dropped there.
  JsonDict six;
  for (const char* k : {"k1", "k2", "k3", "k4", "k5", "k6"}) six.Set(k, true);
  KelAnalyticsController::Report("Six", std::nullopt, &six);
  JsonDict empty;
  KelAnalyticsController::Report("Bare", std::nullopt, &empty);
  // Before the backend client is ready only the engine service's events are out.
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], R"({"service":"EngineAnalytics","call":"CustomEvent","eventName":"E","parameters":{"a":1,"b":"x"}})");

  FinishHandshake();
  EXPECT_TRUE(log_.Contains("You have tried to send an event with empty parameters dictionary in Bare event."));
  lines = Lines();
  // Ten lines: the three from before, two that start the game analytics SDK, the first-open report
  // to both services, and the three held reports. The held ones come after FirstOpen although they
  // were raised earlier. The custom id 42 is the playerId of the server's answer.
  ASSERT_EQ(lines.size(), 10u) << ::testing::PrintToString(lines);
  // The client's readiness starts the SDK, then the first-open report goes to both services.
  EXPECT_EQ(lines[3], R"({"service":"GameAnalytics","call":"SetCustomId","id":"42"})");
  EXPECT_EQ(lines[4], R"({"service":"GameAnalytics","call":"Initialize"})");
  EXPECT_EQ(lines[5], R"({"service":"EngineAnalytics","call":"CustomEvent","eventName":"FirstOpen","parameters":null})");
  EXPECT_EQ(lines[6], R"({"service":"GameAnalytics","call":"NewDesignEvent","eventId":"FirstOpen"})");
  EXPECT_EQ(lines[7], R"({"service":"GameAnalytics","call":"NewDesignEvent","eventId":"E:a_1:b_x"})");
  EXPECT_EQ(lines[8], R"({"service":"GameAnalytics","call":"NewDesignEvent","eventId":"Six:k1_True:k2_True:k3_True:k4_True"})");
  EXPECT_EQ(lines[9], R"({"service":"GameAnalytics","call":"NewDesignEvent","eventId":"Bare"})");
}

// The early report is dropped rather than kept for later: after the wake the log is still empty,
// and only the second report adds a line.
TEST_F(AnalyticsTest, ReportsBeforeTheControllerWokeReachNoOne) {
  KelAnalyticsController::Report("Early");
  WakeController();
  EXPECT_TRUE(Lines().empty());
  KelAnalyticsController::Report("Late");
  EXPECT_EQ(Lines().size(), 1u);
}

// The reverse order of starting: the client is ready first, so FirstOpen is raised during the wake
// itself. It reaches both services only if the connectors are already listening by then. The first
// two of the four lines belong to the SDK's start.
TEST_F(AnalyticsTest, FirstOpenReachesTheConnectorsWhenTheClientWasReadyBeforeTheControllerWoke) {
  StartClient();
  FinishHandshake();
  WakeController();
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[2], R"({"service":"EngineAnalytics","call":"CustomEvent","eventName":"FirstOpen","parameters":null})");
  EXPECT_EQ(lines[3], R"({"service":"GameAnalytics","call":"NewDesignEvent","eventId":"FirstOpen"})");
}

TEST_F(AnalyticsTest, AFailedWriteIsNeverTakenForSent) {
  // This folder does not exist, so the log cannot be written. Each vendor call must then count as
  // failed, and Facebook must not be marked as activated.
  Vendors::VendorCallLog::SetDirectory(dir_.path() / "no" / "such" / "folder");
  EXPECT_FALSE(Vendors::EngineAnalyticsService::CustomEvent("E", nullptr));
  KelvoFacebook::KelFacebookController::Initialize();
  EXPECT_TRUE(log_.Contains("Failed to Initialize the Facebook SDK"));
  EXPECT_FALSE(KelvoFacebook::KelFacebookController::Activated());
}

TEST_F(AnalyticsTest, FacebookActivationWaitsForTheTrackingDecision) {
  IDFAAuthorizationStatus status = IDFAAuthorizationStatus::NotDetermined;
  // The first function says whether authorisation applies at all, the second gives the current
  // status. The status is captured by reference, so changing the local variable below changes what
  // the controller reads.
  KelvoFacebook::KelFacebookController::UseTrackingFacts({[] { return true; }, [&] { return status; }});
  KelvoFacebook::KelFacebookController::Initialize();
  EXPECT_TRUE(log_.Contains("Wait for authorization!"));
  EXPECT_FALSE(KelvoFacebook::KelFacebookController::Activated());
  ASSERT_EQ(Lines().size(), 1u);  // Init only
  status = IDFAAuthorizationStatus::Denied;
  KelvoGM::KelGmIDFAController::AuthorizationStatusChanged().Raise(status);
  KelvoGM::KelGmIDFAController::AuthorizationStatusChanged().Raise(status);  // heard once
  EXPECT_TRUE(KelvoFacebook::KelFacebookController::Activated());
  std::vector<std::string> lines = Lines();
  // One line from Init and two from the decision. Had the second raise been heard, there would be
  // more.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], R"({"service":"Facebook","call":"SetAdvertiserTrackingEnabled","enabled":false})");
  EXPECT_EQ(lines[2], R"({"service":"Facebook","call":"ActivateApp"})");
  EXPECT_TRUE(log_.Contains("FacebookAdvertiserTrackingEnabled: False"));

  // Where no authorisation is asked for, tracking is on and the app activates at once.
  NewWorld();
  KelvoFacebook::KelFacebookController::Initialize();
  EXPECT_TRUE(KelvoFacebook::KelFacebookController::Activated());
  // The log goes on from the first world: its three lines are followed by the new Init at index 3,
  // which puts the tracking call at index 4.
  EXPECT_EQ(Lines()[4], R"({"service":"Facebook","call":"SetAdvertiserTrackingEnabled","enabled":true})");
  // Called with false, meaning the game is hidden, the callback stops the world's time.
  Vendors::FacebookSdk::HideUnityCallback()(false);
  EXPECT_EQ(world().time().timeScale, 0);
}

}  // namespace
}  // namespace KelvoAnalytics
