/*
 * Table-driven checks of the fog curve, the frame pacing and the quality steps. Each test takes
 * the RenderSettings service from a fresh World, writes a case's values into it and compares the
 * result. The cases of one test reuse the same settings object, so whatever a case does not set
 * carries over from the one before.
 */
#include "engine/render/render_settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

class RenderSettingsTest : public ::testing::Test {
 protected:
  World world;
  // Bound from `world`, so it must stay declared after it: members are initialised in declaration
  // order.
  RenderSettings& settings = world.GetService<RenderSettings>();
};

TEST_F(RenderSettingsTest, FogVisibilityFollowsTheMode) {
  struct Case {
    bool on;
    FogMode mode;
    float start, end, density, distance, visibility;
  };
  // The linear ramp from 10 to 30 gives (30 - 20) / 20 = 0.5 at 20 metres. With start and end both
  // 10 there is no ramp, so 9.9 is clear and 10 is fully fogged.
  const Case cases[] = {
      {false, FogMode::Linear, 0, 10, 0, 50, 1.0f},
      {true, FogMode::Linear, 10, 30, 0, 5, 1.0f},
      {true, FogMode::Linear, 10, 30, 0, 10, 1.0f},
      {true, FogMode::Linear, 10, 30, 0, 20, 0.5f},
      {true, FogMode::Linear, 10, 30, 0, 30, 0.0f},
      {true, FogMode::Linear, 10, 30, 0, 90, 0.0f},
      {true, FogMode::Linear, 10, 10, 0, 9.9f, 1.0f},
      {true, FogMode::Linear, 10, 10, 0, 10, 0.0f},
      {true, FogMode::Exponential, 0, 0, 0.1f, 10, std::exp(-1.0f)},
      {true, FogMode::ExponentialSquared, 0, 0, 0.1f, 10, std::exp(-1.0f)},
      {true, FogMode::ExponentialSquared, 0, 0, 0.1f, 20, std::exp(-4.0f)},
  };
  for (const Case& c : cases) {
    // Every fog field is written for each case, so the order of these cases does not matter.
    settings.fog = c.on;
    settings.fogMode = c.mode;
    settings.fogStartDistance = c.start;
    settings.fogEndDistance = c.end;
    settings.fogDensity = c.density;
    EXPECT_NEAR(settings.FogVisibility(c.distance), c.visibility, 1e-5f)
        << "mode " << static_cast<int>(c.mode) << " at " << c.distance;
  }
}

TEST_F(RenderSettingsTest, FrameIntervalPrefersTheVerticalSyncDivisor) {
  struct Case {
    int vSyncCount, targetFrameRate;
    double refreshHz, seconds;
  };
  const Case cases[] = {
      {2, 50, 60.0, 2.0 / 60.0},  // a level: divisor 2 wins over the 50 fps target
      {1, -1, 60.0, 1.0 / 60.0},
      {0, 60, 60.0, 1.0 / 60.0},  // tuning turns vertical sync off and sets the target
      {0, 50, 144.0, 1.0 / 50.0},
      {0, -1, 60.0, 0.0},
      {2, 30, 0.0, 1.0 / 30.0},   // unknown refresh rate: the target rules
  };
  for (const Case& c : cases) {
    settings.vSyncCount = c.vSyncCount;
    settings.targetFrameRate = c.targetFrameRate;
    EXPECT_DOUBLE_EQ(settings.FrameInterval(c.refreshHz), c.seconds)
        << c.vSyncCount << " / " << c.targetFrameRate << " @ " << c.refreshHz;
  }
}

TEST_F(RenderSettingsTest, QualityLevelsChooseTheShadowsAndDetail) {
  struct Case {
    int level;
    ShadowMode shadows;
    int mapSize;  // kept from before where the level draws blobs
    float detailDistance;
    bool surfaceDetail = true;
  };
  // Here the order matters: level 3 expects a map size of 512 because level 4 has just set it and
  // the blob step leaves it alone. Levels 0 and 42 show the clamp to 1 and 10.
  const Case cases[] = {
      {10, ShadowMode::Map, 1024, 200},        {9, ShadowMode::Map, 1024, 200},       {8, ShadowMode::Map, 768, 160},
      {6, ShadowMode::Map, 768, 160},          {5, ShadowMode::Map, 512, 120},        {4, ShadowMode::Map, 512, 120},
      {3, ShadowMode::Blobs, 512, 90, false},  {1, ShadowMode::Blobs, 512, 90, false}, {0, ShadowMode::Blobs, 512, 90, false},
      {42, ShadowMode::Map, 1024, 200},
  };
  for (const Case& c : cases) {
    ApplyRenderQuality(settings, c.level);
    EXPECT_EQ(settings.shadows, c.shadows) << "level " << c.level;
    EXPECT_EQ(settings.shadowMapSize, c.mapSize) << "level " << c.level;
    EXPECT_EQ(settings.detailDistance, c.detailDistance) << "level " << c.level;
    EXPECT_EQ(settings.surfaceDetail, c.surfaceDetail) << "level " << c.level;
  }
}

}  // namespace
}  // namespace engine
