#include "sdk/navigation/async_popup_view.h"

#include <gtest/gtest.h>

#include "sdk/navigation/navigation_test_support.h"

namespace KelvoNavigation::testing {
namespace {

using Strings = std::vector<std::string>;

class AsyncPopupViewTest : public NavigationTest {
 protected:
  AsyncPopupViewTest() {
    view = dynamic_cast<TestAsyncPopupView*>(popups->GetPopupView("AsyncPopup"));
    EXPECT_NE(view, nullptr);
    world.onLateUpdate.Add([this] { everVisible = everVisible || view->gameObject().activeSelf(); });
  }
  // A request with a time limit (-1: none) and, optionally, the loading overlay.
  void Request(int waitSeconds, bool loading = true) {
    popups->Register(std::make_shared<Models::AsyncPopupParams>("AsyncPopup", waitSeconds, loading));
  }
  bool Logged(const std::string& line) const {
    for (const auto& l : capture.lines())
      if (l.text == line) return true;
    return false;
  }

  TestAsyncPopupView* view = nullptr;
  bool everVisible = false;
};

constexpr const char* kTimedOut = "[AsyncPopupView] : Waiting timer has finished. Closing popup!";

TEST_F(AsyncPopupViewTest, ContentLaterThanTheLimitClosesJustAfterItAndNeverShows) {
  view->_contentSeconds = 5;
  Request(2);
  Frame();  // opened at this frame's end: the loading overlay covers the wait
  EXPECT_EQ(ActivePopup(), "AsyncPopup");
  EXPECT_EQ(ActiveOverlay(), "LoadingOverlay");
  RunFor(2.0);
  EXPECT_FALSE(Logged(kTimedOut));
  RunFor(0.15);  // the limit is checked every 0.1 s
  EXPECT_TRUE(Logged(kTimedOut));
  EXPECT_EQ(ActiveOverlay(), "-");
  RunFor(0.25);  // the closing animation
  EXPECT_EQ(ActivePopup(), "-");
  RunFor(5);
  EXPECT_FALSE(everVisible);
  for (const auto& e : Take()) EXPECT_NE(e, "Popup.Opened AsyncPopup");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(AsyncPopupViewTest, WithoutALimitItWaitsForItsContent) {
  view->_contentSeconds = 20;
  Request(-1);
  RunFor(19.5);
  EXPECT_FALSE(Logged(kTimedOut));
  EXPECT_FALSE(everVisible);
  EXPECT_EQ(ActiveOverlay(), "LoadingOverlay");
  RunFor(1.0);
  EXPECT_TRUE(everVisible);
  EXPECT_EQ(ActiveOverlay(), "-");
}

TEST_F(AsyncPopupViewTest, ShownAfterTheLoadingOverlayHasClosed) {
  Request(-1);
  RunFor(1.0);
  EXPECT_EQ(Take(), (Strings{"Popup.IncomingPopupScreen", "Popup.Opening AsyncPopup", "Overlay.Opening LoadingOverlay",
                             "Overlay.Opened LoadingOverlay", "Overlay.Closing LoadingOverlay",
                             "Overlay.Closed LoadingOverlay", "Popup.Opened AsyncPopup"}));
  EXPECT_TRUE(view->popupOpened());
}

TEST_F(AsyncPopupViewTest, WithNoOverlayToWaitForItShowsInTheStepItsContentEnds) {
  Request(-1, false);
  Frame();
  EXPECT_EQ(ActiveOverlay(), "-");
  bool wasReady = false;
  for (int i = 0; i < 64 && !view->gameObject().activeSelf(); ++i) {
    wasReady = view->contentInitialized();
    Frame();
  }
  EXPECT_TRUE(view->gameObject().activeSelf());
  EXPECT_FALSE(wasReady);  // ready and shown in the same frame
}

TEST_F(AsyncPopupViewTest, APlainRecordLosesTheCallersCallbacks) {
  auto plain = std::make_shared<Models::PopupParams>("AsyncPopup");
  int callbacks = 0;
  plain->OpenCallback = [&] { ++callbacks; };
  plain->CloseCallback = [&](bool) { ++callbacks; };
  popups->Register(plain);
  RunFor(1.0);
  EXPECT_TRUE(view->popupOpened());
  EXPECT_EQ(view->PopupParams()->WaitTimeInSeconds, -1);
  popups->Close();
  RunFor(0.5);
  EXPECT_EQ(ActivePopup(), "-");
  EXPECT_EQ(callbacks, 0);
}

TEST_F(AsyncPopupViewTest, RefusedConditionsCloseItAndTheNextPopupFollows) {
  view->_conditionsMet = false;
  Request(-1);
  popups->Register("PopupA", NavigationType::Queue);
  Frame();
  EXPECT_EQ(ActiveOverlay(), "-");  // refused before any loading overlay
  RunFor(0.5);
  EXPECT_EQ(ActivePopup(), "PopupA");
  EXPECT_FALSE(everVisible);
}

TEST_F(AsyncPopupViewTest, CloseButtonIsIgnoredUntilThePopupHasOpened) {
  Request(-1, false);
  RunFor(0.6);  // content ready, still scaling up
  view->CloseButtonClicked();
  EXPECT_EQ(ActivePopup(), "AsyncPopup");
  RunFor(0.5);
  view->CloseButtonClicked();
  RunFor(0.3);
  EXPECT_EQ(ActivePopup(), "-");
}

// Mended: the popup closed "the overlay layer" and waited for the loading overlay's close, so an
// overlay that had replaced the loading overlay was closed instead and the popup never showed.
TEST_F(AsyncPopupViewTest, ItOnlyEverTouchesItsOwnLoadingOverlay) {
  struct Case {
    const char* what;
    bool overlayFirst;  // OverlayA up before the request, or replacing the loading overlay
  };
  for (Case c : {Case{"OverlayA already up", true}, Case{"loading overlay replaced", false}}) {
    if (c.overlayFirst) overlays->Open("OverlayA");
    Request(-1);
    Frame();
    if (!c.overlayFirst) {
      EXPECT_EQ(ActiveOverlay(), "LoadingOverlay") << c.what;
      overlays->Close();
      overlays->Open("OverlayA");
    }
    RunFor(1.0);
    EXPECT_EQ(ActiveOverlay(), "OverlayA") << c.what;
    EXPECT_TRUE(view->popupOpened()) << c.what;
    EXPECT_TRUE(Errors().empty()) << c.what;
    popups->CloseNow();
    overlays->Close();
    RunFor(0.5);
  }
}

// Mended: closing at once while preparing left both routines and the loading overlay behind; the
// content then showed the closed popup, and the next open was refused on the timer's key.
TEST_F(AsyncPopupViewTest, ClosingAtOnceWhilePreparingCleansUp) {
  view->_contentSeconds = 1;
  Request(5);
  Frame();
  popups->CloseNow();
  EXPECT_EQ(ActivePopup(), "-");
  EXPECT_EQ(ActiveOverlay(), "-");
  RunFor(1.5);
  EXPECT_FALSE(everVisible);  // the stopped content does not show it

  Request(5);
  RunFor(1.5);
  EXPECT_TRUE(view->popupOpened());
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
}  // namespace KelvoNavigation::testing
