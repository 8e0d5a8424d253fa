/*
 * Runs the controller in a test world with a fake HTTP client, and watches it through its static
 * events, the store, the log and the render services. MakeController hands over the connection
 * settings and adds the component; running frames then starts it and sends the handshake, which
 * Answer replies to. The tests subscribe before the frames or raises they check, since an event
 * reaches only those already listening.
 */
#include "sdk/gm/kel_gm_controller.h"

#include <gtest/gtest.h>

#include "engine/render/display_settings.h"
#include "engine/render/render_settings.h"
#include "sdk/gm/gm_test_support.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/gm/kel_gm_live_tune.h"

namespace KelvoGM {
namespace {

class KelGmControllerTest : public testing::GmTest {
 protected:
  // The scene's controller with settings pointing at the fake; woken and started by frames.
  KelGmController* MakeController() {
    // Has to come before any frame runs, because the controller reads these settings once, when it
    // starts.
    KelGmControllerBase::UseConnectionSettings({"https://gm.test/tracker", 7, "key"});
    engine::GameObject* go = world().CreateObject("KelGmController");
    return go->AddComponent<KelGmController>();
  }
  void Answer(float minVersion) {
    // Fails clearly if no request was sent. The assertion leaves only this helper, not the calling
    // test.
    ASSERT_FALSE(http().calls().empty());
    // The game settings travel as JSON text inside a JSON string, hence the escaped quotes: for
    // 1.5 the inner text is {"minClientVersion":1.500000}.
    http().Answer(0, 200,
                  R"({"ServerReturnCode":0,"playerId":42,"gameSettings":"{\"minClientVersion\":)" +
                      std::to_string(minVersion) + R"(}","settings":"{}"})");
  }
};

TEST_F(KelGmControllerTest, PauseAndFocusAreForwardedOnlyAfterTheFirstPhysicsStep) {
  MakeController();
  std::vector<bool> pauses, focuses;
  KelGmControllerBase::PauseStateChanged().Add([&](bool p) { pauses.push_back(p); });
  KelGmControllerBase::FocusStateChanged().Add([&](bool f) { focuses.push_back(f); });
  // No frame has run yet, so the fixed-update callback has not cleared the first-frame flag;
  // neither event is raised and no last active time is stored.
  world().SendApplicationPause(true);
  world().SendApplicationFocus(false);
  EXPECT_TRUE(pauses.empty());
  EXPECT_TRUE(focuses.empty());
  EXPECT_FALSE(store().HasKey(KelGmConfig::LastActiveAtKey));
  EXPECT_TRUE(log_.Contains("On first frame. Will not fire Pause event."));
  world().RunFrames(3, 0.02);
  world().SendApplicationPause(true);
  world().SendApplicationFocus(true);
  EXPECT_EQ(pauses, (std::vector<bool>{true}));
  EXPECT_EQ(focuses, (std::vector<bool>{true}));
  EXPECT_TRUE(store().HasKey(KelGmConfig::LastActiveAtKey));
}

TEST_F(KelGmControllerTest, TheGameWaitsForReadinessAndAnOldClientIsToldOnce) {
  const struct {
    float minimum;
    int prompts;
  } cases[] = {{1.5f, 1}, {1.0f, 0}, {0.0f, 0}};  // this build is version 1.0
  for (const auto& c : cases) {
    // Readiness is shared state, so each row needs a new world; otherwise the action below would
    // run at once and the check for 0 would fail.
    NewWorld();
    MakeController();
    int ready = 0, prompts = 0;
    KelGmControllerBase::DoAfterInitialized([&] { ++ready; });
    KelGmControllerBase::UpdateRequired().Add([&] { ++prompts; });
    world().RunFrames(3, 0.02);
    EXPECT_EQ(ready, 0);
    Answer(c.minimum);
    world().RunFrames(5, 0.02);
    EXPECT_EQ(ready, 1) << c.minimum;
    EXPECT_EQ(prompts, c.prompts) << c.minimum;
    int late = 0;
    // The client is ready by now, so the action runs inside the call, with no frame in between.
    KelGmControllerBase::DoAfterInitialized([&] { ++late; });
    EXPECT_EQ(late, 1);
  }
}

TEST_F(KelGmControllerTest, OfflineTheGameBecomesReadyWithoutAnUpdateCheck) {
  SetOnline(false);
  MakeController();
  int ready = 0;
  KelGmControllerBase::DoAfterInitialized([&] { ++ready; });
  world().RunFrames(5, 0.02);
  EXPECT_EQ(ready, 1);
  // Readiness came without a handshake, so the update check did run but gave up with this log line
  // instead of comparing versions.
  EXPECT_TRUE(log_.Contains("Kelvo GM is not initialized yet!"));
}

TEST_F(KelGmControllerTest, WithoutBackendSettingsTheGameStillBecomesReady) {
  // Built by hand because MakeController would hand over connection settings, and this test needs
  // a world without them.
  engine::GameObject* go = world().CreateObject("KelGmController");
  go->AddComponent<KelGmController>();
  int ready = 0;
  KelGmControllerBase::DoAfterInitialized([&] { ++ready; });
  world().RunFrames(5, 0.02);
  EXPECT_EQ(ready, 1);
  EXPECT_TRUE(http().calls().empty());
  EXPECT_TRUE(log_.Contains("No backend settings: the client stays offline in this run"));
}

TEST_F(KelGmControllerTest, QualityLevelsScaleTheInitialResolution) {
  MakeController();
  // One step lets the controller wake and start before the tuner's event is raised by hand.
  world().Step(0.02);
  KelGm::LiveTune().SetInitialResolution(540, 1170);
  std::vector<std::pair<int, int>> changes;
  KelGmControllerBase::ResolutionChanged().Add([&](int w, int h) { changes.emplace_back(w, h); });
  // Level 10 gives a factor of 18 / 18, so the size equals the initial one and no change is
  // reported.
  KelGm::LiveTune().QualitySettingsApplied.Raise(10);
  EXPECT_TRUE(changes.empty());
  // Level 1 gives 9 / 18, which makes 270 x 585 out of 540 x 1170.
  KelGm::LiveTune().QualitySettingsApplied.Raise(1);
  EXPECT_FLOAT_EQ(world().GetService<engine::DisplaySettings>().renderScale(), 0.5f);
  KelGm::LiveTune().QualitySettingsApplied.Raise(6);
  // 6: (6 + 8) / 18 of 540 x 1170 is 420 x 910.
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{270, 585}, {420, 910}}));
}

TEST_F(KelGmControllerTest, QualityLevelsChooseTheShadowsDrawn) {
  MakeController();
  world().Step(0.02);
  KelGm::LiveTune().SetInitialResolution(540, 1170);
  // The reference is taken once and read after both raises, so the levels must change this same
  // service object in place.
  engine::RenderSettings& render = world().GetService<engine::RenderSettings>();
  KelGm::LiveTune().QualitySettingsApplied.Raise(2);
  EXPECT_EQ(render.shadows, engine::ShadowMode::Blobs) << "a slow device draws blob shadows";
  KelGm::LiveTune().QualitySettingsApplied.Raise(8);
  EXPECT_EQ(render.shadows, engine::ShadowMode::Map);
  EXPECT_EQ(render.shadowMapSize, 768);
}

}  // namespace
}  // namespace KelvoGM
