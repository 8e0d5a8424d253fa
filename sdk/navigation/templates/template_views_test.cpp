/*
 * Runs the template overlays, popups and buttons inside a test world and checks what a player and
 * the analytics would see. The fixture loads the test scene, starts the common UI controller and
 * then records each raised report as text. Tests raise controller events or press buttons
 * directly, step the world so the navigation can act on them, and then look at the active view and
 * the recorded reports. The backend client stays uninitialised until a test calls
 * InitializeBackend, so both sides of that moment can be checked.
 */
#include "sdk/navigation/templates/template_views.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/builtin/engine_components.h"
#include "engine/content/content_service.h"
#include "engine/core/game_object.h"
#include "engine/platform/device.h"
#include "engine/ui/screen.h"
#include "sdk/gm/gm_test_support.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/gm/kel_gm_controller.h"
#include "sdk/gm/remote_settings.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/navigation_components.h"
#include "sdk/navigation/overlay_manager.h"
#include "sdk/navigation/popup_manager.h"
#include "sdk/navigation/templates/common_ui_controller.h"
#include "sdk/support/analytics/kel_analytics_controller.h"
#include "sdk/support/net/internet_connection_controller.h"

namespace Game::KelvoTemplates {
namespace {

using UI::Common::Scripts::Controllers::CommonUiController;
using UI::Common::Scripts::Models::IDFAAuthorizationOverlayParams;
using UI::Common::Scripts::Views::ConsentOverlay;
using UI::Common::Scripts::Views::IDFAAuthorizationOverlay;
using UI::Common::Scripts::Views::UpdateRequiredPopup;
using KelvoGM::Models::IDFAAuthorizationStatus;

// A power of two, so adding frames up in Run has no rounding error: Run(0.5) makes exactly 32
// steps, while Run(0.3) rounds 19.2 up to 20.
constexpr double kFrame = 1.0 / 64;
// The server's answer to the first request. The two settings fields are JSON texts inside the
// JSON, and abTestId 3 and abTestGroup 2 come back later in the overlay's report.
constexpr const char* kGood =
    R"({"ServerReturnCode":0,"playerId":42,"abTestId":3,"abTestGroup":2,"gameSettings":"{}","settings":"{}",)"
    R"("serverTime":1798000000000})";

struct Report {
  std::string name;
  std::string parameters;
};

class TemplateViewsTest : public KelvoGM::testing::GmTest {
 protected:
  // The order matters: content folder first, then the component types, then the scene that uses
  // them. The report listener is connected before the first frames run, so a report raised during
  // them is recorded too.
  TemplateViewsTest() {
    world().GetService<engine::Screen>().SetSize(540, 1170);
    auto& content = world().GetService<engine::ContentService>();
    content.Configure({std::string(VARNHOLD_SOURCE_DIR) + "/content"});
    engine::RegisterEngineComponents(content.registry());
    KelvoNavigation::RegisterNavigationComponents(content.registry());
    RegisterTemplateComponents(content.registry());
    bool loaded = content.LoadSceneImmediate("Scenes/TemplatesTest");
    std::string errors;
    // Gathers the logged errors so that a failed load says why. The check is an EXPECT because
    // gtest's ASSERT macros return from the function, which a constructor does not allow.
    for (const auto& e : log_.On(engine::LogChannel::Error)) errors += e + "\n";
    EXPECT_TRUE(loaded) << errors;
    CommonUiController::Initialize();
    reportLink = KelvoAnalytics::KelAnalyticsController::ReportSent().Connect(
        [this](const std::string& name, std::optional<float>, const KelvoUtils::JsonDict* p) {
          std::string text;
          if (p)
            for (const auto& [k, v] : *p)
              text += k.str() + "=" + (v.IsString() ? std::string(v.AsString()) : std::to_string(v.AsInt())) + ";";
          reports.push_back({name, text});
        });
    Run(0.1);
  }
  void Run(double seconds) {
    for (double t = 0; t < seconds; t += kFrame) world().Step(kFrame);
  }
  // Takes the client through its start: the first run lets the request go out, the answer is given
  // to call 0, and the second run lets the client take it in. The ASSERT lines end only this
  // helper, not the test that called it.
  void InitializeBackend() {
    KelvoGM::KelGm::Create(KelvoGM::KelGmGameSettings(std::string(), false, false, false));
    KelvoGM::KelGm::RemoteSettings();
    KelvoUtils::InternetConnectionController::Initialize();
    KelvoGM::KelGm::SetKelGmTrackerUrl("https://gm.test/tracker");
    KelvoGM::KelGm::Initialize(std::make_shared<KelvoGM::KelGmConfig>(7, "key"));
    Run(0.3);
    ASSERT_FALSE(http().calls().empty());
    http().Answer(0, 200, kGood);
    Run(0.3);
    ASSERT_TRUE(KelvoGM::KelGm::IsInitialized());
  }
  KelvoNavigation::OverlayManager& overlays() { return *KelvoNavigation::Nav::Overlay(); }
  // Gives "-" when no overlay is open, so tests can compare plain strings without a null check.
  std::string Active() {
    auto* v = overlays().ActiveView();
    return v ? v->ContentType : "-";
  }
  // Goes by the scene path to reach the concrete view, whose buttons, texts and images the tests
  // touch directly.
  IDFAAuthorizationOverlay* Tracking() {
    return world().Find("NavigationCanvas")->transform().Find("Overlays/IDFAAuthorizationOverlay")->gameObject().GetComponent<IDFAAuthorizationOverlay>();
  }

  std::vector<Report> reports;
  // Declared after reports, so it is destroyed first and the listener is gone before the vector it
  // writes to.
  engine::ScopedConnection reportLink;
};

// Two requests arrive while OverlayA is open. They must share one wait, and the flags of the
// second (false, true) must win over the first (true, true), which is why OpenedAtStart is false
// and IsInitial true once the overlay opens.
TEST_F(TemplateViewsTest, AnAuthorizationRequestWaitsForTheOpenOverlayAndUsesTheLatestFlags) {
  overlays().Open("OverlayA");
  Run(0.5);
  KelvoGM::KelGmIDFAController::IDFACustomUiAuthorizationInitiated().Raise(true, true);
  KelvoGM::KelGmIDFAController::IDFACustomUiAuthorizationInitiated().Raise(false, true);
  Run(0.5);
  EXPECT_EQ(Active(), "OverlayA");
  overlays().Close();
  Run(0.5);
  ASSERT_EQ(Active(), "IDFAAuthorizationOverlay");
  auto params = std::dynamic_pointer_cast<IDFAAuthorizationOverlayParams>(overlays().ActiveParams());
  ASSERT_TRUE(params);
  EXPECT_FALSE(params->OpenedAtStart);
  EXPECT_TRUE(params->IsInitial);
  EXPECT_FALSE(log_.Contains("refused")) << "one wait, one opening";
}

TEST_F(TemplateViewsTest, AllowWaitsForTheSystemAndTheFirstOpeningReportsCountOne) {
  KelvoGM::KelGmIDFAController::IDFACustomUiAuthorizationInitiated().Raise(true, false);
  Run(0.5);
  ASSERT_EQ(Active(), "IDFAAuthorizationOverlay");
  IDFAAuthorizationOverlay* view = Tracking();
  EXPECT_EQ(view->_headerText->text, IDFAAuthorizationOverlay::DefaultHeader);
  // The opening itself is counted and stored, before any button is pressed.
  EXPECT_EQ(store().GetInt("attOverlayTotalShowCountKey"), 1);
  // Pressing Allow hands the decision to the system. Until its answer arrives the overlay stays,
  // with both buttons disabled so that no second choice can be made.
  view->_allowButton->onClick.Raise();
  Run(0.5);
  EXPECT_EQ(Active(), "IDFAAuthorizationOverlay") << "Allow leaves it open";
  EXPECT_FALSE(view->_allowButton->enabled());
  EXPECT_FALSE(view->_laterButton->enabled());
  EXPECT_FLOAT_EQ(view->_glowImage->color.a, 1.0f);
  EXPECT_TRUE(reports.empty()) << "the report waits for the backend client";
  // The system's answer closes the overlay whatever it is. Denied is used here, yet the report
  // below still says Result=Allow, because it names the button pressed and not the system's
  // decision.
  KelvoGM::KelGmIDFAController::AuthorizationStatusChanged().Raise(IDFAAuthorizationStatus::Denied);
  Run(0.5);
  EXPECT_EQ(Active(), "-");

  // The held report goes out only now, since it needs the test id and group from the server's
  // answer. AtStart=True and IsInitial=False are the two flags raised at the top of the test.
  InitializeBackend();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].name, "ATTCustomOverlay");
  EXPECT_EQ(reports[0].parameters, "AbTestId=3;AbTestGroup=2;Result=Allow;AtStart=True;IsInitial=False;Count=1;");
  EXPECT_TRUE(log_.Contains("ATTCustomOverlay event Reported!\nAbTestId: 3\nAbTestGroup: 2\nResult: Allow"));
}

// With the client ready from the start, each click reports at once. If every opening added another
// button handler, the second click would report twice and the size would be 3 instead of 2.
TEST_F(TemplateViewsTest, ASecondOpeningClicksOnceNotOncePerOpening) {
  InitializeBackend();
  for (int opening = 1; opening <= 2; ++opening) {
    KelvoGM::KelGmIDFAController::IDFACustomUiAuthorizationInitiated().Raise(false, false);
    Run(0.5);
    ASSERT_EQ(Active(), "IDFAAuthorizationOverlay");
    EXPECT_TRUE(Tracking()->_laterButton->enabled());
    Tracking()->_laterButton->onClick.Raise();
    Run(0.5);
    EXPECT_EQ(Active(), "-");
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(opening));
    EXPECT_NE(reports.back().parameters.find("Result=Later;"), std::string::npos);
    // The closing semicolon is part of the search, so "Count=1;" cannot match a count such as 10.
    EXPECT_NE(reports.back().parameters.find("Count=" + std::to_string(opening) + ";"), std::string::npos);
  }
  // A status change after the overlay closed does nothing more.
  KelvoGM::KelGmIDFAController::AuthorizationStatusChanged().Raise(IDFAAuthorizationStatus::Authorized);
  EXPECT_EQ(reports.size(), 2u);
}

// Losing the connection leaves the overlay open and only its return closes it. The second half
// opens another overlay and raises the same event: a subscription left over from the first overlay
// could close the wrong one.
TEST_F(TemplateViewsTest, TheNoInternetOverlayClosesWhenTheConnectionReturns) {
  overlays().Open("NoInternetOverlay");
  Run(0.5);
  KelvoUtils::InternetConnectionController::StatusChanged().Raise(false);
  Run(0.5);
  EXPECT_EQ(Active(), "NoInternetOverlay");
  KelvoUtils::InternetConnectionController::StatusChanged().Raise(true);
  Run(0.5);
  EXPECT_EQ(Active(), "-");
  overlays().Open("AdsNotReadyOverlay");
  Run(0.5);
  KelvoUtils::InternetConnectionController::StatusChanged().Raise(true);
  Run(0.5);
  EXPECT_EQ(Active(), "AdsNotReadyOverlay") << "a closed no-internet overlay no longer listens";
}

// Follows the press through its states: down shrinks the button to 0.9, leaving drops the press,
// and coming back does not restore it, so the following release counts for nothing.
TEST_F(TemplateViewsTest, AKelButtonClicksOnlyWhenReleasedOverItself) {
  KelButton* button = world().CreateObject("Button")->AddComponent<KelButton>();
  int clicks = 0;
  auto link = button->onClick.Connect([&] { ++clicks; });
  engine::PointerEventData e;
  button->OnPointerEnter(e);
  button->OnPointerDown(e);
  Run(0.3);
  EXPECT_NEAR(button->transform().localScale().x, 0.9f, 1e-4f);
  button->OnPointerExit(e);
  button->OnPointerEnter(e);
  button->OnPointerUp(e);
  button->OnPointerClick(e);
  EXPECT_EQ(clicks, 0) << "leaving cleared the press";
  Run(0.3);
  EXPECT_NEAR(button->transform().localScale().x, 1.0f, 1e-4f);
  // No new enter is needed, as the pointer came back over the button above and has not left since.
  // The click comes from the release: OnPointerClick is not called here, yet the count goes to 1.
  button->OnPointerDown(e);
  button->OnPointerUp(e);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(button->isPressed);
  button->SetInteractable(false);
  button->OnPointerDown(e);
  button->OnPointerUp(e);
  EXPECT_EQ(clicks, 1);
}

TEST_F(TemplateViewsTest, UpdateRequiredShowsThePopup) {
  KelvoGM::KelGmControllerBase::UpdateRequired().Raise();
  Run(0.5);
  auto* popup = KelvoNavigation::Nav::Popup()->ActiveView();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->ContentType, "UpdateRequiredPopup");
}

// The page ends in the id from the game settings, so 1234567890 gives id1234567890.
TEST_F(TemplateViewsTest, TheUpdateRequiredPopupsButtonOpensTheStorePage) {
  struct Case {
    const char* what;
    std::string appStoreId;
    std::string page;
  };
  const Case cases[] = {
      {"the game's id", "1234567890", "https://apps.apple.com/app/id1234567890"},
      {"no id from the settings", "", "https://apps.apple.com/app/id"},
  };
  std::vector<std::string> opened;
  // Takes the place of the device's own opener, so pressing the button only records the address.
  world().GetService<engine::DeviceFacts>().SetUrlOpenerOverride([&](std::string_view url) {
    opened.emplace_back(url);
    return true;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KelvoGM::KelGm::Create(KelvoGM::KelGmGameSettings(c.appStoreId, false, false, false));
    opened.clear();
    KelvoGM::KelGmControllerBase::UpdateRequired().Raise();
    Run(0.5);
    // The cast gives null both when no popup is active and when another type is, so one check
    // covers the two.
    auto* popup = dynamic_cast<UpdateRequiredPopup*>(KelvoNavigation::Nav::Popup()->ActiveView());
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(opened.empty());  // nothing opens before the press
    ASSERT_TRUE(popup->_okButton);
    popup->_okButton->onClick.Raise();
    EXPECT_EQ(opened, (std::vector<std::string>{c.page}));
    // The popup stays: the game cannot go on until it is updated.
    Run(0.5);
    EXPECT_EQ(KelvoNavigation::Nav::Popup()->ActiveView(), popup);
    // Pressing the button does not close the popup, so the test has to. Otherwise the next case
    // would start with this one still active.
    KelvoNavigation::Nav::Popup()->CloseNow();
    Run(0.5);
  }
}

TEST_F(TemplateViewsTest, AConsentClickOpensTheLinkUnderThePointerOnly) {
  overlays().Open("ConsentOverlay");
  Run(0.5);
  auto* consent = world().Find("NavigationCanvas")->transform().Find("Overlays/ConsentOverlay")->gameObject().GetComponent<ConsentOverlay>();
  std::vector<std::string> opened;
  consent->OpenUrl = [&](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  // The link lookup is the renderer's (the render test finds real links); here it is a stand-in.
  engine::PointerEventData miss;
  miss.position = {300, 5};
  // This first click still uses the view's own link lookup, at a point where no link is expected.
  consent->OnPointerClick(miss);
  EXPECT_TRUE(opened.empty());
  consent->FindLink = [](const engine::Text& t, engine::Vector2 p) -> std::optional<std::string> {
    // Answers only for points with x up to 100 and only if the text holds link markup. The click
    // at x = 50 therefore opens the page, the one at x = 300 does not, and a consent text without
    // links would fail the test.
    if (p.x > 100 || t.text.find("<link=") == std::string::npos) return std::nullopt;
    return "https://varnhold.invalid/privacy";
  };
  engine::PointerEventData hit;
  hit.position = {50, 50};
  consent->OnPointerClick(hit);
  consent->OnPointerClick(miss);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://varnhold.invalid/privacy"}));
}

}  // namespace
}  // namespace Game::KelvoTemplates
