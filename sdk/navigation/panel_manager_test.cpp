/*
 * Runs the panel layer in the navigation test scene and compares the events it raises, the active
 * panel and the logged errors. The tests cover opening, changing, closing, wrong or undefined
 * types and the copy of the parameters. Where a change is involved, time moves in frames of half a
 * physics step, so two frames make up the empty step between panels.
 */
#include "sdk/navigation/panel_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "sdk/navigation/navigation_test_support.h"

namespace KelvoNavigation::testing {
namespace {

using Strings = std::vector<std::string>;

class PanelManagerTest : public NavigationTest {};

TEST_F(PanelManagerTest, OpenReportsInOrderAndRefusesASecondPanel) {
  Models::PanelView* a = panels->Open("PanelA");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, panels->ActivePanelView());
  EXPECT_TRUE(a->gameObject().activeSelf());
  EXPECT_EQ(Take(), (Strings{"Panel.Opening PanelA", "Panel.Opened PanelA"}));

  EXPECT_EQ(panels->Open("PanelB"), nullptr);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(ActivePanel(), "PanelA");
  EXPECT_EQ(Errors(), (Strings{"[PanelManager] : PanelA is ALREADY opened. Close it or use ChangePanel"}));
}

TEST_F(PanelManagerTest, ChangePassesThroughEmptyForOnePhysicsStep) {
  panels->Open("PanelA");
  Take();
  // PanelA closes inside the call, while PanelB waits: the first frame ends halfway through the
  // physics step and the second completes it.
  panels->ChangePanel("PanelB");
  EXPECT_EQ(Take(), (Strings{"Panel.Closing PanelA", "Panel.Closed PanelA"}));
  EXPECT_EQ(ActivePanel(), "-");
  EXPECT_FALSE(Object("NavigationCanvas/Panels/PanelA")->activeSelf());
  Frame();  // half a fixed step: still empty
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(ActivePanel(), "-");
  Frame();
  EXPECT_EQ(Take(), (Strings{"Panel.Opening PanelB", "Panel.Opened PanelB"}));
  EXPECT_EQ(ActivePanel(), "PanelB");
}

TEST_F(PanelManagerTest, ChangeToTheShownPanelDoesNothingAndChangeWithNoneOpensAtOnce) {
  panels->ChangePanel("PanelA");
  EXPECT_EQ(Take(), (Strings{"Panel.Opening PanelA", "Panel.Opened PanelA"}));  // within the call
  auto again = std::make_shared<Models::PanelParams>("PanelA");
  panels->ChangePanel(again);
  // Four frames are two physics steps, twice what a change needs, so a late reopening would have
  // shown up.
  Frames(4);
  EXPECT_TRUE(Take().empty());
  EXPECT_NE(panels->ActiveParams(), again);  // the new record is ignored
}

TEST_F(PanelManagerTest, CloseReportsClosedAtOnceAndTheCallbackSeesTheLayerEmpty) {
  auto p = std::make_shared<Models::PanelParams>("PanelA");
  std::string seen;
  // The callback notes its argument and the active panel at that moment; "false -" means it got
  // false and found no panel active.
  p->CloseCallback = [&](bool ok) { seen = std::string(ok ? "true " : "false ") + ActivePanel(); };
  panels->Open(p);
  Take();
  panels->Close();
  EXPECT_EQ(Take(), (Strings{"Panel.Closing PanelA", "Panel.Closed PanelA"}));
  EXPECT_EQ(seen, "false -");
  panels->Close();  // nothing open: nothing happens
  EXPECT_TRUE(Take().empty());
}

TEST_F(PanelManagerTest, UndefinedPanelsAndViewsOfTheWrongLayer) {
  EXPECT_EQ(panels->Open("Nope"), nullptr);
  EXPECT_EQ(ActivePanel(), "-");
  EXPECT_EQ(Errors(), (Strings{"[ContentManagerBase] : Content Definition could NOT be found!"}));
  // EXPECT_THROW checks only the type, so the message is compared inside and the exception is
  // thrown on.
  EXPECT_THROW(
      {
        try {
          panels->GetPanelView("Nope");
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "Content type Nope is not defined as a panel!");
          throw;
        }
      },
      std::invalid_argument);
  EXPECT_NE(panels->GetPanelView("PanelB"), nullptr);

  // A popup view added to the panel table is refused instead of being opened as a panel.
  panels->AddDefinition("Stray", popups->GetPopupView("PopupA"));
  capture.Clear();
  EXPECT_EQ(panels->Open("Stray"), nullptr);
  // The entry exists, so the lookup gives null where the undefined Nope throws.
  EXPECT_EQ(panels->GetPanelView("Stray"), nullptr);
  EXPECT_EQ(ActivePanel(), "-");
  EXPECT_TRUE(Take().empty());
}

TEST_F(PanelManagerTest, GetParametersIsAShallowCopy) {
  auto p = std::make_shared<Models::PanelParams>("PanelA");
  int opened = 0;
  p->OpenCallback = [&] { ++opened; };
  Models::PanelView* view = panels->Open(p);
  EXPECT_EQ(opened, 1);
  std::shared_ptr<Models::PanelParams> copy = view->GetParameters();
  EXPECT_NE(copy, p);
  EXPECT_EQ(copy->ContentType, "PanelA");
  // The copied callback still refers to the same counter, which goes from 1 to 2.
  copy->OpenCallback();
  EXPECT_EQ(opened, 2);
}

}  // namespace
}  // namespace KelvoNavigation::testing
