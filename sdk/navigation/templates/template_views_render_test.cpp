// The template views drawn offscreen, with the consent overlay's links found in the text as drawn.
// With VARNHOLD_SCREENSHOT_DIR set, each view is also written there as a PNG.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "engine/builtin/engine_components.h"
#include "engine/camera/camera.h"
#include "engine/content/content_service.h"
#include "engine/core/game_object.h"
#include "engine/render/offscreen_test_support.h"
#include "engine/render/renderer.h"
#include "engine/ui/screen.h"
#include "sdk/gm/gm_test_support.h"
#include "sdk/gm/kel_gm_controller.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/navigation_components.h"
#include "sdk/navigation/overlay_manager.h"
#include "sdk/navigation/popup_manager.h"
#include "sdk/navigation/templates/common_ui_controller.h"
#include "sdk/navigation/templates/template_views.h"

namespace Game::KelvoTemplates {
namespace {

using UI::Common::Scripts::Controllers::CommonUiController;

// WhiteShare's sample square and the click sweep over the consent overlay are both computed from
// this size.
constexpr int kWidth = 540, kHeight = 1170;

// Loads the template scene into an offscreen GL target and lets a test step time and read back
// pixels.
class TemplateViewsRenderTest : public KelvoGM::testing::GmTest {
 protected:
  // Component types are registered before the scene loads, because the scene refers to them by
  // name. The common UI controller starts only once the scene's objects exist.
  void SetUp() override {
    engine::RendererDef rd;
    rd.contentRoot = std::string(VARNHOLD_SOURCE_DIR) + "/content";
    if (!engine::testing::StartOffscreenGl(world(), kWidth, kHeight, platform, rd)) return;
    auto& content = world().GetService<engine::ContentService>();
    content.Configure({std::string(VARNHOLD_SOURCE_DIR) + "/content"});
    engine::RegisterEngineComponents(content.registry());
    KelvoNavigation::RegisterNavigationComponents(content.registry());
    RegisterTemplateComponents(content.registry());
    ASSERT_TRUE(content.LoadSceneImmediate("Scenes/TemplatesTest"));
    engine::GameObject* cam = world().CreateObject("Main Camera");
    cam->SetTag(engine::Camera::kMainCameraTag);
    // The background's blue of 0.75 is what the corner check later relies on: undimmed, it would
    // fail the limit of 0.5.
    cam->AddComponent<engine::Camera>()->SetBackgroundColor(engine::Color(0.35f, 0.55f, 0.75f, 1));
    CommonUiController::Initialize();
    Run(0.1);
  }
  // Detaches the backend while platform is still alive; the member is destroyed only after
  // TearDown.
  void TearDown() override {
    if (platform) renderer().SetBackend(nullptr);
  }
  void Run(double seconds) {
    // Advances in fixed steps of 1/64 s, rounding up: Run(0.5) makes 32 steps and Run(0.1) makes
    // 7.
    for (double t = 0; t < seconds; t += 1.0 / 64) world().Step(1.0 / 64);
  }
  engine::Renderer& renderer() { return world().GetService<engine::Renderer>(); }
  engine::PixelImage Shot(const std::string& name) {
    engine::PixelImage image;
    EXPECT_TRUE(renderer().ReadPixels(image));
    // The image is read and returned either way; the variable only adds the PNG.
    if (const char* dir = std::getenv("VARNHOLD_SCREENSHOT_DIR")) {
      EXPECT_TRUE(renderer().WritePng(std::filesystem::path(dir) / (name + ".png")));
    }
    return image;
  }
  // The share of near-white pixels in the middle of the screen: the card of the view.
  static float WhiteShare(const engine::PixelImage& image) {
    // Samples every second pixel of a 200 by 200 square, x from 170 to 368 and y from 485 to 683,
    // which gives 10000 samples.
    int white = 0, all = 0;
    for (int y = kHeight / 2 - 100; y < kHeight / 2 + 100; y += 2)
      for (int x = kWidth / 2 - 100; x < kWidth / 2 + 100; x += 2, ++all) {
        engine::Color c = image.At(x, y);
        // Three channels at 1 add up to 3, so 2.7 means an average above 0.9. The camera's
        // background adds up to 1.65 and does not count.
        if (c.r + c.g + c.b > 2.7f) ++white;
      }
    return static_cast<float>(white) / static_cast<float>(all);
  }
  // The path is relative to NavigationCanvas and must exist, since the result of Find is used
  // directly.
  template <class T>
  T* View(const std::string& path) {
    return world().Find("NavigationCanvas")->transform().Find(path)->gameObject().GetComponent<T>();
  }

  std::unique_ptr<engine::Platform> platform;
};

TEST_F(TemplateViewsRenderTest, EveryViewDrawsItsCardAndConsentLinksAreFoundWhereTheyAreDrawn) {
  for (const char* overlay : {"IDFAAuthorizationOverlay", "ConsentOverlay", "LoadingOverlay", "NoInternetOverlay",
                              "AdsNotReadyOverlay"}) {
    if (std::string(overlay) == "IDFAAuthorizationOverlay") {
      // Opened through its request event instead of by name, so the flags travel the same way as
      // in a real request.
      KelvoGM::KelGmIDFAController::IDFACustomUiAuthorizationInitiated().Raise(true, true);
    } else {
      KelvoNavigation::Nav::Overlay()->Open(overlay);
    }
    Run(0.5);
    engine::PixelImage image = Shot(overlay);
    // The limit is well below 1 because text and buttons may cover part of the card.
    EXPECT_GT(WhiteShare(image), 0.4f) << overlay << ": the white card is in the middle";
    engine::Color corner = image.At(5, 5);
    EXPECT_LT(corner.b, 0.5f) << overlay << ": the backdrop dims the game behind it";
    if (std::string(overlay) == "ConsentOverlay") {
      auto* consent = View<UI::Common::Scripts::Views::ConsentOverlay>("Overlays/ConsentOverlay");
      std::set<std::string> opened;
      // Records addresses instead of opening them. FindLink stays unset, so the renderer's own
      // lookup is what gets tested.
      consent->OpenUrl = [&](const std::string& url) {
        opened.insert(url);
        return true;
      };
      // Clicks a grid over the whole screen, 90 columns by 195 rows, or 17550 clicks. The set
      // folds the many hits on one link into one entry.
      for (int y = 0; y < kHeight; y += 6)
        for (int x = 0; x < kWidth; x += 6) {
          engine::PointerEventData e;
          e.position = {static_cast<float>(x), static_cast<float>(y)};
          consent->OnPointerClick(e);
        }
      // Equality catches a link that is never hit as well as an unexpected one.
      EXPECT_EQ(opened, (std::set<std::string>{"https://varnhold.invalid/privacy", "https://varnhold.invalid/terms"}));
    }
    // Clears the overlay layer and gives the close time to finish before the next view is opened.
    KelvoNavigation::Nav::Overlay()->Close();
    Run(0.5);
  }
  // The popup is requested by event too, and it is checked after the overlays are gone so that no
  // overlay's card can pass for it.
  KelvoGM::KelGmControllerBase::UpdateRequired().Raise();
  Run(0.5);
  engine::PixelImage image = Shot("UpdateRequiredPopup");
  EXPECT_GT(WhiteShare(image), 0.4f) << "the update-required popup shows";
}

}  // namespace
}  // namespace Game::KelvoTemplates
