/*
 * Checks the ranges of DisplaySettings and how the render size reaches the Screen and the
 * Renderer. No platform is attached, so the tests set the window size themselves.
 */
#include "engine/render/display_settings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/renderer.h"
#include "engine/ui/screen.h"

namespace engine {
namespace {

TEST(DisplaySettingsTest, RenderScaleSetsTheScreenToAShareOfTheWindow) {
  World world;
  auto& display = world.GetService<DisplaySettings>();
  auto& screen = world.GetService<Screen>();
  display.SetWindowSize(540, 1170);
  int changes = 0;
  display.onChanged.Add([&] { ++changes; });
  struct Case {
    float factor, kept;
    int width, height;
  };
  // Each case lists the factor asked for, the one kept and the resulting size. 14/18 gives 540 *
  // 14 / 18 = 420 by 910; 0.01 is raised to 0.1, giving 54 by 117; 3 and NaN both end at 1.
  for (const Case& c : {Case{0.5f, 0.5f, 270, 585}, Case{14.0f / 18.0f, 14.0f / 18.0f, 420, 910},
                        Case{1.0f, 1.0f, 540, 1170}, Case{0.01f, 0.1f, 54, 117}, Case{3.0f, 1.0f, 540, 1170},
                        Case{std::nanf(""), 1.0f, 540, 1170}}) {
    display.SetRenderScale(c.factor);
    EXPECT_FLOAT_EQ(display.renderScale(), c.kept) << c.factor;
    EXPECT_EQ(screen.width(), c.width) << c.factor;
    EXPECT_EQ(screen.height(), c.height) << c.factor;
  }
  // One for each call: the NaN case leaves the factor at 1, where it was, and still raises the
  // event.
  EXPECT_EQ(changes, 6);
  // A resized window keeps the factor.
  display.SetRenderScale(0.5f);
  display.SetWindowSize(1000, 2000);
  EXPECT_EQ(screen.width(), 500);
  EXPECT_EQ(screen.height(), 1000);
  EXPECT_EQ(display.windowWidth(), 1000);
}

TEST(DisplaySettingsTest, FrameRateAndSyncCountStayInTheirRanges) {
  World world;
  auto& display = world.GetService<DisplaySettings>();
  EXPECT_EQ(display.targetFrameRate(), 60);
  EXPECT_EQ(display.vSyncCount(), 1);
  struct Case {
    int set, kept;
  };
  // 0 and -1 fall back to the default of 60, not to the nearest allowed rate, while 5000 is cut to
  // 1000.
  for (const Case& c : {Case{50, 50}, Case{0, 60}, Case{-1, 60}, Case{5000, 1000}, Case{30, 30}}) {
    display.SetTargetFrameRate(c.set);
    EXPECT_EQ(display.targetFrameRate(), c.kept) << c.set;
  }
  for (const Case& c : {Case{2, 2}, Case{0, 0}, Case{-3, 0}, Case{9, 4}, Case{1, 1}}) {
    display.SetVSyncCount(c.set);
    EXPECT_EQ(display.vSyncCount(), c.kept) << c.set;
  }
}

TEST(DisplaySettingsTest, TheRendererDrawsAtTheRenderSizeForTheWindowSize) {
  World world;
  auto& display = world.GetService<DisplaySettings>();
  display.SetWindowSize(400, 800);
  display.SetRenderScale(0.75f);
  auto& renderer = world.GetService<Renderer>();
  world.Step(1.0 / 60);
  // 0.75 of 400 by 800 is drawn, 300 by 600, while the output keeps the full window size.
  EXPECT_EQ(renderer.lastFrame().width, 300);
  EXPECT_EQ(renderer.lastFrame().height, 600);
  EXPECT_EQ(renderer.lastFrame().outputWidth, 400);
  EXPECT_EQ(renderer.lastFrame().outputHeight, 800);
}

}  // namespace
}  // namespace engine
