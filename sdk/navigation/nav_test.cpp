/*
 * Drives the back button and the manager lookup against the navigation test scene. The fixture
 * supplies the managers, an event recorder and a manual clock; the quit test builds its own worlds
 * instead, because the last press is kept per world. The last two tests replace the scene and then
 * reach the managers through Nav, since the fixture's pointers belong to the old one.
 */
#include "sdk/navigation/nav.h"

#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "sdk/navigation/navigation_test_support.h"

namespace KelvoNavigation::testing {
namespace {

using Strings = std::vector<std::string>;

class NavTest : public NavigationTest {
 protected:
  bool QuitRequested() { return world.GetService<engine::Application>().quitRequested(); }
  // Half a second is 32 frames of 1/64 s, which gives closing and opening views time to finish.
  void Settle() { RunFor(0.5); }
};

TEST_F(NavTest, BackOnAnotherPanelGoesToTheMainMenu) {
  panels->Open("PanelA");
  Nav::HandleEscapeButton();
  Settle();
  EXPECT_EQ(ActivePanel(), "MainMenuPanel");
  EXPECT_FALSE(QuitRequested());
  Nav::HandleEscapeButton();  // with no panel shown nothing happens
  // The press before this found the main menu active and only stored its time. Closing the panel
  // leaves no active view, so the next press returns early.
  panels->Close();
  Nav::HandleEscapeButton();
  Settle();
  EXPECT_EQ(ActivePanel(), "-");
}

TEST_F(NavTest, OnTheMainMenuTwoPressesWithinASecondQuit) {
  struct Case {
    const char* what;
    double gapSeconds;
    bool quits;
  };
  const Case cases[] = {
      {"0.5 s apart", 0.5, true},
      {"exactly 1 s apart counts as too slow", 1.0, false},
      {"1.5 s apart", 1.5, false},
  };
  for (const Case& c : cases) {
    // Nav works on the current world, so these steps rely on `fresh` being current rather than the
    // fixture's world.
    engine::World fresh(Def());  // a new world starts with no earlier press
    auto& content = fresh.GetService<engine::ContentService>();
    content.Configure({std::string(VARNHOLD_SOURCE_DIR) + "/content"});
    engine::RegisterEngineComponents(content.registry());
    RegisterNavigationComponents(content.registry());
    RegisterTestViews(content.registry());
    ASSERT_TRUE(content.LoadSceneImmediate("Scenes/NavigationTest"));
    fresh.GetService<engine::UtcClock>().Set(*engine::DateTime::Create(2026, 3, 1, 12, 0, 0, 0, engine::DateTimeKind::Utc));
    // One frame lets the managers start and read their tables before a panel is opened.
    fresh.Step(kFrame);
    Nav::Panel()->Open("MainMenuPanel");
    Nav::HandleEscapeButton();
    EXPECT_FALSE(fresh.GetService<engine::Application>().quitRequested()) << c.what;
    // No frame runs between the presses, so the gap is what the clock is advanced by: 0.5 s gives
    // 500 ms, below the limit of 1000, and 1.0 s gives exactly 1000, which is not.
    fresh.GetService<engine::UtcClock>().Advance(engine::TimeSpan::FromSeconds(c.gapSeconds));
    Nav::HandleEscapeButton();
    EXPECT_EQ(fresh.GetService<engine::Application>().quitRequested(), c.quits) << c.what;
    EXPECT_EQ(Nav::Panel()->ActiveParams()->ContentType, "MainMenuPanel") << c.what;
  }
}

TEST_F(NavTest, BackClosesAPopupWithACloseButtonAndAlsoTakesThePanelStep) {
  panels->Open("PanelA");
  popups->Register("PopupA");
  Settle();
  // Discards the opening events, leaving just those of the back press to compare.
  Take();
  Nav::HandleEscapeButton();
  // The popup comes first because the back button handles it before the panel. PopupA has only
  // begun to close here, as no frame has run since the press.
  EXPECT_EQ(Take(), (Strings{"Popup.Closing PopupA", "Panel.Closing PanelA", "Panel.Closed PanelA"}));
  Settle();
  EXPECT_EQ(ActivePopup(), "-");
  EXPECT_EQ(ActivePanel(), "MainMenuPanel");
}

TEST_F(NavTest, TheManagersAreFoundAgainWhenTheSceneIsReplaced) {
  // Handles read as empty once their object is gone, which the fixture's raw pointers cannot show.
  engine::Handle<PanelManager> panel(panels);
  engine::Handle<PopupManager> popup(popups);
  engine::Handle<OverlayManager> overlay(overlays);
  auto& content = world.GetService<engine::ContentService>();
  ASSERT_TRUE(content.LoadScene("Scenes/NavigationTest"));
  Frame();  // the swap happens at the frame's end
  EXPECT_FALSE(panel || popup || overlay);
  // The cached handles are empty now, so this call has to search the new scene.
  ASSERT_NE(Nav::Panel(), nullptr);
  EXPECT_NE(Nav::Popup(), nullptr);
  EXPECT_NE(Nav::Overlay(), nullptr);
  EXPECT_NE(Nav::Panel()->Open("PanelA"), nullptr);
}

TEST_F(NavTest, ReplacingTheSceneMidWayLeavesNothingRunningOnTheOldManagers) {
  panels->Open("PanelA");
  popups->Register(std::make_shared<Models::AsyncPopupParams>("AsyncPopup", 2));
  // Rounds to 6 frames, about 0.09 s, well inside the 2 second wait limit of the request.
  RunFor(0.1);  // preparing: loading overlay up, content and timer routines running
  ASSERT_EQ(ActiveOverlay(), "LoadingOverlay");
  popups->Register("PopupA", NavigationType::Queue);
  panels->ChangePanel("AnimatedPanel");  // a continuation one physics step away
  auto& content = world.GetService<engine::ContentService>();
  ASSERT_TRUE(content.LoadScene("Scenes/NavigationTest"));
  // Runs 192 frames, longer than the 2 second limit, so a timer left over from the old scene would
  // have had time to fire.
  RunFor(3.0);
  EXPECT_EQ(Nav::Panel()->ActiveView(), nullptr);
  EXPECT_EQ(Nav::Popup()->ActiveView(), nullptr);
  EXPECT_TRUE(Nav::Popup()->IsQueueStackEmpty());
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
}  // namespace KelvoNavigation::testing
