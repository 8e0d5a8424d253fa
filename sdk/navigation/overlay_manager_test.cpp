/*
 * Opens and closes overlays and popups in the navigation test scene, then compares the recorded
 * manager events, the logged errors and the place and alpha of the shared backdrop with what is
 * expected. Time moves only when a test steps frames, so a check made straight after a call sees
 * what that call did by itself. Take empties the event list, so each comparison covers only what
 * happened since the previous one. The later tests run popups and overlays together, because both
 * layers compete for the one backdrop.
 */
#include "sdk/navigation/overlay_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "sdk/navigation/navigation_test_support.h"

namespace KelvoNavigation::testing {
namespace {

using Strings = std::vector<std::string>;

class OverlayManagerTest : public NavigationTest {
 protected:
  // Half a second is 32 frames, longer than either overlay animation: opening ends by frame 21 and
  // closing by frame 16.
  void Settle() { RunFor(0.5); }
  engine::GameObject* Backdrop() { return backdrop; }
  // Looked up once, after the base constructor has loaded the scene and while the backdrop still
  // sits under Popups. This path stops matching as soon as an overlay takes the backdrop, so the
  // tests keep the pointer.
  engine::GameObject* backdrop = Object("NavigationCanvas/Popups/Backdrop");  // it moves between roots
  std::string BackdropParent() {
    engine::Transform* p = Backdrop()->transform().parent();
    return p ? p->gameObject().name() : "-";
  }
  float BackdropAlpha() { return Backdrop()->GetComponent<engine::Image>()->color.a; }
  // The path must give the object's current place, since Object walks down child by child by name.
  std::string ParentOf(const std::string& path) {
    engine::Transform* p = Object(path)->transform().parent();
    return p ? p->gameObject().name() : "-";
  }
};

TEST_F(OverlayManagerTest, AnimatedOverlayScalesUpAndDown) {
  Models::OverlayView* view = overlays->Open("OverlayA");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Take(), (Strings{"Overlay.Opening OverlayA"}));
  // The starting scale is already set inside Open, before any frame has run.
  EXPECT_FLOAT_EQ(view->transform().localScale().x, 0.3f);
  // RunFor rounds to whole frames: 0.28 s gives 18 frames (0.281 s), still opening. The 0.05 s
  // below adds 3, so Opened must come between frames 19 and 21.
  RunFor(0.28);
  EXPECT_TRUE(Take().empty());
  RunFor(0.05);
  EXPECT_EQ(Take(), (Strings{"Overlay.Opened OverlayA"}));
  EXPECT_FLOAT_EQ(view->transform().localScale().x, 1.0f);
  EXPECT_TRUE(Object("NavigationCanvas/Overlays/OverlayA/Close")->activeSelf());
  overlays->Close();
  EXPECT_EQ(Take(), (Strings{"Overlay.Closing OverlayA"}));
  // The button is hidden as soon as closing starts, not when the overlay is gone.
  EXPECT_FALSE(Object("NavigationCanvas/Overlays/OverlayA/Close")->activeSelf());
  RunFor(0.25);
  EXPECT_EQ(Take(), (Strings{"Overlay.Closed OverlayA"}));
  EXPECT_FALSE(view->gameObject().activeSelf());
}

TEST_F(OverlayManagerTest, WithoutAnimationItReportsWithinTheCalls) {
  // The last argument turns the animation off. No frame is stepped in this test, so Opened and
  // Closed must be raised inside Open and Close themselves.
  auto p = std::make_shared<Models::OverlayParams>("OverlayA", false, true, false);
  overlays->Open(p);
  EXPECT_EQ(Take(), (Strings{"Overlay.Opening OverlayA", "Overlay.Opened OverlayA"}));
  overlays->Close();
  EXPECT_EQ(Take(), (Strings{"Overlay.Closing OverlayA", "Overlay.Closed OverlayA"}));
  EXPECT_EQ(ActiveOverlay(), "-");
}

TEST_F(OverlayManagerTest, ASecondOverlayIsRefusedWhicheverFormIsUsed) {
  overlays->Open("OverlayA");
  Take();
  EXPECT_EQ(overlays->Open("LoadingOverlay"), nullptr);
  EXPECT_EQ(overlays->Open(std::make_shared<Models::LoadingOverlayParams>()), nullptr);
  EXPECT_EQ(ActiveOverlay(), "OverlayA");
  // A refused request raises no Opening, so listeners such as the backdrop do not react to it.
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(Errors(), (Strings{"[OverlayManager] : Can NOT open LoadingOverlay overlay because OverlayA is ALREADY active!",
                               "[OverlayManager] : Can NOT open LoadingOverlay overlay because OverlayA is ALREADY active!"}));
}

TEST_F(OverlayManagerTest, GetOverlayViewThrowsForAnUndefinedTypeOnly) {
  // A popup view added to the overlay table is defined, but not as an overlay.
  overlays->AddDefinition("Stray", popups->GetPopupView("PopupA"));
  // Three outcomes are told apart: an overlay is returned, a defined view of another class gives
  // null, and a type missing from the overlay table throws, even if the popup layer defines it.
  ExpectViewLookups([&](const char* type) { return overlays->GetOverlayView(type); },
                    {
                        {"OverlayA", nullptr, "OverlayA"},
                        {"LoadingOverlay", nullptr, "LoadingOverlay"},
                        {"Stray", nullptr, nullptr},
                        {"PopupA", "Content type PopupA is not defined as an overlay!", nullptr},
                        {"Nope", "Content type Nope is not defined as an overlay!", nullptr},
                    });
  EXPECT_TRUE(Take().empty());
}

TEST_F(OverlayManagerTest, CloseButtonPressesNeedAnOverlayThatShowsItsButton) {
  overlays->CloseButtonClicked();
  EXPECT_EQ(Errors(), (Strings{"[OverlayManager] : ActivePopupView is NULL!"}));
  overlays->Open("OverlayA");
  overlays->CloseButtonClicked();  // still opening: the button is hidden
  EXPECT_EQ(ActiveOverlay(), "OverlayA");
  Settle();
  overlays->CloseButtonClicked();
  Settle();
  EXPECT_EQ(ActiveOverlay(), "-");
}

TEST_F(OverlayManagerTest, AQuickCloseStopsTheOpeningTween) {
  auto p = std::make_shared<Models::OverlayParams>("OverlayA");
  int opened = 0;
  p->OpenCallback = [&] { ++opened; };
  overlays->Open(p);
  // Three frames, well before the opening could finish at frame 19 or later.
  RunFor(0.05);
  overlays->Close();
  Settle();
  // An opening tween left running would still report the view open, which would run this callback,
  // add an Opened event and show the close button again.
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(Object("NavigationCanvas/Overlays/OverlayA/Close")->activeSelf());
  EXPECT_EQ(Take(), (Strings{"Overlay.Opening OverlayA", "Overlay.Closing OverlayA", "Overlay.Closed OverlayA"}));
}

TEST_F(OverlayManagerTest, TheBackdropFollowsPopupsAndOverlays) {
  EXPECT_FALSE(Backdrop()->activeSelf());
  popups->Register("PopupA");
  Frame();
  EXPECT_TRUE(Backdrop()->activeSelf());
  EXPECT_EQ(BackdropParent(), "Popups");
  // As first child, the backdrop lies behind the popups that share its root.
  EXPECT_EQ(Object("NavigationCanvas/Popups")->transform().children().front(), Backdrop());

  overlays->Open("OverlayA");  // the overlay takes the backdrop
  EXPECT_EQ(BackdropParent(), "Overlays");
  EXPECT_EQ(Object("NavigationCanvas/Overlays")->transform().children().front(), Backdrop());
  popups->CloseNow();
  popups->Register("PopupB");
  RunFor(0.1);
  EXPECT_EQ(ActivePopup(), "PopupB");
  EXPECT_EQ(BackdropParent(), "Overlays");  // a popup opening leaves it with the overlay

  overlays->Close();
  RunFor(0.3);
  EXPECT_EQ(BackdropParent(), "Popups");  // back behind the popup
  EXPECT_TRUE(Backdrop()->activeSelf());

  popups->Close();
  // 13 frames are enough for the popup to report closed; the 6 frames after them reach
  // AllPopupsClosed, which is what hides the backdrop.
  RunFor(0.2);
  EXPECT_EQ(ActivePopup(), "-");
  EXPECT_TRUE(Backdrop()->activeSelf());  // not at the popup's Closed event
  RunFor(0.1);
  EXPECT_FALSE(Backdrop()->activeSelf());  // but at AllPopupsClosed
}

TEST_F(OverlayManagerTest, ATransparentPopupShowsNoDimmingAndTheAlphaReturns) {
  float authored = BackdropAlpha();
  // With an authored alpha of zero, the transparent and restored states would look the same and
  // the test would prove nothing.
  EXPECT_GT(authored, 0.0f);
  popups->Register("PopupC");  // listed with a transparent background
  Frame();
  EXPECT_TRUE(Backdrop()->activeSelf());
  EXPECT_FLOAT_EQ(BackdropAlpha(), 0.0f);
  popups->CloseNow();
  // No frame runs after CloseNow, so the alpha must be restored within that call.
  EXPECT_FLOAT_EQ(BackdropAlpha(), authored);
}

// Mended: a transparent popup opening behind an overlay cleared the shared backdrop, so the
// overlay lost its dimming; the backdrop is only clear while it sits behind such a popup.
TEST_F(OverlayManagerTest, WhileAnOverlayHoldsTheBackdropItKeepsTheAuthoredDimming) {
  const float authored = BackdropAlpha();
  // One action, with the backdrop's parent and alpha expected once it has settled.
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string parent;
    float alpha;
  };
  auto openOverlay = [&] { overlays->Open("OverlayA"); };
  auto showPopupC = [&] { popups->Register("PopupC"); };  // listed with a transparent background
  auto closeOverlay = [&] { overlays->Close(); };
  auto closePopup = [&] { popups->CloseNow(); };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // Both orders in which the two layers can overlap. The dimming is clear only in the rows where
  // the backdrop is behind the transparent popup; after the last close it is hidden but stays
  // under Popups with its authored alpha.
  const Case cases[] = {
      {"overlay first",
       {{"overlay opens", openOverlay, "Overlays", authored},
        {"transparent popup opens behind it", showPopupC, "Overlays", authored},
        {"overlay closes", closeOverlay, "Popups", 0.0f},
        {"popup closes", closePopup, "Popups", authored}}},
      {"popup first",
       {{"transparent popup opens", showPopupC, "Popups", 0.0f},
        {"overlay opens over it", openOverlay, "Overlays", authored},
        {"overlay closes", closeOverlay, "Popups", 0.0f},
        {"popup closes", closePopup, "Popups", authored}}},
  };
  for (const Case& c : cases) {
    for (const Step& step : c.steps) {
      step.act();
      Settle();
      EXPECT_EQ(BackdropParent(), step.parent) << c.what << ": " << step.what;
      EXPECT_FLOAT_EQ(BackdropAlpha(), step.alpha) << c.what << ": " << step.what;
    }
    // Both cases share one scene, so the first must leave nothing open for the second.
    EXPECT_FALSE(Backdrop()->activeSelf()) << c.what;
    EXPECT_EQ(ActivePopup(), "-") << c.what;
    EXPECT_EQ(ActiveOverlay(), "-") << c.what;
  }
}

TEST_F(OverlayManagerTest, OnlyTheFirstListedObjectIsLiftedAboveTheDimming) {
  panels->Open("PanelA");
  popups->Register("PopupA");  // Highlight and Badge are both listed for PopupA
  Frame();
  EXPECT_EQ(ParentOf("NavigationCanvas/Popups/Backdrop/Highlight"), "Backdrop");
  EXPECT_EQ(ParentOf("NavigationCanvas/Panels/PanelA/Badge"), "PanelA");
  popups->CloseNow();  // each entry goes back under its panel as the first child, in list order
  const auto& children = Object("NavigationCanvas/Panels/PanelA")->transform().children();
  ASSERT_GE(children.size(), 2u);
  // Highlight is put back first, then Badge is inserted ahead of it, giving Badge, Highlight.
  // Badge is moved too, although it was not lifted.
  EXPECT_EQ(children[0]->name(), "Badge");
  EXPECT_EQ(children[1]->name(), "Highlight");

  overlays->Open("OverlayA");  // Badge is listed for OverlayA
  // The first entry that lists the opening type is chosen, not the first entry of the whole list:
  // Highlight comes earlier but stays under its panel.
  EXPECT_EQ(ParentOf("NavigationCanvas/Overlays/Backdrop/Badge"), "Backdrop");
  EXPECT_EQ(ParentOf("NavigationCanvas/Panels/PanelA/Highlight"), "PanelA");
}

}  // namespace
}  // namespace KelvoNavigation::testing
