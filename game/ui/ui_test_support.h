#pragma once
// The game's boot scene under the manual clock, for tests of the game's flow and of its UI on
// the real layouts.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/builtin/engine_components.h"
#include "engine/content/content_service.h"
#include "engine/ui/screen.h"
#include "game/components/game_components.h"
#include "game/driving/driving_components.h"
#include "game/endgame/endgame_components.h"
#include "game/flow/crossfade_behaviour.h"
#include "game/flow/flow_components.h"
#include "game/flow/game_content_types.h"
#include "game/flow/game_over_panel_params.h"
#include "game/flow/in_game_controller.h"
#include "game/flow/player_data.h"
#include "game/traffic/traffic_components.h"
#include "game/ui/game_over_panel.h"
#include "game/ui/tutorial_controller.h"
#include "game/ui/ui_components.h"
#include "sdk/ads/kel_ads.h"
#include "sdk/gm/gm_test_support.h"
#include "sdk/gm/kel_gm_controller.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/navigation_components.h"
#include "sdk/navigation/panel_manager.h"
#include "sdk/navigation/templates/common_ui_controller.h"
#include "sdk/support/analytics/kel_analytics_controller.h"
#include "sdk/support/analytics/vendor_sdks.h"

namespace Game::Scripts::testing {

// A rewarded-video service the test answers by hand.
class ScriptedAds : public KelvoAds::IRewardedAdService {
 public:
  void Load() override {}
  bool IsReady() const override { return ready; }
  void Show(KelvoAds::RewardedAdCallbacks cb) override {
    ++shown;
    if (!ready) {
      if (cb.onFailed) cb.onFailed("not ready");
      return;
    }
    pending = std::move(cb);
  }
  bool ready = true;
  int shown = 0;
  KelvoAds::RewardedAdCallbacks pending;
};

// The game's boot scene under the manual clock, with every component of the game registered.
class BootSceneTest : public KelvoGM::testing::GmTest {
 protected:
  static constexpr double kFrame = 1.0 / 64;

  // Registers the game's components in the current world (made with NewWorld) and loads the boot
  // scene with the backend settings `gm`; a failure lists the errors logged while loading.
  ::testing::AssertionResult LoadBootScene(const KelvoGM::GmConnectionSettings& gm = {"https://gm.test/tracker", 7,
                                                                                      "key"}) {
    KelvoGM::KelGmControllerBase::UseConnectionSettings(gm);
    world().GetService<engine::Screen>().SetSize(540, 1170);
    auto& content = world().GetService<engine::ContentService>();
    content.Configure({std::string(VARNHOLD_SOURCE_DIR) + "/content"});
    ::Game::RegisterGameComponents(content.registry());
    KelvoAnalytics::Vendors::VendorCallLog::SetDirectory(dir_.path());
    if (content.LoadSceneImmediate("Scenes/Boot")) return ::testing::AssertionSuccess();
    std::string errors;
    for (const auto& e : log_.On(engine::LogChannel::Error)) errors += e + "\n";
    return ::testing::AssertionFailure() << errors;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world().Step(kFrame);
  }
  // Runs frames until pred holds; false after `seconds` without.
  template <class P>
  bool RunUntil(P pred, double seconds = 30) {
    for (double t = 0; t < seconds; t += kFrame) {
      if (pred()) return true;
      world().Step(kFrame);
    }
    return pred();
  }
  void RunFor(double seconds) {
    RunUntil([] { return false; }, seconds);
  }
  // The content type of the active panel, "-" when none.
  std::string Panel() {
    auto* p = KelvoNavigation::Nav::Panel();
    return p && p->ActiveView() ? p->ActiveParams()->ContentType : "-";
  }
  PlayerData& data() { return PlayerData::Instance(); }
};

class UiSceneTest : public BootSceneTest {
 protected:
  // Loads the boot scene (offline) and plays until the first level is on screen.
  void Boot() {
    NewWorld(false);
    BeforeLoad();
    ASSERT_TRUE(LoadBootScene());
    ASSERT_TRUE(RunUntil([this] {
      auto* fade = CrossfadeBehaviour::Instance();
      return Panel() == GameContentTypes::InGamePanel && fade && !fade->gameObject().activeSelf();
    }));
  }
  // Runs in the new world before the scene loads.
  virtual void BeforeLoad() {}
  // The scene's game-over panel, open or not.
  GameOverPanel* GameOver() {
    for (engine::GameObject* r : world().roots())
      if (GameOverPanel* p = r->GetComponentInChildren<GameOverPanel>(true)) return p;
    return nullptr;
  }
  // Opens the game-over panel with these values and runs until it has opened (the manager opens
  // it a few frames later); OnCompleted counts into `completed`.
  void OpenGameOver(bool success, int earned) {
    // The panel alone: the first level's tutorials (drawn above the panels) are put away.
    if (auto* tutorials = UI::Tutorials::TutorialController::Instance()) tutorials->gameObject().SetActive(false);
    auto params = std::make_shared<GameOverPanelParams>();
    params->IsSuccess = success;
    params->EarnedCoin = earned;
    params->OnCompleted = [this] {
      ++completed;
      completedAt = world().time().time;
    };
    KelvoNavigation::Nav::Panel()->ChangePanel(params);
    const GameOverPanelParams* raw = params.get();
    ASSERT_TRUE(RunUntil([this, raw] { return GameOver() && GameOver()->params() == raw; }, 2));
  }
  // True once the claim button (of either layout) takes a press.
  bool ClaimReady() {
    engine::Button* b = GameOver() ? GameOver()->ClaimButton() : nullptr;
    return b && b->interactable() && b->gameObject().activeInHierarchy();
  }

  int completed = 0;
  double completedAt = -1;
};

}  // namespace Game::Scripts::testing
