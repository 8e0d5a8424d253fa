/*
 * Takes the client through its handshake with hand-answered HTTP calls and checks the request, the
 * order of status changes, the retry timing and which answers are accepted. A test creates the
 * client, subscribes, sets the tracker address and initializes, then steps frames so that the
 * request goes out and an answer takes effect. Refused answers lead to a timed retry, and offline
 * starts wait for a connection. The last two tests cover smaller pieces by themselves: a wait with
 * a time limit, and the reading of the server's return code.
 */
#include "sdk/gm/kel_gm.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sdk/gm/gm_test_support.h"
#include "sdk/gm/remote_settings.h"

namespace KelvoGM {
namespace {

using engine::LogChannel;
using Status = InitializationStatus;

// The log is searched for this text, so it must not be something that could turn up there by
// chance.
constexpr const char* kSecret = "s3cret-key-value";
// A complete answer with every optional part. The game settings are JSON text inside the JSON, and
// serverTime is in milliseconds.
constexpr const char* kGood =
    R"({"ServerReturnCode":0,"playerId":42,"abTestId":3,"abTestGroup":2,)"
    R"("gameSettings":"{\"trackProgress\":true,\"minClientVersion\":1.5,\"appStoreId\":\"99\"}",)"
    R"("settings":"{\"a\":1}","serverTime":1798000000000})";

class KelGmTest : public testing::GmTest {
 protected:
  // The subscription comes before Initialize, which can change the status before any frame has
  // run; a later subscriber would miss that first change. Connection checking and the tracker
  // address must also be in place by then.
  void StartClient() {
    KelGm::Create(KelGmGameSettings(std::string(), false, false, false));
    KelGm::RemoteSettings();
    statusToken_ = KelGm::StatusChanged().Add([this](Status s) { statuses_.push_back(s); });
    KelvoUtils::InternetConnectionController::Initialize();
    KelGm::SetKelGmTrackerUrl("https://gm.test/tracker");
    KelGm::Initialize(std::make_shared<KelGmConfig>(7, kSecret));
  }
  // The machine's only network is its loopback interface, as the device detects it.
  void LoopbackOnly() {
    engine::DeviceFacts& facts = world().GetService<engine::DeviceFacts>();
    // A fixed reachability would hide the interface list, so it is cleared first.
    facts.SetReachabilityOverride(std::nullopt);
    facts.SetInterfaceLister([] { return std::vector<engine::NetworkInterfaceInfo>{{"lo", true, true, true, true}}; });
  }
  // Steps frames of 0.1 s until `seconds` of real time have passed.
  void Run(double seconds) { world().RunFor(seconds, 0.1); }

  // Belongs to the fixture and outlives a change of world, so a test that uses several worlds must
  // clear it between them.
  std::vector<Status> statuses_;
  engine::EventToken statusToken_ = 0;
};

TEST_F(KelGmTest, TheHandshakeSendsTheFrameInOrderAndAppliesTheAnswer) {
  StartClient();
  Run(0.2);
  ASSERT_EQ(http().calls().size(), 1u);
  const auto& call = http().calls()[0];
  EXPECT_EQ(call.url, "https://gm.test/tracker/initialize");
  // Comparing vectors checks the order as well as the names, so moving a field in the request
  // fails here.
  EXPECT_EQ(FieldNames(0), (std::vector<std::string>{"clientApiVersion", "secretKey", "gameId", "platform",
                                                     "environment", "deviceId", "userAge", "lang", "deviceModel",
                                                     "deviceOs", "clientVersion", "refSource", "adjustId"}));
  EXPECT_EQ(FieldOf(0, "clientApiVersion"), "1.2");
  EXPECT_EQ(FieldOf(0, "secretKey"), kSecret);
  EXPECT_EQ(FieldOf(0, "gameId"), "7");
  EXPECT_EQ(FieldOf(0, "platform"), "0");
  EXPECT_EQ(FieldOf(0, "environment"), "3");
  EXPECT_EQ(FieldOf(0, "userAge"), "0");
  EXPECT_EQ(FieldOf(0, "refSource"), "NotIntegrated");
  // The first attempt gets 5 s; a retry gets 10 s.
  EXPECT_EQ(call.timeoutSeconds, 5);
  EXPECT_FALSE(call.chunkedTransfer);
  EXPECT_FALSE(call.useExpectContinue);

  // Records what a subscriber sees during the event: the client already counts as initialized,
  // with player id and settings applied, but the status has not yet moved to Initialized. Code
  // that needs the final status has to wait for the status event.
  bool sawInitializedInside = false;
  KelGm::Initialized().Add([&](const KelvoUtils::JsonDict& p, KelGmGameSettings& s) {
    sawInitializedInside = KelGm::IsInitialized() && KelGm::PlayerId() == 42 && p.Contains("settings") &&
                           s.TrackProgress() && KelGm::Status() != Status::Initialized;
  });
  http().Answer(0, 200, kGood);
  Run(0.2);
  EXPECT_TRUE(sawInitializedInside);
  EXPECT_EQ(KelGm::PlayerId(), 42);
  EXPECT_EQ(KelGm::Status(), Status::Initialized);
  EXPECT_EQ(statuses_, (std::vector<Status>{Status::Initializing, Status::Initialized}));
  EXPECT_EQ(KelGm::Config()->AbTestId, 3);
  EXPECT_EQ(KelGm::Config()->AbTestGroup, 2);
  EXPECT_FLOAT_EQ(KelGm::GameSettings().MinClientVersion(), 1.5f);
  EXPECT_EQ(KelGm::GameSettings().AppStoreId(), "99");
  // 1798000000000 ms is 1798000000 s after the Unix epoch, which is 04:26:40 on 23 December 2026.
  EXPECT_EQ(KelGm::ServerTime(), *engine::DateTime::Create(2026, 12, 23, 4, 26, 40));

  // The key is masked in the log; nothing anywhere shows it.
  EXPECT_TRUE(log_.Contains("SecretKey:********\n"));
  // Searches the lines of every channel, not just the one that prints the masked key.
  for (const auto& line : log_.lines()) EXPECT_EQ(line.text.find(kSecret), std::string::npos) << line.text;
  KelGm::Initialize(KelGm::ConfigShared());
  EXPECT_TRUE(log_.Contains("[KelGm] [Initialize]: Already initialized!"));
}

TEST_F(KelGmTest, AFailedHandshakeIsRetriedAfterTenSecondsWithTheLongerTimeOut) {
  world().SetTimeScale(0);  // a paused game: the retry runs on real time all the same
  StartClient();
  Run(0.2);
  ASSERT_EQ(http().calls().size(), 1u);
  // Together with the 0.2 s before, this passes the 5 s time-out but leaves the retry nearly 10 s
  // away.
  Run(5.0);  // no answer: the 5 s time-out ends it
  EXPECT_EQ(KelGm::Status(), Status::Failed);
  EXPECT_TRUE(log_.Contains("Initialization FAILED!\nresponseCode: 0\n"));
  // About 14.7 s have now passed, and the retry is due 10 s after the failure, at roughly 15 s.
  // The next 0.7 s cross that point.
  Run(9.5);
  EXPECT_EQ(http().calls().size(), 1u);
  Run(0.7);
  ASSERT_EQ(http().calls().size(), 2u);
  EXPECT_EQ(http().calls()[1].timeoutSeconds, 10);
  EXPECT_EQ(KelGm::Status(), Status::RetryingToSolveConnectionProblems);
  // The body alone would be a valid answer, so this shows that the HTTP status is checked too.
  http().Answer(1, 500, R"({"ServerReturnCode":0,"playerId":1})");
  Run(0.2);
  EXPECT_EQ(KelGm::Status(), Status::Failed);
  EXPECT_FALSE(KelGm::IsInitialized());
  Run(10.1);
  ASSERT_EQ(http().calls().size(), 3u);
  http().Answer(2, 200, kGood);
  Run(0.2);
  EXPECT_EQ(KelGm::PlayerId(), 42);
  // Each retry passes through Initializing before it shows the retry status, so a listener sees
  // two changes per new attempt.
  EXPECT_EQ(statuses_, (std::vector<Status>{Status::Initializing, Status::Failed, Status::Initializing,
                                            Status::RetryingToSolveConnectionProblems, Status::Failed,
                                            Status::Initializing, Status::RetryingToSolveConnectionProblems,
                                            Status::Initialized}));
}

// Each case runs in its own world: a refused answer must leave the client uninitialized and still
// able to succeed on the retry, and an accepted one must complete it at once.
TEST_F(KelGmTest, AnAnswerIsCheckedWholeBeforeTheClientCountsAsInitialized) {
  struct Case {
    const char* what;
    std::string body;
    bool ok;
  };
  // The player id must be a non-zero JSON number, while the return code and abTestId are also
  // accepted as text. 4294967296 is 2 to the power 32, one more than an unsigned 32-bit integer
  // can hold. The huge body is 3 x 1,048,576 = 3,145,728 spaces followed by an opening brace.
  const Case cases[] = {
      {"truncated JSON", R"({"ServerReturnCode":0,"playerId":)", false},
      {"not an object", "[0, 42]", false},
      {"no playerId", R"({"ServerReturnCode":0})", false},
      {"playerId 0", R"({"ServerReturnCode":0,"playerId":0})", false},
      {"playerId as text", R"({"ServerReturnCode":0,"playerId":"42"})", false},
      {"gameSettings not text", R"({"ServerReturnCode":0,"playerId":42,"gameSettings":{"trackProgress":true}})", false},
      {"gameSettings text not an object", R"({"ServerReturnCode":0,"playerId":42,"gameSettings":"[1]"})", false},
      {"abTestId beyond 32 bits", R"({"ServerReturnCode":0,"playerId":42,"abTestId":4294967296})", false},
      {"negative serverTime", R"({"ServerReturnCode":0,"playerId":42,"serverTime":-5})", false},
      {"huge body", std::string(3u << 20, ' ') + "{", false},
      // A server may leave these out.
      {"no gameSettings", R"({"ServerReturnCode":0,"playerId":42})", true},
      {"abTestId without abTestGroup", R"({"ServerReturnCode":"0","playerId":42,"abTestId":"5"})", true},
      // A settings member of the wrong type keeps its default (see the test below).
      {"gameSettings flag of the wrong type",
       R"({"ServerReturnCode":0,"playerId":42,"gameSettings":"{\"trackProgress\":\"yes\"}"})", true},
      {"minimum version beyond float",
       R"({"ServerReturnCode":0,"playerId":42,"gameSettings":"{\"minClientVersion\":3.5e300}"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A client that is already initialized would ignore a second Initialize, so every case needs a
    // fresh world.
    NewWorld();
    statuses_.clear();
    StartClient();
    int raised = 0;
    KelGm::Initialized().Add([&](const KelvoUtils::JsonDict&, KelGmGameSettings&) { ++raised; });
    Run(0.2);
    ASSERT_EQ(http().calls().size(), 1u);
    http().Answer(0, 200, c.body);
    Run(0.2);
    EXPECT_EQ(KelGm::IsInitialized(), c.ok);
    // A refused answer must not raise the event, even when part of it was readable; otherwise
    // subscribers would run with half-applied data.
    EXPECT_EQ(raised, c.ok ? 1 : 0);
    if (c.ok) {
      EXPECT_EQ(KelGm::Status(), Status::Initialized);
      continue;
    }
    EXPECT_EQ(KelGm::Status(), Status::Failed);
    // The retry still runs and a good answer then initializes the client.
    Run(10.1);
    ASSERT_EQ(http().calls().size(), 2u);
    http().Answer(1, 200, kGood);
    Run(0.2);
    EXPECT_EQ(KelGm::PlayerId(), 42);
    // The count covers both answers, so the event came from the good one alone.
    EXPECT_EQ(raised, 1);
  }
}

// One bad setting costs only itself: the valid flag between the two wrong ones is still applied.
// The number 1 is not taken as true, and the number given for the store id is not turned into
// text.
TEST_F(KelGmTest, AWronglyTypedGameSettingIsNamedAndTheHandshakeCompletes) {
  StartClient();
  Run(0.2);
  http().Answer(0, 200,
                R"({"ServerReturnCode":0,"playerId":42,)"
                R"("gameSettings":"{\"appStoreId\":123456,\"trackProgress\":true,\"liveTuneEnabled\":1}"})");
  Run(0.2);
  EXPECT_EQ(KelGm::Status(), Status::Initialized);
  EXPECT_EQ(http().calls().size(), 1u) << "no second handshake";
  EXPECT_TRUE(KelGm::GameSettings().TrackProgress());
  EXPECT_FALSE(KelGm::GameSettings().LiveTuneEnabled());
  EXPECT_EQ(KelGm::GameSettings().AppStoreId(), "");  // the controller's value stays
  // The expected text is looked for inside each warning, so whatever is printed around it does not
  // matter.
  const std::vector<std::string> warnings = log_.On(LogChannel::Warning);
  for (const char* line : {"[KelGm] [InitializeRoutine]: Game setting \"appStoreId\" is not a string; it keeps its default",
                           "[KelGm] [InitializeRoutine]: Game setting \"liveTuneEnabled\" is not a boolean; it keeps its default"})
    EXPECT_TRUE(std::ranges::any_of(warnings, [&](const std::string& w) { return w.find(line) != std::string::npos; }))
        << line;
}

// Both hooks are added before the answer and run in the order they were added. The exception ends
// only its own subscriber: it is logged, the second one runs, and the status still reaches
// Initialized.
TEST_F(KelGmTest, EachInitializedSubscriberRunsEvenWhenAnEarlierOneThrows) {
  StartClient();
  std::vector<int> called;
  KelGm::Initialized().Add([&](const KelvoUtils::JsonDict&, KelGmGameSettings&) {
    called.push_back(1);
    throw std::runtime_error("subscriber bug");
  });
  KelGm::DoAfterInitialized([&] { called.push_back(2); });
  Run(0.2);
  http().Answer(0, 200, kGood);
  Run(0.2);
  EXPECT_EQ(called, (std::vector<int>{1, 2}));
  EXPECT_EQ(KelGm::Status(), Status::Initialized);
  EXPECT_TRUE(log_.Contains("subscriber bug"));
  // After success the hook runs at once.
  KelGm::DoAfterInitialized([&] { called.push_back(3); });
  // No frame is run in between, so the hook must have been called inside DoAfterInitialized
  // itself.
  EXPECT_EQ(called.back(), 3);
}

TEST_F(KelGmTest, OfflineTheHandshakeWaitsForAConnection) {
  SetOnline(false);
  StartClient();
  // No frame has run yet: Initialize sets the waiting status itself.
  EXPECT_EQ(KelGm::Status(), Status::WaitingToConnectInternet);
  Run(3);
  EXPECT_TRUE(http().calls().empty());
  SetOnline(true);
  // The client is not initialized a second time; the waiting handshake goes on by itself once it
  // notices the connection.
  Run(1.2);
  EXPECT_EQ(KelGm::Status(), Status::Initializing);
  EXPECT_EQ(http().calls().size(), 1u);
}

TEST_F(KelGmTest, ABackendOnThisMachineIsReachedWithoutANetwork) {
  for (const char* url : {"http://127.0.0.1:8787/tracker", "http://localhost:8787/tracker", "http://[::1]:8787/tracker"}) {
    SCOPED_TRACE(url);
    NewWorld();
    // Must follow NewWorld, since the device facts it changes belong to the current world.
    LoopbackOnly();
    statuses_.clear();
    // The steps of StartClient are written out because it would set its own tracker address.
    KelGm::Create(KelGmGameSettings(std::string(), false, false, false));
    KelGm::StatusChanged().Add([this](Status s) { statuses_.push_back(s); });
    KelvoUtils::InternetConnectionController::Initialize();
    KelGm::SetKelGmTrackerUrl(url);
    EXPECT_TRUE(KelGm::IsBackendReachable());
    KelGm::Initialize(std::make_shared<KelGmConfig>(7, kSecret));
    Run(0.2);
    ASSERT_EQ(http().calls().size(), 1u);
    // A single status proves that the handshake never went through the waiting state.
    EXPECT_EQ(statuses_, std::vector<Status>{Status::Initializing});
    http().Answer(0, 200, kGood);
    Run(0.2);
    EXPECT_EQ(KelGm::Status(), Status::Initialized);
  }
  // Anywhere else the handshake still waits for the network; so it does where the network is
  // fixed to none.
  NewWorld();
  LoopbackOnly();
  KelGm::Create(KelGmGameSettings(std::string(), false, false, false));
  KelGm::SetKelGmTrackerUrl("https://gm.test/tracker");
  // The interfaces are the same as in the loop, so the host in the address alone makes the
  // difference.
  EXPECT_FALSE(KelGm::IsBackendReachable());
  KelGm::Initialize(std::make_shared<KelGmConfig>(7, kSecret));
  Run(2);
  EXPECT_TRUE(http().calls().empty());
  EXPECT_EQ(KelGm::Status(), Status::WaitingToConnectInternet);
  // Here the reachability stays fixed, because LoopbackOnly is not called to clear it, and even a
  // loopback address has to wait.
  NewWorld(/*online=*/false);
  KelGm::Create(KelGmGameSettings(std::string(), false, false, false));
  KelGm::SetKelGmTrackerUrl("http://127.0.0.1:8787/tracker");
  KelGm::Initialize(std::make_shared<KelGmConfig>(7, kSecret));
  Run(2);
  EXPECT_TRUE(http().calls().empty());
}

// The refusal happens before any status change, so the client stays at NotStarted and does not
// turn to Failed, which would start retries.
TEST_F(KelGmTest, AGameIdOfZeroNeverStarts) {
  KelGm::Create(KelGmGameSettings());
  KelGm::Initialize(std::make_shared<KelGmConfig>(0, kSecret));
  Run(1);
  EXPECT_TRUE(http().calls().empty());
  EXPECT_EQ(KelGm::Status(), Status::NotStarted);
  EXPECT_TRUE(log_.Contains("Please change default gameId to a valid value!"));
}

TEST_F(KelGmTest, WaitUntilWithTimeoutEndsOnThePredicateOrOnScaledTime) {
  bool flag = false;
  int asked = 0;
  KelGm::WaitUntilWithTimeout byPredicate([&] { ++asked; return flag; }, 5);
  world().Step(1);
  // One of the 5 s has passed and the predicate is still false, so neither condition ends the
  // wait.
  EXPECT_TRUE(byPredicate.keepWaiting());
  flag = true;
  EXPECT_FALSE(byPredicate.keepWaiting());
  KelGm::WaitUntilWithTimeout byTime([&] { ++asked; return false; }, 0.5f);
  // Taken after the object is built, so the count below covers the two keepWaiting calls alone.
  const int before = asked;
  world().Step(0.3);
  EXPECT_TRUE(byTime.keepWaiting());
  // The steps add up to 0.6 s, past the limit of 0.5 s, whereas 0.3 s was still below it.
  world().Step(0.3);
  EXPECT_FALSE(byTime.keepWaiting());
  EXPECT_EQ(asked, before + 1);  // not asked once the time is up
}

// Uses no world or client: the helper is called directly with a body and an empty result.
TEST(KelGmHelperTest, TheVerdictIsReadThroughTheCodesTextForm) {
  engine::LogCapture log;
  // The flag is static and shared by the whole process, so it is switched off again at the end to
  // keep later tests unaffected.
  KelvoLog::KelLog::IsDebugModeOn = true;
  struct Case {
    const char* body;
    bool ok;
    bool hasObject;
    const char* line;
  };
  // A missing or non-numeric code reads as -1, and the raw value is added to the line when there
  // is one. An object is handed back even when the verdict is bad, so a caller must not take a
  // filled result for success. An array parses but gives no object, and cut-off text is logged as
  // unparsable.
  const Case cases[] = {
      {R"({"ServerReturnCode":0})", true, true, nullptr},
      {R"({"ServerReturnCode":"0"})", true, true, nullptr},
      {R"({})", false, true, "Server Error! ServerReturnCode: -1"},
      {R"({"ServerReturnCode":3})", false, true, "Server Error! ServerReturnCode: 3 result[\"ServerReturnCode\"] = 3"},
      {R"({"ServerReturnCode":"x"})", false, true, "Server Error! ServerReturnCode: -1 result[\"ServerReturnCode\"] = x"},
      {"[1,2]", false, false, "Server Error! ServerReturnCode: -1"},
      {R"({"ServerReturnCode":)", false, false, "Response CAN NOT be parsed: {\"ServerReturnCode\":"},
  };
  for (const Case& c : cases) {
    // Without this, a line logged by an earlier case could satisfy a later one.
    log.Clear();
    // Declared inside the loop so that it starts empty; a value found afterwards comes from this
    // call.
    std::optional<KelvoUtils::JsonDict> result;
    EXPECT_EQ(KelGmHelper::GetServerResult(c.body, result), c.ok) << c.body;
    EXPECT_EQ(result.has_value(), c.hasObject) << c.body;
    if (c.line) {
      EXPECT_TRUE(log.Contains(c.line)) << c.body;
    }
  }
  KelvoLog::KelLog::IsDebugModeOn = false;
}

}  // namespace
}  // namespace KelvoGM
