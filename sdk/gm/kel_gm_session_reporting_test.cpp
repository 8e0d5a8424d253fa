/*
 * Plays scripted stretches of game time against a client whose HTTP calls the tests answer by
 * hand, and reads back the reports that were sent and the text left in the store. A test starts
 * the client, lets frames pass, raises pause, focus or quit events, then answers the report and
 * its confirmation in turn. Time passes only inside Run, so a short Run must follow an event or an
 * answer before its effect can be seen. Tests that span a restart replace the world but count on
 * the stored values to carry over.
 */
#include "sdk/gm/kel_gm_session_reporting.h"

#include <gtest/gtest.h>

#include "engine/datetime/utc_clock.h"
#include "sdk/gm/gm_test_support.h"
#include "sdk/gm/kel_gm.h"

namespace KelvoGM {
namespace {

using KelvoUtils::Models::AdFormat;

// Carries no gameSettings, so legacy marketing keeps its default of false and the client reports
// impression-based.
constexpr const char* kAnswer = R"({"ServerReturnCode":0,"playerId":42})";
// The settings travel as JSON text inside the JSON answer, hence the escaped quotes.
constexpr const char* kLegacyAnswer =
    R"({"ServerReturnCode":0,"playerId":42,"gameSettings":"{\"legacyMarketingEnabled\":true}"})";
// Every run starts at this server second, so a report made 20 s into play has the key
// 42_1800000020.
constexpr std::int64_t kStartUnix = 1'800'000'000;

class SessionReportingTest : public testing::GmClientTest {
 protected:
  // The clock must be set before the client starts, because the keys expected in the tests are
  // counted from it. The short Run sends the handshake request, which has to be out before it can
  // be answered.
  void StartClient(bool legacy = false) {
    world().GetService<engine::UtcClock>().Set(engine::DateTime::FromUnixTimeSeconds(kStartUnix));
    InitializeClient();
    Run(0.1);
    // The play-time stopwatch starts when the client becomes ready.
    CompleteHandshake(legacy ? kLegacyAnswer : kAnswer);
  }
  KelGmSessionReporting& reporter() { return *KelGm::SessionReporting(); }
  // The pending reports sent by call `i`, as (key, duration).
  std::vector<std::pair<std::string, int>> Sent(std::size_t i) {
    // The field is dereferenced unchecked, so `i` must be the index of an updateSessionData call.
    auto r = engine::serial::FromJson<SentSessionDataContainer>(*FieldOf(i, "sessionData"));
    EXPECT_TRUE(r.ok()) << r.ErrorText();
    std::vector<std::pair<std::string, int>> out;
    for (const auto& s : r.value.impressionDataList) out.emplace_back(s.k, s.d);
    return out;
  }
  // The answer names no keys: those confirmed afterwards come from what the client itself sent.
  void Ok(std::size_t i) { http().Answer(i, 200, R"({"ServerReturnCode":0})"); }
  void Pause(bool paused) { KelGm::ControllerEvents().PauseStateChanged.Raise(paused); }
  void Focus(bool focused) { KelGm::ControllerEvents().FocusStateChanged.Raise(focused); }
  static std::string Key(std::int64_t unix) { return "42_" + std::to_string(unix); }
};

TEST_F(SessionReportingTest, SixtyFiveSecondsOfPlayGiveTwoIntervalReportsEachConfirmed) {
  StartClient();
  Run(0.2);  // the handshake's own report finds nothing
  EXPECT_TRUE(Calls("updateSessionData").empty());
  EXPECT_TRUE(reporter().IsIntervalRoutineRunning());

  // The passes end about 30.7 s and 61.6 s after readiness, so each one crosses exactly one 30 s
  // mark.
  for (int report = 0; report < 2; ++report) {
    Run(30.5);
    auto sends = Calls("updateSessionData");
    ASSERT_EQ(sends.size(), static_cast<std::size_t>(report + 1));
    auto sent = Sent(sends.back());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NEAR(sent[0].second, 30, 1);
    EXPECT_EQ(FieldOf(sends.back(), "playerId"), "42");
    Ok(sends.back());
    Run(0.2);
    auto confirms = Calls("updateSessionDataSuccess");
    ASSERT_EQ(confirms.size(), static_cast<std::size_t>(report + 1));
    EXPECT_EQ(FieldOf(confirms.back(), "keys"), sent[0].first);
    // The confirmation needs no player id field, as each key already begins with it.
    EXPECT_FALSE(FieldOf(confirms.back(), "playerId"));
    Ok(confirms.back());
    Run(0.2);
    EXPECT_EQ(reporter().UpdatedSessionDataKeyString(), "");
    // An emptied pending list is stored as an empty JSON object, while the emptied key list above
    // is an empty string.
    EXPECT_EQ(reporter().SentSessionDataText(), "{}");
  }
  // This brings the play time to about 66 s, well short of the third mark at 90 s.
  Run(4);
  EXPECT_EQ(Calls("updateSessionData").size(), 2u);
}

TEST_F(SessionReportingTest, APauseReportsItsSecondsOnceAndTheTimerRestartsAtZero) {
  StartClient();
  Run(12);
  Pause(true);
  Focus(false);  // a focus loss right after the pause reports nothing more
  Run(0.2);
  auto sends = Calls("updateSessionData");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(Sent(sends[0])[0].second, 12);
  Ok(sends[0]);
  // Kept in the background past the interval: those seconds are not play and not reported again.
  Run(40);
  EXPECT_EQ(Calls("updateSessionData").size(), 1u);
  Pause(false);
  Focus(true);
  // No frame has run since the resume, so the 12 s already reported and the 40 s in the background
  // must both be gone from the stopwatch.
  EXPECT_LT(reporter().Stopwatch().ElapsedSeconds(), 0.01);
  Run(5);
  Pause(true);
  Run(0.2);
  sends = Calls("updateSessionData");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(Sent(sends[1]).back().second, 5);
}

// The loop runs 910 frames of 0.1 s, or 91 s, and so passes the marks at 30, 60 and 90 s. That
// leaves three pending records, however often sending them fails.
TEST_F(SessionReportingTest, OfflineIntervalsAreResentInOneRequestAndConfirmedInOneCall) {
  StartClient();
  // Ninety seconds with the backend down: every send (interval or 10 s retry) fails.
  for (int frame = 0; frame < 910; ++frame) {
    Run(0.1);
    for (std::size_t i : http().Waiting()) http().Answer(i, 503, "down");
  }
  // The three intervals alone would give three sends; more than that proves the retries.
  EXPECT_GT(Calls("updateSessionData").size(), 3u) << "retried every 10 s";
  auto pending = engine::serial::FromJson<SentSessionDataContainer>(reporter().SentSessionDataText());
  ASSERT_EQ(pending.value.impressionDataList.size(), 3u) << "the interval runs on through the outage";
  // From here requests are no longer failed, and 10 s is long enough for the next retry to send
  // the whole backlog.
  Run(10);
  auto sends = Calls("updateSessionData");
  auto sent = Sent(sends.back());
  ASSERT_EQ(sent.size(), 3u);
  Ok(sends.back());
  Run(0.2);
  auto confirms = Calls("updateSessionDataSuccess");
  ASSERT_EQ(confirms.size(), 1u);
  EXPECT_EQ(FieldOf(confirms[0], "keys"), sent[0].first + "," + sent[1].first + "," + sent[2].first);
  int total = 0;
  for (auto& [k, d] : sent) total += d;
  // Each record holds whole seconds, so the sum may differ a little from the time played.
  EXPECT_NEAR(total, 90, 2);
}

// The first confirmation stays open for about 3.4 s, less than the 10 s request time-out, so it is
// still the same call when it is answered.
TEST_F(SessionReportingTest, KeysAcceptedWhileAConfirmationIsOutAreConfirmedAfterIt) {
  StartClient();
  Run(30.5);
  auto sends = Calls("updateSessionData");
  Ok(sends[0]);
  Run(0.2);
  auto confirms = Calls("updateSessionDataSuccess");
  ASSERT_EQ(confirms.size(), 1u);
  const std::string first = *FieldOf(confirms[0], "keys");
  // The first confirmation hangs while a pause report is accepted.
  Run(3);
  Pause(true);
  Run(0.2);
  sends = Calls("updateSessionData");
  ASSERT_EQ(sends.size(), 2u);
  const std::string second = Sent(sends[1])[0].first;
  Ok(sends[1]);
  Run(0.2);
  EXPECT_EQ(reporter().UpdatedSessionDataKeyString(), first + "," + second);
  Ok(confirms[0]);
  Run(0.3);
  // The answer removes just the keys its own request carried. Clearing the whole list here would
  // lose the second key before the backend had heard of it.
  EXPECT_EQ(reporter().UpdatedSessionDataKeyString(), second);
  confirms = Calls("updateSessionDataSuccess");
  ASSERT_EQ(confirms.size(), 2u);
  EXPECT_EQ(FieldOf(confirms[1], "keys"), second);
  Ok(confirms[1]);
  Run(0.2);
  EXPECT_EQ(reporter().UpdatedSessionDataKeyString(), "");
}

// The new world replaces the old one before the 10 s retry is due, so the record can reach the
// backend only through the store.
TEST_F(SessionReportingTest, AReportSurvivesARestartAndIsSentAtTheNextHandshake) {
  StartClient();
  Run(20);
  Pause(true);
  Run(0.2);
  http().Answer(Calls("updateSessionData")[0], 500, "");
  Run(0.2);
  const std::string pending = reporter().SentSessionDataText();
  NewWorld();
  StartClient();
  Run(0.2);
  auto sends = Calls("updateSessionData");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(*FieldOf(sends[0], "sessionData"), pending);
  // The new run's clock is back at the start second, yet the key still says 20 s later: a record
  // keeps the key it was made with.
  EXPECT_EQ(Sent(sends[0])[0], std::make_pair(Key(kStartUnix + 20), 20));
}

TEST_F(SessionReportingTest, AKeyIsNeverMadeTwiceEvenAcrossARestartInTheSameServerSecond) {
  StartClient();
  Run(5);
  Pause(true);
  Run(0.2);
  auto sends = Calls("updateSessionData");
  ASSERT_EQ(sends.size(), 1u);
  const std::string first = Sent(sends[0])[0].first;
  EXPECT_EQ(first, Key(kStartUnix + 5));
  Ok(sends[0]);
  Run(0.2);
  Ok(Calls("updateSessionDataSuccess")[0]);
  Run(0.2);
  // With no record pending and no key left to confirm, only the stored last key second can keep
  // the next run from using the same key again.
  ASSERT_EQ(reporter().UpdatedSessionDataKeyString(), "");

  // The next run's clock stands a little earlier (a corrected device clock, or a fast restart):
  // its first report falls in the second of the last key.
  NewWorld();
  // StartClient would set the clock back to the start second, so its steps are repeated here with
  // a clock 2 s later.
  world().GetService<engine::UtcClock>().Set(engine::DateTime::FromUnixTimeSeconds(kStartUnix + 2));
  InitializeClient();
  Run(0.1);
  CompleteHandshake(kAnswer);
  Run(3);
  Pause(true);
  Run(0.2);
  sends = Calls("updateSessionData");
  ASSERT_EQ(sends.size(), 1u);
  // Starting at +2 and playing 3 s lands on +5, which the first run has used, so the key moves on
  // to +6. The duration stays at the 3 s really played.
  EXPECT_EQ(Sent(sends[0]), (std::vector<std::pair<std::string, int>>{{Key(kStartUnix + 6), 3}}));
}

TEST_F(SessionReportingTest, SecondsPlayedSinceTheLastReportAreKeptAtQuitAndReportedByTheNextRun) {
  StartClient();
  Run(30.5);
  auto sends = Calls("updateSessionData");
  ASSERT_EQ(sends.size(), 1u);
  Ok(sends[0]);
  Run(0.2);
  Ok(Calls("updateSessionDataSuccess")[0]);
  Run(14.3);  // 45 s in all
  KelGm::ControllerEvents().ApplicationQuit.Raise();
  // The interval reported the first 30 of the 45 s, which leaves 15.
  EXPECT_EQ(reporter().Duration(), 15);
  EXPECT_EQ(Calls("updateSessionData").size(), 1u) << "nothing is sent at quit";

  NewWorld();
  StartClient();
  Run(0.2);
  sends = Calls("updateSessionData");
  ASSERT_EQ(sends.size(), 1u);
  auto sent = Sent(sends[0]);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second, 15);
  // The seconds moved into the pending record; had they stayed in the total too, they would be
  // reported twice.
  EXPECT_EQ(reporter().Duration(), 0);
}

// The second impression differs in group type only, so it joins the first entry and its own group
// type is dropped. The sum of 0.1 and 0.2 is stored at full double precision, which gives the long
// decimal.
TEST_F(SessionReportingTest, ImpressionsAggregateByNetworkAndFormatKeepingTheFirstGroupType) {
  StartClient();
  reporter().SaveAdWatched(ImpressionData{"first", "net", "rv", 1, 0.1});
  reporter().SaveAdWatched(ImpressionData{"second", "net", "rv", 1, 0.2});
  reporter().SaveAdWatched(ImpressionData{"g", "other", "rv", 1, 1.0});
  EXPECT_EQ(reporter().RawImpressionData(),
            R"({"impressionDataList":[{"g":"first","n":"net","f":"rv","c":2,"r":0.30000000000000004},)"
            R"({"g":"g","n":"other","f":"rv","c":1,"r":1.0}]})");
  // The play time still rounds to 0 s here, so the impressions alone are enough to cause a report.
  Pause(true);
  Run(0.2);
  auto sends = Calls("updateSessionData");
  ASSERT_EQ(sends.size(), 1u);
  auto sent = engine::serial::FromJson<SentSessionDataContainer>(*FieldOf(sends[0], "sessionData"));
  EXPECT_TRUE(sent.value.impressionDataList[0].i.starts_with(R"({"impressionDataList":[{"g":"first","n":"net")"));
  EXPECT_EQ(reporter().RawImpressionData(), "{}");
}

// The first run ends without a pause, so its impression exists only in the store. If the new run
// did not load it, the next save would overwrite it and the count would be 1.
TEST_F(SessionReportingTest, ANewRunKeepsThePreviousRunsUnreportedImpressions) {
  StartClient();
  reporter().SaveAdWatched(ImpressionData{"g", "net", "rv", 1, 0.5});
  NewWorld();
  StartClient();
  reporter().SaveAdWatched(ImpressionData{"g", "net", "rv", 1, 0.25});
  EXPECT_EQ(reporter().RawImpressionData(), R"({"impressionDataList":[{"g":"g","n":"net","f":"rv","c":2,"r":0.75}]})");
}

TEST_F(SessionReportingTest, AdFormatsCountTheThreeAndRejectTheRest) {
  StartClient();
  reporter().SaveAdWatched(AdFormat::Banner);
  reporter().SaveAdWatched(AdFormat::RewardedVideo);
  reporter().SaveAdWatched(AdFormat::Native);
  reporter().SaveAdWatched(AdFormat::None);
  EXPECT_EQ(reporter().BannerCount(), 1);
  EXPECT_EQ(reporter().RewardedCount(), 1);
  EXPECT_EQ(reporter().InterstitialCount(), 0);
  EXPECT_TRUE(log_.Contains("Enter a valid AdFormat! Current AdFormat: Native"));
  // The two accepted formats share one entry, because counting by format leaves the network at the
  // text NaN and the format empty. The refused ones add nothing, so the count is 2 and not 4.
  EXPECT_EQ(reporter().RawImpressionData(), R"({"impressionDataList":[{"g":"","n":"NaN","f":"","c":2,"r":0.0}]})");
}

TEST_F(SessionReportingTest, LegacyModeSendsOnPauseOnlyAndNeverAnEmptyDuration) {
  StartClient(/*legacy=*/true);
  Pause(true);
  Run(0.2);
  EXPECT_TRUE(log_.Contains("Duration can NOT be lower than 1!"));
  EXPECT_TRUE(Calls("updateSession").empty());
  Pause(false);
  reporter().SaveAdWatched(AdFormat::Interstitial);
  // In the other mode 65 s would cross two interval marks and send twice.
  Run(65);
  EXPECT_TRUE(Calls("updateSessionData").empty());
  Pause(true);
  Run(0.2);
  auto sends = Calls("updateSession");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(FieldOf(sends[0], "duration"), "65");
  EXPECT_EQ(FieldOf(sends[0], "interstitialWatched"), "1");
  EXPECT_EQ(FieldOf(sends[0], "rewardedWatched"), "0");
  // The call has not been answered, so the counters are reset on sending and not on success.
  EXPECT_EQ(reporter().InterstitialCount(), 0);
  EXPECT_EQ(reporter().Duration(), 0);
}

// Without a handshake there is no player id to build a key from, so the seconds add up in the
// stored total, 7 + 5 = 12.
TEST_F(SessionReportingTest, SecondsBeforeTheHandshakeWaitInTheStore) {
  KelGm::Create(KelGmGameSettings(std::string(), false, false, false));
  reporter().ReportSession(7, true);
  reporter().ReportSession(5, true);
  EXPECT_EQ(reporter().Duration(), 12);
  EXPECT_TRUE(http().calls().empty());
}

}  // namespace
}  // namespace KelvoGM
