#include "sdk/navigation/popup_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "engine/ui/canvas.h"

#include "sdk/navigation/navigation_test_support.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace KelvoNavigation::testing {
namespace {

using Strings = std::vector<std::string>;

class PopupManagerTest : public NavigationTest {
 protected:
  // Enough for any opening or closing animation and the frames around it.
  void Settle() { RunFor(0.5); }
  engine::GameObject* Backdrop() { return backdrop; }
  engine::GameObject* backdrop = Object("NavigationCanvas/Popups/Backdrop");  // it moves between roots
  std::vector<std::string> Only(const std::string& prefix, const Strings& all) {
    Strings out;
    for (const auto& e : all)
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
};

TEST_F(PopupManagerTest, ARegistrationWithNothingShownOpensAtTheEndOfTheNextFrame) {
  std::vector<std::string> atLateUpdate;
  world.onLateUpdate.Add([&] { atLateUpdate.push_back(ActivePopup()); });
  popups->Register("PopupA");
  EXPECT_EQ(Take(), (Strings{"Popup.IncomingPopupScreen"}));  // during the call
  // One opening routine, under the key its method gives it.
  EXPECT_TRUE(KelvoCoroutine::CoroutineController::IsCoroutineRunning("PopupManager<OpenFromQueue>"));
  Frame();
  EXPECT_EQ(atLateUpdate, (Strings{"-"}));  // not yet after the frame's updates and tweens
  EXPECT_EQ(ActivePopup(), "PopupA");       // but by the frame's end
  EXPECT_EQ(Take(), (Strings{"Popup.Opening PopupA"}));
  EXPECT_EQ(std::static_pointer_cast<Models::PopupParams>(popups->ActiveParams())->NavigationType,
            NavigationType::Stack);  // the default of Register
  EXPECT_EQ(std::static_pointer_cast<Models::PopupParams>(popups->ActiveParams())->SortingOrder, 25);
  RunFor(0.28);
  EXPECT_TRUE(Take().empty());  // still scaling up
  RunFor(0.05);
  EXPECT_EQ(Take(), (Strings{"Popup.Opened PopupA"}));
}

TEST_F(PopupManagerTest, QueuedRequestsOpenInArrivalOrderAndStackedOnesFirst) {
  struct Case {
    const char* what;
    NavigationType second, third;
    Strings order;
  };
  const Case cases[] = {
      {"queue, queue", NavigationType::Queue, NavigationType::Queue, {"PopupA", "PopupB", "PopupC"}},
      {"queue, stack", NavigationType::Queue, NavigationType::Stack, {"PopupA", "PopupC", "PopupB"}},
      {"stack, stack", NavigationType::Stack, NavigationType::Stack, {"PopupA", "PopupC", "PopupB"}},
  };
  for (const Case& c : cases) {
    popups->Register("PopupA");
    Settle();
    popups->Register("PopupB", c.second);
    popups->Register("PopupC", c.third);
    Strings shown;
    for (int i = 0; i < 3; ++i) {
      shown.push_back(ActivePopup());
      popups->Close();
      Settle();
    }
    EXPECT_EQ(shown, c.order) << c.what;
    EXPECT_EQ(ActivePopup(), "-") << c.what;
    EXPECT_EQ(Only("Popup.AllPopupsClosed", Take()).size(), 1u) << c.what;  // after the last one only
  }
}

TEST_F(PopupManagerTest, TheNextPopupOpensOneStepAfterTheCloseAndAFrameEnd) {
  popups->Register("PopupA");
  popups->Register("PopupB", NavigationType::Queue);
  Settle();
  Take();
  popups->Close();
  EXPECT_EQ(Take(), (Strings{"Popup.Closing PopupA"}));
  RunFor(0.2);  // the closing animation
  EXPECT_EQ(Take(), (Strings{"Popup.Closed PopupA"}));
  EXPECT_FALSE(Object("NavigationCanvas/Popups/PopupA")->activeSelf());
  Frames(2);  // the physics step's wait, then the routine's first frame
  EXPECT_EQ(ActivePopup(), "-");
  Frame();
  EXPECT_EQ(ActivePopup(), "PopupB");
}

TEST_F(PopupManagerTest, NoDuplicateListDiscardsRequestsForAShownOrWaitingType) {
  popups->Register("PopupC");
  Settle();
  Take();
  popups->Register("PopupC");  // shown
  EXPECT_TRUE(Take().empty());
  popups->Register("PopupA");
  popups->Register("PopupA");  // not in the list: may wait twice
  popups->CloseNow();
  popups->Register("PopupC", NavigationType::Queue);
  popups->Register("PopupC");  // waiting
  EXPECT_EQ(Errors(), (Strings{"[PopupManager] : Same content with type PopupC exists in queue. Discarding...",
                               "[PopupManager] : Same content with type PopupC exists in queue. Discarding..."}));
  Strings waiting;
  for (const auto& info : popups->WaitList()) waiting.push_back(info->Params->ContentType);
  EXPECT_EQ(waiting, (Strings{"PopupA", "PopupA", "PopupC"}));
  EXPECT_TRUE(popups->ExistsInQueue("PopupC"));  // at the back
  EXPECT_TRUE(popups->ExistsInQueue("PopupA"));  // at the front
  EXPECT_FALSE(popups->ExistsInQueue("PopupB"));
}

TEST_F(PopupManagerTest, ABlacklistedPopupWaitsAtTheFrontUntilAnotherPanelOpens) {
  panels->Open("PanelB");
  popups->Register("PopupA", NavigationType::Queue);
  popups->Register("PopupB", NavigationType::Queue);  // blacklisted on PanelB: moved to the front
  EXPECT_EQ(popups->WaitList().PeekStack()->Params->ContentType, "PopupB");
  RunFor(1.0);
  EXPECT_EQ(ActivePopup(), "-");  // PopupB holds the list back
  Take();
  panels->ChangePanel("PanelA");
  Frames(2);  // PanelA opens one physics step later and restarts the routine
  EXPECT_EQ(ActivePanel(), "PanelA");
  EXPECT_EQ(ActivePopup(), "-");
  Frame();  // its first test, in the next frame, passes; it opens at that frame's end
  EXPECT_EQ(ActivePopup(), "PopupB");
}

TEST_F(PopupManagerTest, ForceShowPassesTheTestButNeverOpensOverAnActivePopup) {
  panels->Open("PanelA");
  popups->Register("PopupB");
  Settle();
  panels->ChangePanel("PanelB");  // PopupB stays up, now blacklisted
  Settle();
  EXPECT_EQ(ActivePopup(), "PopupB");
  EXPECT_FALSE(popups->ShouldOpen());
  popups->Register(std::make_shared<Models::PopupParams>("PopupA", NavigationType::Stack, true));
  EXPECT_TRUE(popups->ShouldOpen());
  Settle();
  EXPECT_EQ(ActivePopup(), "PopupB");
  popups->CloseNow();
  Settle();
  EXPECT_EQ(ActivePopup(), "PopupA");
}

TEST_F(PopupManagerTest, HeldBackByTheMasterSwitchTheRoutineTestsAtEveryFrameEnd) {
  popups->ShouldOpenPopup = false;
  popups->Register("PopupA");
  RunFor(1.0);
  EXPECT_EQ(ActivePopup(), "-");
  popups->ShouldOpenPopup = true;
  Frame();  // this frame's test passes
  EXPECT_EQ(ActivePopup(), "-");
  Frame();
  EXPECT_EQ(ActivePopup(), "PopupA");
}

TEST_F(PopupManagerTest, RestoreOpensTheEarlierRecordFirst) {
  EXPECT_FALSE(popups->Restore("PopupA"));
  EXPECT_FALSE(popups->Restore("Nope"));  // undefined counts as never opened
  EXPECT_EQ(Errors(), (Strings{"[PopupManager] : ATTEMPTED TO RESTORE A POPUP NEVER OPENED BEFORE! THIS IS NOT ALLOWED!",
                               "[PopupManager] : ATTEMPTED TO RESTORE A POPUP NEVER OPENED BEFORE! THIS IS NOT ALLOWED!"}));
  auto first = std::make_shared<Models::PopupParams>("PopupA");
  popups->Register(first);
  Settle();
  popups->CloseNow();
  popups->Register("PopupB", NavigationType::Queue);
  EXPECT_TRUE(popups->Restore("PopupA", 7));
  Settle();
  EXPECT_EQ(ActivePopup(), "PopupA");
  EXPECT_EQ(popups->ActiveParams(), first);
}

TEST_F(PopupManagerTest, CloseOfAnotherTypeIsRefusedAndCloseButtonsNeedAnActivePopup) {
  popups->CloseButtonClicked();
  EXPECT_EQ(Errors(), (Strings{"[PopupManager] : ActivePopupView is NULL!"}));
  popups->Register("PopupA");
  Settle();
  capture.Clear();
  popups->Close("PopupB");
  popups->CloseNow("PopupB");
  EXPECT_EQ(ActivePopup(), "PopupA");
  EXPECT_EQ(Warnings(), (Strings{"[PopupManager] : Popup is NOT active: PopupB", "[PopupManager] : Popup is NOT active: PopupB"}));
  capture.Clear();
  popups->CloseNow("PopupA");
  EXPECT_EQ(ActivePopup(), "-");
  // Its Debug lines stay below the logger's Info level.
  EXPECT_EQ(Warnings(), (Strings{"[PopupManager] [Close]: Closing active view Now!"}));
}

TEST_F(PopupManagerTest, TheCloseButtonOnlyWorksWhileThePopupIsFullyOpen) {
  popups->Register("PopupA");
  Frame();
  auto* close = Object("NavigationCanvas/Popups/PopupA/Window/Close");
  auto* icon = Object("NavigationCanvas/Popups/PopupA/Window/CloseIcon");
  EXPECT_FALSE(close->activeSelf());
  EXPECT_FALSE(icon->activeSelf());
  close->GetComponent<engine::Button>()->onClick.Raise();  // no listener while opening
  Settle();
  EXPECT_EQ(ActivePopup(), "PopupA");
  EXPECT_TRUE(close->activeSelf());
  EXPECT_TRUE(icon->activeSelf());
  close->GetComponent<engine::Button>()->onClick.Raise();
  EXPECT_FALSE(close->activeSelf());  // hidden at the start of the close
  close->GetComponent<engine::Button>()->onClick.Raise();  // and deaf
  Settle();
  EXPECT_EQ(ActivePopup(), "-");
  EXPECT_EQ(Only("Popup.Closing", Take()), (Strings{"Popup.Closing PopupA"}));
}

TEST_F(PopupManagerTest, OpenBypassesTheWaitListButNotAShownPopup) {
  EXPECT_NE(popups->Open("PopupA"), nullptr);
  EXPECT_EQ(ActivePopup(), "PopupA");
  EXPECT_EQ(popups->Open("PopupB"), nullptr);
  EXPECT_EQ(ActivePopup(), "PopupA");
  EXPECT_EQ(Errors(), (Strings{"[PopupManager] : Can NOT open PopupB popup because PopupA is ALREADY active!"}));
}

TEST_F(PopupManagerTest, GetPopupViewThrowsForAnUndefinedTypeOnly) {
  // A panel view added to the popup table is defined, but not as a popup.
  popups->AddDefinition("Stray", panels->GetPanelView("PanelA"));
  ExpectViewLookups([&](const char* type) { return popups->GetPopupView(type); },
                    {
                        {"PopupA", nullptr, "PopupA"},
                        {"AsyncPopup", nullptr, "AsyncPopup"},
                        {"Stray", nullptr, nullptr},
                        {"Nope", "Content type Nope is not defined as a popup!", nullptr},
                        {"", "Content type  is not defined as a popup!", nullptr},
                    });
  EXPECT_TRUE(Take().empty());
}

TEST_F(PopupManagerTest, EmptyQueueDropsTheWaitingRequestsButNotTheShownPopup) {
  popups->Register("PopupA");
  Settle();
  popups->Register("PopupB", NavigationType::Queue);
  popups->Register("PopupC", NavigationType::Stack);
  Settle();  // both wait behind PopupA
  EXPECT_FALSE(popups->IsQueueStackEmpty());
  popups->EmptyQueue();
  EXPECT_TRUE(popups->IsQueueStackEmpty());
  EXPECT_FALSE(popups->ExistsInQueue("PopupB"));
  EXPECT_FALSE(popups->ExistsInQueue("PopupC"));
  EXPECT_EQ(ActivePopup(), "PopupA");
  Take();
  popups->CloseNow();
  RunFor(1.0);
  EXPECT_EQ(ActivePopup(), "-");
  EXPECT_EQ(Take(), (Strings{"Popup.Closing PopupA", "Popup.Closed PopupA", "Popup.AllPopupsClosed"}));
  // PopupC may be requested again: its dropped request no longer counts as waiting.
  popups->Register("PopupC");
  Settle();
  EXPECT_EQ(ActivePopup(), "PopupC");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(PopupManagerTest, CurrentOrderIsTheCanvasOrderPlusFiveAndEveryOpenGetsIt) {
  const std::int32_t expected = Object("NavigationCanvas/Popups")->GetComponent<engine::Canvas>()->sortingOrder + 5;
  EXPECT_EQ(popups->CurrentOrder(), expected);
  auto first = std::make_shared<Models::PopupParams>("PopupA");
  EXPECT_EQ(first->SortingOrder, 0);
  popups->Register(first);
  Settle();
  EXPECT_EQ(first->SortingOrder, expected);
  popups->CloseNow();
  first->SortingOrder = 0;
  ASSERT_TRUE(popups->Restore("PopupA"));
  Settle();
  EXPECT_EQ(ActivePopup(), "PopupA");
  EXPECT_EQ(first->SortingOrder, expected);  // a restore sets it again on the earlier record
  popups->CloseNow();
  Models::PopupView* direct = popups->Open("PopupB");
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(std::static_pointer_cast<Models::PopupParams>(popups->ActiveParams())->SortingOrder, expected);
}

TEST_F(PopupManagerTest, CleanCloseCallbackForgetsTheCallerOfTheCurrentOpenOnly) {
  struct Case {
    const char* what;
    bool clean;
    bool animated;
    int callbacks;
  };
  const Case cases[] = {
      {"kept, animated close", false, true, 1},
      {"kept, close at once", false, false, 1},
      {"cleaned, animated close", true, true, 0},
      {"cleaned, close at once", true, false, 0},
  };
  for (const Case& c : cases) {
    auto p = std::make_shared<Models::PopupParams>("PopupA");
    int callbacks = 0;
    p->CloseCallback = [&](bool) { ++callbacks; };
    popups->Register(p);
    Settle();
    ASSERT_EQ(ActivePopup(), "PopupA") << c.what;
    if (c.clean) popups->ActivePopupView()->CleanCloseCallback();
    Take();
    if (c.animated) {
      popups->Close();
    } else {
      popups->CloseNow();
    }
    Settle();
    EXPECT_EQ(callbacks, c.callbacks) << c.what;
    EXPECT_EQ(Only("Popup.Closed", Take()), (Strings{"Popup.Closed PopupA"})) << c.what;  // the event stays
    EXPECT_TRUE(p->CloseCallback) << c.what;  // the caller's record is untouched

    // The next open brings its own callback again.
    popups->Register(p);
    Settle();
    popups->CloseNow();
    Settle();
    EXPECT_EQ(callbacks, c.callbacks + 1) << c.what;
  }
}

TEST_F(PopupManagerTest, AnUndefinedTypeIsConsumedAndTheEntriesBehindItWaitForTheNextEvent) {
  popups->Register("Nope");
  popups->Register("PopupB", NavigationType::Queue);
  EXPECT_EQ(Take(), (Strings{"Popup.IncomingPopupScreen", "Popup.IncomingPopupScreen"}));
  Frame();  // the routine's frame end takes the front entry
  EXPECT_EQ(Errors(), (Strings{"[ContentManagerBase] : Content Definition could NOT be found!"}));
  EXPECT_FALSE(popups->ExistsInQueue("Nope"));
  EXPECT_TRUE(popups->ExistsInQueue("PopupB"));
  RunFor(1.0);
  EXPECT_EQ(ActivePopup(), "-");
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(Backdrop()->activeSelf());

  popups->Register("PopupA", NavigationType::Queue);  // starts the routine again
  Frame();
  EXPECT_EQ(ActivePopup(), "PopupB");
  EXPECT_TRUE(popups->ExistsInQueue("PopupA"));
  EXPECT_EQ(Errors().size(), 1u);
}

// A popup that waits behind a panel's blacklist keeps the dimming up over the panel: the layer is
// not idle until the popup has opened and closed.
// The backdrop catches presses: left up while a popup waits for another panel, it would keep the
// player from ever leaving the panel that holds the popup back.
TEST_F(PopupManagerTest, TheDimmingGoesWhileABlacklistedPopupWaitsButTheLayerIsNotIdle) {
  int heldBack = 0;
  engine::ScopedConnection link = popups->PopupsHeldBack().Connect([&] { ++heldBack; });
  panels->Open("PanelB");
  popups->Register("PopupA");
  Settle();
  EXPECT_TRUE(Backdrop()->activeSelf());
  popups->Register("PopupB");  // blacklisted on PanelB
  popups->Close();
  RunFor(1.0);
  EXPECT_EQ(ActivePopup(), "-");
  EXPECT_TRUE(popups->ExistsInQueue("PopupB"));
  EXPECT_FALSE(Backdrop()->activeSelf());
  EXPECT_TRUE(Only("Popup.AllPopupsClosed", Take()).empty());
  EXPECT_EQ(heldBack, 1);

  panels->ChangePanel("PanelA");  // PopupB may open now
  Settle();
  EXPECT_EQ(ActivePopup(), "PopupB");
  EXPECT_TRUE(Backdrop()->activeSelf());
  popups->CloseNow();
  Settle();
  EXPECT_FALSE(Backdrop()->activeSelf());
  EXPECT_EQ(Only("Popup.AllPopupsClosed", Take()).size(), 1u);
}

// Mended: a popup opening tween still running at a close used to report the closed popup open
// 0.3 s after it began, so the next popup's Opened came early and its own was lost.
TEST_F(PopupManagerTest, AQuickCloseStopsTheOpeningTween) {
  auto a = std::make_shared<Models::PopupParams>("PopupA");
  int openCallbacks = 0;
  a->OpenCallback = [&] { ++openCallbacks; };
  popups->Register(a);
  popups->Register("PopupB", NavigationType::Queue);
  Frame();
  RunFor(0.05);
  EXPECT_EQ(ActivePopup(), "PopupA");
  popups->Close();
  Take();
  Strings seen;
  for (int i = 0; i < 64; ++i) {
    Frame();
    for (auto& e : Take()) seen.push_back(e + " @" + ActivePopup());
  }
  EXPECT_EQ(seen, (Strings{"Popup.Closed PopupA @-", "Popup.Opening PopupB @PopupB", "Popup.Opened PopupB @PopupB"}));
  EXPECT_FALSE(Object("NavigationCanvas/Popups/PopupA")->activeSelf());
  EXPECT_EQ(openCallbacks, 0);
  EXPECT_FALSE(Object("NavigationCanvas/Popups/PopupA/Window/Close")->activeSelf());
  EXPECT_FLOAT_EQ(Object("NavigationCanvas/Popups/PopupA")->transform().localScale().x, 0.3f);
}

// Mended: a panel replaced before its entry animations ended never reported them, and the
// waiting popup was stranded.
TEST_F(PopupManagerTest, APopupWaitingForPanelAnimationsResumesOnTheNextPanel) {
  panels->Open("AnimatedPanel");  // animates for 0.5 s
  popups->Register("PopupA");
  RunFor(0.2);
  EXPECT_EQ(ActivePopup(), "-");
  panels->ChangePanel("PanelA");
  RunFor(0.1);
  EXPECT_EQ(ActivePanel(), "PanelA");
  EXPECT_EQ(ActivePopup(), "PopupA");
}

TEST_F(PopupManagerTest, APopupWaitsForThePanelsAnimations) {
  panels->Open("AnimatedPanel");
  popups->Register("PopupA");
  RunFor(0.45);
  EXPECT_EQ(ActivePopup(), "-");
  RunFor(0.1);  // the animations end at 0.5 s; the routine then skips the test
  EXPECT_EQ(ActivePopup(), "PopupA");
}

// When AllPopupsClosed comes: the layer is idle (nothing shown, nothing waiting) when the opening
// routine looks. Each case runs in its own scene; frames count from the action (0: during it).
struct IdleCase {
  const char* name;
  std::function<void(PopupManagerTest&)> setup;
  std::function<void(PopupManagerTest&)> action;
  std::vector<int> frames;  // of AllPopupsClosed within one second after the action
  bool dimmed = false;       // the backdrop is up after that second
};

void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

class PopupIdleTest : public PopupManagerTest, public ::testing::WithParamInterface<IdleCase> {
 public:
  using NavigationTest::panels;
  using NavigationTest::popups;
  void SettleNow() { Settle(); }
  // Frames at which `event` is recorded over the next `frames` frames, counting the events
  // recorded so far as frame 0.
  std::vector<int> FramesOf(const std::string& event, int frames) {
    std::vector<int> at;
    auto collect = [&](int frame) {
      for (const auto& e : Take())
        if (e == event) at.push_back(frame);
    };
    collect(0);
    for (int i = 1; i <= frames; ++i) {
      Frame();
      collect(i);
    }
    return at;
  }
};

void ShowA(PopupManagerTest& t) {
  auto& p = static_cast<PopupIdleTest&>(t);
  p.popups->Register("PopupA");
  p.SettleNow();
}

const IdleCase kIdleCases[] = {
    // A closed popup's routine starts one physics step later and tests in its first frame: the
    // frame at which a waiting popup would open.
    {"LastPopupClosedAtOnce", ShowA, [](PopupManagerTest& t) { static_cast<PopupIdleTest&>(t).popups->CloseNow(); },
     {3}},
    // The same after the 0.2 s closing animation (the close reports at frame 13).
    {"LastPopupClosedWithItsAnimation", ShowA,
     [](PopupManagerTest& t) { static_cast<PopupIdleTest&>(t).popups->Close(); }, {16}},
    {"APopupWaitsBehindTheMasterSwitch",
     [](PopupManagerTest& t) { static_cast<PopupIdleTest&>(t).popups->ShouldOpenPopup = false; },
     [](PopupManagerTest& t) { static_cast<PopupIdleTest&>(t).popups->Register("PopupA"); }, {}},
    {"TheNextPopupWaitsBehindTheMasterSwitch",
     [](PopupManagerTest& t) {
       ShowA(t);
       auto& p = static_cast<PopupIdleTest&>(t);
       p.popups->ShouldOpenPopup = false;
       p.popups->Register("PopupB", NavigationType::Queue);
     },
     [](PopupManagerTest& t) { static_cast<PopupIdleTest&>(t).popups->CloseNow(); }, {}},
    // Held back with nothing left: the layer is idle at the routine's first test, once.
    {"TheMasterSwitchIsOffAndNothingWaits",
     [](PopupManagerTest& t) {
       ShowA(t);
       static_cast<PopupIdleTest&>(t).popups->ShouldOpenPopup = false;
     },
     [](PopupManagerTest& t) { static_cast<PopupIdleTest&>(t).popups->CloseNow(); }, {3}},
    {"TheMasterSwitchComesBackOnOverAnIdleLayer",
     [](PopupManagerTest& t) {
       ShowA(t);
       auto& p = static_cast<PopupIdleTest&>(t);
       p.popups->ShouldOpenPopup = false;
       p.popups->CloseNow();
       p.SettleNow();
     },
     [](PopupManagerTest& t) { static_cast<PopupIdleTest&>(t).popups->ShouldOpenPopup = true; }, {}},
    {"APopupWaitsForAnotherPanel",
     [](PopupManagerTest& t) {
       auto& p = static_cast<PopupIdleTest&>(t);
       p.panels->Open("PanelB");
       ShowA(t);
       p.popups->Register("PopupB");  // blacklisted on PanelB
     },
     [](PopupManagerTest& t) { static_cast<PopupIdleTest&>(t).popups->CloseNow(); }, {}},
    {"APopupWaitsForThePanelsAnimations",
     [](PopupManagerTest& t) { static_cast<PopupIdleTest&>(t).panels->Open("AnimatedPanel"); },
     [](PopupManagerTest& t) { static_cast<PopupIdleTest&>(t).popups->Register("PopupA"); }, {}, true},
    // An entry of an undefined type is consumed at the routine's frame end; with nothing else
    // waiting that leaves the layer idle.
    {"AnUndefinedTypeWasTheLastEntry", nullptr,
     [](PopupManagerTest& t) { static_cast<PopupIdleTest&>(t).popups->Register("Nope"); }, {1}},
    {"AnUndefinedTypeWaitedBehindTheLastPopup",
     [](PopupManagerTest& t) {
       ShowA(t);
       auto& p = static_cast<PopupIdleTest&>(t);
       p.popups->Register("Nope", NavigationType::Queue);
       p.SettleNow();
     },
     [](PopupManagerTest& t) { static_cast<PopupIdleTest&>(t).popups->CloseNow(); }, {3}},
    {"AnUndefinedTypeGoesAheadOfAWaitingPopup", nullptr,
     [](PopupManagerTest& t) {
       auto& p = static_cast<PopupIdleTest&>(t);
       p.popups->Register("Nope");
       p.popups->Register("PopupB", NavigationType::Queue);
     },
     {}},
};

TEST_P(PopupIdleTest, AllPopupsClosedComesOnlyWithNothingShownAndNothingWaiting) {
  const IdleCase& c = GetParam();
  if (c.setup) c.setup(*this);
  Take();
  c.action(*this);
  EXPECT_EQ(FramesOf("Popup.AllPopupsClosed", 64), c.frames);
  // Idle or held back, with nothing shown the dimming is gone: it would block the panel.
  EXPECT_EQ(Backdrop()->activeSelf(), c.dimmed);
}

INSTANTIATE_TEST_SUITE_P(Cases, PopupIdleTest, ::testing::ValuesIn(kIdleCases),
                         [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace KelvoNavigation::testing
