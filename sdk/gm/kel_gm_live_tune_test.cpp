/*
 * Runs the tuning in a simulated world: the clock plays frames at a chosen rate, HTTP answers are
 * scripted, and the tests read back the applied levels, the stored setting, the display's target
 * rate and the requests sent. StartClient comes first in the fixture tests, because it subscribes
 * the recorders and then answers the handshake that starts the tuning. Play then supplies the
 * frames a measurement needs, so it stands between TakeSnapshot and ApplyResult. The two tests
 * without the fixture call the level arithmetic and the sampler directly.
 */
#include "sdk/gm/kel_gm_live_tune.h"

#include <gtest/gtest.h>

#include "engine/render/display_settings.h"
#include "sdk/gm/gm_test_support.h"
#include "sdk/gm/kel_gm.h"

namespace KelvoGM {
namespace {

using Source = KelGmLiveTune::LiveTuneSource;

class LiveTuneTest : public testing::GmTest {
 protected:
  // `extra`: more members of the handshake answer (",\"qualitySetting\":\"7\"").
  void StartClient(const std::string& extra = "", bool liveTune = true) {
    // Set before the handshake, because the start-up step captures the resolution at that point
    // and a later size would not be the one it keeps.
    world().GetService<engine::DisplaySettings>().SetWindowSize(540, 1170);
    KelGm::Create(KelGmGameSettings(std::string(), false, false, false));
    // Subscribed before Initialize, so that a level applied while the handshake is being handled
    // is recorded too.
    KelGm::LiveTune().QualitySettingsApplied.Add([this](int level) { applied_.push_back(level); });
    KelGm::LiveTune().TuningCompleted.Add(
        [this](int level, int fps, Source source) { completed_.push_back({level, fps, source}); });
    KelvoUtils::InternetConnectionController::Initialize();
    KelGm::SetKelGmTrackerUrl("https://gm.test/tracker");
    KelGm::Initialize(std::make_shared<KelGmConfig>(7, "key"));
    world().Step(0.1);
    // gameSettings travels as a string that itself holds JSON, hence the escaped quotes; `extra`
    // is pasted right behind it and so must begin with a comma.
    const std::string settings = liveTune ? R"("{\"liveTuneEnabled\":true}")" : R"("{}")";
    http().Answer(0, 200, R"({"ServerReturnCode":0,"playerId":42,"gameSettings":)" + settings + extra + "}");
    world().Step(0.1);
    ASSERT_TRUE(KelGm::IsInitialized());
  }
  KelGmLiveTune& tune() { return KelGm::LiveTune(); }
  // Plays `seconds` at a steady `fps`.
  void Play(double seconds, double fps) { world().RunFor(seconds, 1.0 / fps); }
  // Returns indices rather than the calls themselves, because Answer and FieldOf address a request
  // by its index.
  std::vector<std::size_t> PerformanceCalls() {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < http().calls().size(); ++i)
      if (http().calls()[i].url.ends_with("/performance")) out.push_back(i);
    return out;
  }
  engine::DisplaySettings& display() { return world().GetService<engine::DisplaySettings>(); }

  struct Completed {
    int level, fps;
    Source source;
  };
  // These lists belong to the fixture and outlive a NewWorld, so a test that starts a second
  // client clears applied_ itself.
  std::vector<int> applied_;
  std::vector<Completed> completed_;
};

TEST(LiveTuneLevels, CalculateQualitySettingRoundsHalvesToEvenAndClamps) {
  struct Case {
    float avg, target;
    int level;
  };
  // 30 of 60 gives 30 * 9 / 60 + 1 = 5.5, which goes up to the even 6, while 10 of 60 gives 2.5,
  // which goes down to 2. 90 of 60 gives 14.5 and -5 of 60 gives 0.25, so these two exercise the
  // clamp at 10 and at 1.
  const Case cases[] = {{30, 60, 6}, {60, 60, 10}, {0, 60, 1}, {25, 60, 5}, {90, 60, 10},
                        {15, 30, 6}, {10, 60, 2},  {-5, 60, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(KelGmLiveTune::CalculateQualitySetting(c.avg, c.target), c.level) << c.avg << " / " << c.target;
}

TEST(LiveTuneSampler, FramesWithoutDurationAreSkippedAndTheMeanNeverBreaks) {
  KelGmFpsSampler sampler;
  EXPECT_FALSE(sampler.AddFrameTime(0));
  EXPECT_FALSE(sampler.AddFrameTime(-0.01f));
  EXPECT_TRUE(sampler.AddFrameTime(0.025f));
  // A frame of 0.025 s is 40 per second, and the refused frames left no entry. In the six-value
  // list below the mean is 40 and the deviation about 22.4, so 90, which lies 50 away, is dropped
  // and the other five average 30.
  EXPECT_EQ(sampler.Snapshots(), std::vector<float>{40});
  // One far-off sample is dropped; identical ones are all kept.
  EXPECT_FLOAT_EQ(KelGmFpsSampler::Average({30, 30, 31, 29, 30, 90}), 30);
  EXPECT_FLOAT_EQ(KelGmFpsSampler::Average({45, 45, 45}), 45);
  // Two values sit exactly one deviation out: the filter may keep none, the plain mean stands.
  EXPECT_FLOAT_EQ(KelGmFpsSampler::Average({20, 40}), 30);
  EXPECT_EQ(KelGmFpsSampler::Average({}), 0);
}

TEST_F(LiveTuneTest, QuickTuneAtHalfTheTargetLowersTheLevelAndAboveThreeQuartersKeepsIt) {
  struct Case {
    double fps;
    std::vector<int> applied;
  };
  // 32 gives 32 * 9 / 60 + 1 = 5.8, so level 6, and 20 gives exactly 4. 46 is just above 45, three
  // quarters of 60, so the level stays at 10 although the formula alone would give 8.
  const Case cases[] = {{32, {6}}, {20, {4}}, {46, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    NewWorld();
    applied_.clear();
    StartClient();
    Play(4, c.fps);
    EXPECT_EQ(applied_, c.applied);
    EXPECT_FALSE(tune().IsTuningCompleted) << "the next run measures again";
    EXPECT_TRUE(PerformanceCalls().empty());
    if (!c.applied.empty()) {
      EXPECT_EQ(display().targetFrameRate(), 60);
      EXPECT_EQ(display().vSyncCount(), 0);
    }
  }
  EXPECT_EQ(tune().InitialWidth(), 540);
  EXPECT_EQ(tune().InitialHeight(), 1170);
}

TEST_F(LiveTuneTest, AStoredLevelIsAppliedClampedAndCompletesTheTuning) {
  // The store and the backend disagree on purpose: the stored 0 wins over the backend's 7 and is
  // raised to 1.
  store().SetInt(KelGmLiveTune::QualitySettingKey, 0);
  StartClient(R"(,"qualitySetting":"7")");
  Play(3, 30);
  EXPECT_EQ(applied_, std::vector<int>{1});
  EXPECT_TRUE(tune().IsTuningCompleted);
  EXPECT_TRUE(completed_.empty());
  EXPECT_TRUE(PerformanceCalls().empty());
}

TEST_F(LiveTuneTest, TheBackendsLevelIsAppliedAndAMalformedOneFallsBackToTheQuickGuess) {
  StartClient(R"(,"qualitySetting":"7")");
  Play(3, 32);
  EXPECT_EQ(applied_, std::vector<int>{7});
  EXPECT_EQ(tune().Source(), Source::Remote);
  EXPECT_FALSE(tune().IsTuningCompleted);

  NewWorld();
  applied_.clear();
  StartClient(R"(,"qualitySetting":"high")");
  Play(3, 32);
  EXPECT_TRUE(log_.Contains("Server returned MALFORMED QualitySetting"));
  EXPECT_EQ(applied_, std::vector<int>{6});
}

TEST_F(LiveTuneTest, TurnedOffNothingIsTunedOrApplied) {
  StartClient("", /*liveTune=*/false);
  Play(3, 20);
  EXPECT_TRUE(applied_.empty());
  // A snapshot asked for by the host is refused as well, so no result is left waiting after the
  // frames have played.
  tune().TakeSnapshot(1);
  Play(2, 20);
  EXPECT_FALSE(tune().WaitingForApplyResult());
}

TEST_F(LiveTuneTest, ASnapshotAtAWeakRateLowersTheTargetTo30ForGood) {
  StartClient();
  Play(4, 18);  // quick guess: level 4
  ASSERT_EQ(tune().CurrentQualitySetting(), 4);
  tune().TakeSnapshot(1);
  Play(2, 18);
  ASSERT_TRUE(tune().WaitingForApplyResult());
  tune().ApplyResult();
  EXPECT_EQ(tune().TargetFps(), 30);
  EXPECT_EQ(display().targetFrameRate(), 30);
  EXPECT_EQ(tune().CurrentQualitySetting(), 3);
  // A good snapshot later does not bring the 60 back.
  tune().TakeSnapshot(1);
  // 64 is above even the original target of 60, so a target that could rise again would do so
  // here.
  Play(2, 64);
  tune().ApplyResult();
  EXPECT_EQ(tune().TargetFps(), 30);
}

TEST_F(LiveTuneTest, ALevelRevisitedEndsTheSearchOnceAtTheBestRecordedLevel) {
  StartClient();
  Play(4, 32);  // quick guess: level 6, level 10 measured at 32
  ASSERT_EQ(tune().CurrentQualitySetting(), 6);
  tune().TakeSnapshot(1);
  Play(2, 50);
  tune().ApplyResult();  // got better: one lower, to 5
  ASSERT_EQ(tune().CurrentQualitySetting(), 5);
  // Levels 10 and 6 are on record at about 32 and 50; this snapshot adds level 5 at about 45,
  // which leaves 6 as the best.
  tune().TakeSnapshot(1);
  Play(2, 45);
  tune().ApplyResult();  // a little worse: back to 6, already measured
  EXPECT_TRUE(tune().IsTuningCompleted);
  EXPECT_EQ(tune().CurrentQualitySetting(), 6);
  ASSERT_EQ(completed_.size(), 1u) << "one end, one report";
  EXPECT_EQ(completed_[0].level, 6);
  EXPECT_NEAR(completed_[0].fps, 50, 1);
  EXPECT_EQ(completed_[0].source, Source::Runtime);
  EXPECT_EQ(store().GetInt(KelGmLiveTune::QualitySettingKey, -1), 6);
  EXPECT_NEAR(display().targetFrameRate(), 50, 1);
  world().Step(0.1);
  auto calls = PerformanceCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(FieldOf(calls[0], "qualitySetting"), "6");
  EXPECT_EQ(FieldOf(calls[0], "initialFps"), "32");
  EXPECT_FALSE(FieldOf(calls[0], "playerId"));
  http().Answer(calls[0], 200, R"({"ServerReturnCode":0})");
  world().Step(0.1);
  EXPECT_TRUE(log_.Contains("Performance report is sent!"));

  // The next run applies the stored level and measures nothing.
  NewWorld();
  applied_.clear();
  StartClient();
  Play(3, 20);
  EXPECT_EQ(applied_, std::vector<int>{6});
}

TEST_F(LiveTuneTest, ASnapshotOfNoSamplesChangesNothing) {
  StartClient();
  Play(4, 46);
  // Zero seconds at 10 samples a second asks for no samples, so the sampler never calls back and
  // nothing is left for ApplyResult.
  tune().TakeSnapshot(0);
  Play(1, 46);
  EXPECT_FALSE(tune().WaitingForApplyResult());
  tune().ApplyResult();
  EXPECT_TRUE(log_.Contains("No Snapshot to Apply"));
  EXPECT_EQ(tune().CurrentQualitySetting(), 10);
}

}  // namespace
}  // namespace KelvoGM
