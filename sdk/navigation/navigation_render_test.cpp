// The navigation test scene drawn offscreen: the dimming over the panel, an object lifted above
// it, and the popup on top.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/camera/camera.h"
#include "engine/render/offscreen_test_support.h"
#include "engine/render/renderer.h"
#include "sdk/navigation/navigation_test_support.h"

namespace KelvoNavigation::testing {
namespace {

// Sample positions in the test are pixels of this smaller image: (10, 10) stands for (20, 20) on
// the 540 by 1170 screen.
constexpr int kWidth = 270, kHeight = 585;  // half the reference portrait screen

class NavigationRenderTest : public NavigationTest {
 protected:
  void SetUp() override {
    engine::RendererDef rd;
    rd.contentRoot = std::string(VARNHOLD_SOURCE_DIR) + "/content";
    // An early return leaves the scene without a camera, so the steps below depend on the
    // offscreen start having succeeded.
    if (!engine::testing::StartOffscreenGl(world, kWidth, kHeight, platform, rd)) return;
    engine::GameObject* cam = world.CreateObject("Main Camera");
    cam->SetTag(engine::Camera::kMainCameraTag);
    cam->AddComponent<engine::Camera>()->SetBackgroundColor(engine::Color::black());
  }
  void TearDown() override {
    // The platform is a member of this class and is destroyed before the base fixture's world, so
    // the renderer must let go of its backend first. The check covers a setup that ended without a
    // platform.
    if (platform) renderer().SetBackend(nullptr);
  }
  engine::Renderer& renderer() { return world.GetService<engine::Renderer>(); }
  // Image rows count from the top while yUp counts from the bottom: with 585 rows, yUp 10 reads
  // row 574.
  engine::Color At(const engine::PixelImage& image, int x, int yUp) { return image.At(x, image.height - 1 - yUp); }
  // The tolerance of 0.03 is between 7 and 8 steps of 255 per channel; alpha is not compared.
  static void ExpectColor(engine::Color actual, engine::Color expected, const std::string& where) {
    EXPECT_NEAR(actual.r, expected.r, 0.03f) << where;
    EXPECT_NEAR(actual.g, expected.g, 0.03f) << where;
    EXPECT_NEAR(actual.b, expected.b, 0.03f) << where;
  }
  // Splits 0xRRGGBB into channels and darkens them by `scale`: for 0x2E4057 at 0.4, red is 46 /
  // 255 * 0.4, about 0.07.
  static engine::Color Hex(unsigned rgb, float scale = 1.0f) {
    return engine::Color(((rgb >> 16) & 255) / 255.0f * scale, ((rgb >> 8) & 255) / 255.0f * scale,
                         (rgb & 255) / 255.0f * scale, 1.0f);
  }

  std::unique_ptr<engine::Platform> platform;
};

TEST_F(NavigationRenderTest, ThePopupSitsAboveTheDimmingAndTheLiftedObjectShowsThrough) {
  panels->Open("PanelA");
  popups->Register("PopupA");
  // Runs 38 frames so that the panel, popup and dimming are in place before the pixels are read.
  RunFor(0.6);
  engine::PixelImage frame;
  ASSERT_TRUE(renderer().ReadPixels(frame));
  std::string error;
  auto file = std::filesystem::path(::testing::TempDir()) / "navigation_popup.png";
  EXPECT_TRUE(engine::WritePng(file, frame, &error)) << error;

  // A black layer with alpha 0.6 leaves 0.4 of the colour beneath it, so dimmed samples are
  // expected at that scale and undimmed ones at full strength.
  const float dim = 1.0f - 0.6f;  // the backdrop's authored alpha
  ExpectColor(At(frame, 10, 10), Hex(0x2E4057, dim), "panel corner, dimmed");
  ExpectColor(At(frame, 135, 292), Hex(0xF4F1DE), "popup window");
  // This sample and the next share a height and differ only in x, so the pair shows that one
  // object is lifted and the other is not.
  ExpectColor(At(frame, 135, 135), Hex(0xF2C14E), "the highlight, lifted above the dimming");
  ExpectColor(At(frame, 225, 135), Hex(0xD9482B, dim), "the badge, listed second, stays dimmed");
}

}  // namespace
}  // namespace KelvoNavigation::testing
