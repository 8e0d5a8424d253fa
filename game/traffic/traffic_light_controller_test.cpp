/*
 * Checks the lamp sequences against game time by stepping a real world in 10 ms frames and reading
 * the lamps as a three-letter string. RunTo takes absolute times since the world began, so a
 * sequence started later needs its start time added. Probes sit 0.02 s, or two frames, either side
 * of each expected change, which leaves room for frame rounding.
 */
#include "game/traffic/traffic_light_controller.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/world.h"

namespace Game::Scripts::Traffic {
namespace {

using S = TrafficLightStatus;

class TrafficLightTest : public ::testing::Test {
 protected:
  TrafficLightTest() {
    engine::GameObject* o = world.CreateObject("Light");
    light = o->AddComponent<TrafficLightController>();
    light->_redLight = Lamp("Red");
    light->_yellowLight = Lamp("Yellow");
    light->_greenLight = Lamp("Green");
    // Every test begins with green lit and the status Green, which later checks of an unfinished
    // red sequence rely on.
    light->ChangeStatus(S::Green);
  }
  engine::MeshRenderer* Lamp(const char* name) {
    return world.CreateObject(name, &light->transform())->AddComponent<engine::MeshRenderer>();
  }
  // Runs 10 ms frames until `seconds` of game time have passed since the start.
  void RunTo(double seconds) {
    while (world.time().time + 1e-9 < seconds) world.Step(0.01);
  }
  // Lit lamps as "RYG" with '-' for dark ones.
  std::string Lamps() const {
    return std::string() + (light->IsLit(S::Red) ? 'R' : '-') + (light->IsLit(S::Yellow) ? 'Y' : '-') +
           (light->IsLit(S::Green) ? 'G' : '-');
  }

  // The fixture is built anew for each test, so the clock starts at zero each time.
  engine::World world;
  TrafficLightController* light = nullptr;
};

TEST_F(TrafficLightTest, RedSequenceFollowsTheDefaultTimeline) {
  EXPECT_FLOAT_EQ(light->RedTransitionDuration(), 2.85f);
  EXPECT_FLOAT_EQ(light->GreenTransitionDuration(), 0.75f);
  light->StartTransitionToRed();
  EXPECT_EQ(Lamps(), "---");  // all off at once
  // Each toggle lands at k x 0.35 s: probe just before and just after.
  for (int k = 1; k <= 6; ++k) {
    RunTo(0.35 * k - 0.02);
    // Before an odd toggle an even number has happened, so green is dark; before an even one it is
    // lit.
    EXPECT_EQ(Lamps(), (k % 2 == 1) ? "---" : "--G") << "before toggle " << k;
    RunTo(0.35 * k + 0.02);
    // The sixth toggle darkens green and yellow follows without a wait, so the probe after it
    // finds yellow and not three dark lamps.
    EXPECT_EQ(Lamps(), (k % 2 == 1) ? "--G" : (k == 6 ? "-Y-" : "---")) << "after toggle " << k;
  }
  RunTo(2.83);
  EXPECT_EQ(Lamps(), "-Y-");
  // The status changes only when red lights, so it still reads Green during yellow.
  EXPECT_EQ(light->CurrentStatus(), S::Green);
  RunTo(2.87);
  EXPECT_EQ(Lamps(), "R--");
  EXPECT_EQ(light->CurrentStatus(), S::Red);

  light->StartTransitionToGreen();
  EXPECT_EQ(Lamps(), "-Y-");
  RunTo(2.87 + 0.73);
  EXPECT_EQ(Lamps(), "-Y-");
  RunTo(2.87 + 0.77);
  EXPECT_EQ(Lamps(), "--G");
  EXPECT_EQ(light->CurrentStatus(), S::Green);
}

TEST_F(TrafficLightTest, ZeroBlinksGoStraightToYellow) {
  light->_blinkCount = 0;
  EXPECT_FLOAT_EQ(light->RedTransitionDuration(), 0.75f);
  light->StartTransitionToRed();
  // No frame has run yet: the routine must get as far as its first wait inside the start call.
  EXPECT_EQ(Lamps(), "-Y-");
  RunTo(0.73);
  EXPECT_EQ(Lamps(), "-Y-");
  RunTo(0.77);
  EXPECT_EQ(Lamps(), "R--");
}

TEST_F(TrafficLightTest, BlinkDuringRedSequenceFlashesAllTogetherAndNothingElse) {
  light->StartTransitionToRed();
  RunTo(0.40);  // green is on in the middle of the flashes
  ASSERT_EQ(Lamps(), "--G");
  light->BlinkAllLights();
  EXPECT_EQ(Lamps(), "---");
  double start = world.time().time;
  // Twelve toggles last 4.2 s from the crash, while the red sequence would have ended 2.85 s after
  // its start.
  for (int k = 1; k <= 12; ++k) {  // well past where the red sequence would have ended
    RunTo(start + 0.35 * k - 0.02);
    EXPECT_EQ(Lamps(), (k % 2 == 1) ? "---" : "RYG") << "before toggle " << k;
    RunTo(start + 0.35 * k + 0.02);
    EXPECT_EQ(Lamps(), (k % 2 == 1) ? "RYG" : "---") << "after toggle " << k;
  }
  EXPECT_EQ(light->CurrentStatus(), S::Green);  // the red sequence never finished
}

TEST_F(TrafficLightTest, StatusMapsToItsLampAndUnknownValuesToRed) {
  // The enum has a fixed 32-bit underlying type, so casting 7 to it is well defined and reaches
  // the default case.
  const struct { S status; const char* lamps; } cases[] = {
      {S::Red, "R--"}, {S::Yellow, "-Y-"}, {S::Green, "--G"}, {static_cast<S>(7), "R--"}};
  for (const auto& c : cases) {
    light->ChangeStatus(c.status);
    EXPECT_EQ(Lamps(), c.lamps) << static_cast<int>(c.status);
  }
  EXPECT_EQ(light->GetMeshRenderer(static_cast<S>(7)), light->_redLight.get());
}

}  // namespace
}  // namespace Game::Scripts::Traffic
