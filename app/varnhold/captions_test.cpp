// No two captions drawn over each other: the real boot scene played by the autoplay through every
// level of the list (with the tutorials of the first levels), a lost level, the loading panel and
// every popup and overlay the navigation knows, checking each frame's drawn texts. A frame where two
// visible texts' glyph boxes meet fails, naming both texts, their words and the time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/varnhold/autoplay.h"
#include "app/varnhold/boot_scene_test_support.h"
#include "engine/platform/device.h"
#include "engine/render/renderer.h"
#include "engine/render/text_rects.h"
#include "game/flow/game_content_types.h"
#include "game/flow/in_game_controller.h"
#include "game/flow/player_data.h"
#include "game/ui/play_panels.h"
#include "game/ui/tutorial_controller.h"
#include "sdk/ads/kel_ads.h"
#include "sdk/ads/local_rewarded_ad.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/overlay_manager.h"
#include "sdk/navigation/panel_manager.h"
#include "sdk/navigation/popup_manager.h"

namespace varnhold {
namespace {

constexpr double kFrame = 1.0 / 60.0;

class Captions : public testing::BootSceneTest {
 protected:
  void SetUp() override { StartBootScene(11); }

  // One frame, then its texts checked; `where` says what was on screen.
  void Step(const std::string& where) {
    world.Step(kFrame);
    Check(where);
  }
  void Check(const std::string& where) {
    for (const auto& [a, b] : engine::OverlappingTexts(renderer.lastFrame())) {
      // Each pair once, at the first frame it meets: a caption held over another would fill the log.
      if (!seen.insert(where + Path(*a.text) + a.text->text + Path(*b.text) + b.text->text).second) continue;
      ADD_FAILURE() << where << " at " << world.time().time << " s: " << Describe(a) << " and " << Describe(b);
    }
  }
  // The visible texts of the latest frame that lie under `root`, described.
  std::vector<std::string> SeenUnder(const engine::GameObject& root) {
    std::vector<std::string> out;
    for (const engine::TextRect& r : engine::VisibleTextRects(renderer.lastFrame()))
      for (engine::Transform* p = &r.text->transform(); p; p = p->parent())
        if (&p->gameObject() == &root) {
          out.push_back(Describe(r));
          break;
        }
    return out;
  }
  static std::string Path(const engine::Component& c) {
    std::string path = c.gameObject().name();
    for (engine::Transform* p = c.transform().parent(); p; p = p->parent()) path = p->gameObject().name() + "/" + path;
    return path;
  }
  static std::string Describe(const engine::TextRect& r) {
    return Path(*r.text) + " \"" + r.text->text + "\" [" + std::to_string(static_cast<int>(r.x0)) + "," +
           std::to_string(static_cast<int>(r.y0)) + ".." + std::to_string(static_cast<int>(r.x1)) + "," +
           std::to_string(static_cast<int>(r.y1)) + "]";
  }
  // Plays with `autoplay` until it has finished `levels` levels or `seconds` have passed.
  void Play(Autoplay& autoplay, int levels, double seconds) {
    for (double t = 0; t < seconds && autoplay.finished() < levels; t += kFrame) {
      Step("level " + std::to_string(Game::Scripts::PlayerData::Instance().PlayerLevel()) + " (" +
           testing::ActivePanelName() + ")");
      autoplay.Play(world);
    }
  }
  // Runs until the first level is on screen (the loading panel checked on the way).
  void UntilLevel() {
    for (double t = 0; t < 30 && !testing::LevelOnScreen(); t += kFrame) Step("loading");
    ASSERT_TRUE(testing::LevelOnScreen());
  }

  // Shows the slow-down notification and each praise word in turn, checking every frame of their
  // pulses, over whatever else is on screen.
  void NotificationAndEveryPraiseWord(const std::string& where) {
    auto* words = world.FindObjectOfType<Game::Scripts::SuccessWordsElement>();
    ASSERT_NE(words, nullptr);
    ASSERT_NE(Game::Scripts::UINotification::Instance(), nullptr);
    const std::vector<std::string> all = words->_successWords;
    for (const std::string& word : all) {
      words->_successWords = {word};
      Game::Scripts::UINotification::Instance()->Show("Slow Down!!!");
      words->ShootRandomWord(nullptr, nullptr);
      for (int i = 0; i < 150; ++i) Step(where + ", the notification and \"" + word + "\"");
    }
    words->_successWords = all;
  }
  // The draw commands of the latest frame whose graphic lies under `root`: first and last index.
  std::pair<std::size_t, std::size_t> CommandsUnder(const engine::GameObject& root) {
    std::size_t first = SIZE_MAX, last = 0;
    const auto& commands = renderer.lastFrame().commands;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const auto* g = dynamic_cast<const engine::Component*>(commands[i].source);
      if (!g) continue;
      for (const engine::Transform* p = &g->transform(); p; p = p->parent())
        if (&p->gameObject() == &root) {
          first = std::min(first, i);
          last = std::max(last, i);
          break;
        }
    }
    return {first, last};
  }

  // `view` shows some text and is drawn after everything of the tutorials and of the active panel.
  void ExpectOnTop(const engine::GameObject& view, const engine::GameObject& tutorials, const std::string& type) {
    EXPECT_FALSE(SeenUnder(view).empty()) << type << " shows no text";
    auto [viewFirst, viewLast] = CommandsUnder(view);
    auto [tutorialFirst, tutorialLast] = CommandsUnder(tutorials);
    ASSERT_NE(tutorialFirst, SIZE_MAX) << "the tutorial is not drawn";
    EXPECT_GT(viewFirst, tutorialLast) << type << " is drawn under the tutorial";
    auto [panelFirst, panelLast] = CommandsUnder(KelvoNavigation::Nav::Panel()->ActiveView()->gameObject());
    EXPECT_GT(viewFirst, panelLast) << type << " is drawn under the panel";
  }

  engine::Renderer& renderer = world.GetService<engine::Renderer>();
  std::set<std::string> seen;
};

TEST_F(Captions, NeverMeetThroughEveryLevelOfTheListFromTheFirst) {
  UntilLevel();
  auto* controller = Game::Scripts::InGameController::Instance();
  ASSERT_NE(controller, nullptr);
  const int levels = static_cast<int>(controller->Levels().size());
  Autoplay autoplay{AutoplayDef{.pilot = {}, .levels = 0, .out = [](const std::string&) {}}};
  Play(autoplay, levels, 120.0 * levels);
  EXPECT_EQ(autoplay.finished(), levels) << "the autoplay did not get through the list";
  EXPECT_GT(Game::Scripts::PlayerData::Instance().PlayerLevel(), levels) << "the list was not won through";
}

TEST_F(Captions, NeverMeetOverALostLevel) {
  UntilLevel();
  Autoplay autoplay{AutoplayDef{.pilot = {.reckless = true}, .levels = 0, .out = [](const std::string&) {}}};
  Play(autoplay, 1, 120);
  ASSERT_EQ(autoplay.finished(), 1);
  EXPECT_EQ(Game::Scripts::PlayerData::Instance().PlayerLevel(), 1) << "the reckless pilot won";
}

TEST_F(Captions, NeverMeetOnTheLoadingPanel) {
  UntilLevel();
  KelvoNavigation::Nav::Panel()->ChangePanel(Game::Scripts::GameContentTypes::LoadingPanel);
  for (int i = 0; i < 120; ++i) Step("loading panel");
  EXPECT_EQ(KelvoNavigation::Nav::Panel()->ActiveParams()->ContentType, Game::Scripts::GameContentTypes::LoadingPanel);
}

// Each caption of the play screen keeps its band: the notification and every praise word shown at
// once over the tap tutorial, then over the brake tutorial of the moving truck.
TEST_F(Captions, KeepTheirBandsWhenEveryPlayCaptionShowsAtOnce) {
  UntilLevel();
  auto* tutorials = Game::Scripts::UI::Tutorials::TutorialController::Instance();
  ASSERT_NE(tutorials, nullptr);
  ASSERT_NE(tutorials->ActiveTutorial(), nullptr) << "the first level starts behind the tap tutorial";
  NotificationAndEveryPraiseWord("tap tutorial");
  tutorials->StopActiveTutorial();  // as the first press would: the truck starts, the brake tutorial follows
  for (int i = 0; i < 90 && !tutorials->ActiveTutorial(); ++i) Step("between the tutorials");
  ASSERT_NE(tutorials->ActiveTutorial(), nullptr) << "no brake tutorial";
  NotificationAndEveryPraiseWord("brake tutorial");
}

// Each popup and overlay, opened over the first level while its tap tutorial shows, is drawn
// above the tutorial (its hand and caption never cover the popup) and above the panel; last the
// sponsored card of a rewarded video, through its countdown to its reward.
TEST_F(Captions, NeverMeetInAnyPopupOrOverlayOverTheTutorial) {
  UntilLevel();
  auto* tutorials = Game::Scripts::UI::Tutorials::TutorialController::Instance();
  ASSERT_NE(tutorials, nullptr);
  // `kind` names the popups or overlays in the failures.
  auto each = [&](auto* manager, const std::string& kind) {
    std::vector<std::string> types = manager->Definitions().Keys();
    ASSERT_FALSE(types.empty()) << "no " << kind;
    for (const std::string& type : types) {
      ASSERT_NE(manager->Open(type), nullptr) << type;
      for (int i = 0; i < 120; ++i) Step(kind + " " + type);
      ASSERT_NE(manager->ActiveView(), nullptr) << type;
      ExpectOnTop(manager->ActiveView()->gameObject(), tutorials->gameObject(), type);
      manager->Close();
      for (int i = 0; i < 60; ++i) Step("closing " + kind + " " + type);
    }
  };
  ASSERT_NO_FATAL_FAILURE(each(KelvoNavigation::Nav::Popup(), "popup"));
  ASSERT_NO_FATAL_FAILURE(each(KelvoNavigation::Nav::Overlay(), "overlay"));
  // The card is a canvas of its own, shown once a video is ready, which takes the device online.
  world.GetService<engine::DeviceFacts>().SetReachabilityOverride(
      engine::NetworkReachability::ReachableViaLocalAreaNetwork);
  for (int i = 0; i < 60 * 10 && !KelvoAds::KelAds::IsRewardedReady(); ++i) Step("waiting for a video");
  ASSERT_TRUE(KelvoAds::KelAds::IsRewardedReady());
  auto* card = world.FindObjectOfType<KelvoAds::LocalRewardedAd>();
  ASSERT_NE(card, nullptr);
  bool rewarded = false;
  KelvoAds::KelAds::ShowRewarded({.onReward = [&] { rewarded = true; }, .onClosed = {}, .onFailed = {}});
  ASSERT_TRUE(card->showing());
  Step("sponsored card");
  ExpectOnTop(card->gameObject(), tutorials->gameObject(), "the sponsored card");
  const std::size_t texts = card->gameObject().GetComponentsInChildren<engine::Text>().size();
  for (int i = 0; i < 60 * 6 && !rewarded; ++i) {
    Step("sponsored card, " + card->_countdownText->text);
    EXPECT_EQ(SeenUnder(card->gameObject()).size(), texts) << "a text of the card is hidden at "
                                                           << card->_countdownText->text;
  }
  ASSERT_TRUE(rewarded) << "the countdown did not end";
  for (int i = 0; i < 2; ++i) Step("sponsored card, " + card->_countdownText->text);
  EXPECT_EQ(SeenUnder(card->gameObject()).size(), texts) << "a text of the card is hidden once the reward is earned";
}

}  // namespace
}  // namespace varnhold
