#pragma once
// The navigation test scene ("Scenes/NavigationTest") with its test views, a manual clock and a
// recorder of every manager event, for the framework's tests.

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/builtin/engine_components.h"
#include "engine/content/content_service.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/datetime/utc_clock.h"
#include "engine/tween/tween.h"
#include "engine/ui/screen.h"
#include "sdk/navigation/async_popup_view.h"
#include "sdk/navigation/blacken_manager.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/navigation_components.h"
#include "sdk/navigation/overlay_manager.h"
#include "sdk/navigation/panel_manager.h"
#include "sdk/navigation/popup_manager.h"
#include "sdk/support/log/kel_log.h"

namespace KelvoNavigation::testing {

// A panel that reports itself open as soon as it is shown.
class TestPanelView : public Models::PanelView {
 protected:
  void Open(std::shared_ptr<Models::PanelParams> p) override {
    PanelView::Open(std::move(p));
    OnOpened();
  }
};

// A panel whose entry animations run for _animationSeconds of game time after it opens.
class TestAnimatedPanelView : public Models::PanelView, public IPanelAnimationsHandler {
 public:
  float _animationSeconds = 0.5f;
  engine::EventSink<bool> AllAnimationsFinished() override { return _allAnimationsFinished.Sink(); }
  bool IsAnimationsFinished() override { return _finished; }

 protected:
  void Open(std::shared_ptr<Models::PanelParams> p) override {
    PanelView::Open(std::move(p));
    _finished = false;
    _animation = world().GetService<engine::TweenManager>().DelayedCall(_animationSeconds, [this] {
      _finished = true;
      _allAnimationsFinished.Raise(true);
    });
    _animation.SetLink(engine::Handle<engine::Object>(this));
    OnOpened();
  }

 public:
  // A panel closed while animating drops its animations without reporting them.
  void Close() override {
    _animation.Kill(false);
    PanelView::Close();
  }

 private:
  engine::Event<bool> _allAnimationsFinished;
  engine::Tween _animation;
  bool _finished = true;
};

class TestPopupView : public Models::PopupView {};

// Prepares its content for _contentSeconds of real time; refuses to open when _conditionsMet is off.
class TestAsyncPopupView : public Models::AsyncPopupView {
 public:
  float _contentSeconds = 0.5f;
  bool _conditionsMet = true;
  bool popupOpened() const { return _popupOpened; }
  bool contentInitialized() const { return _contentInitialized; }

 protected:
  bool CheckRequiredConditions(const Models::AsyncPopupParams*) override { return _conditionsMet; }
  engine::Routine InitializeContent() override {
    co_yield engine::WaitForSecondsRealtime{_contentSeconds};
  }
};

inline void RegisterTestViews(engine::ComponentRegistry& r) {
  r.Register<TestPanelView>("TestPanelView");
  r.Register<TestAnimatedPanelView>("TestAnimatedPanelView")
      .Field("_animationSeconds", &TestAnimatedPanelView::_animationSeconds, 0.5f);
  r.Register<TestPopupView>("TestPopupView");
  r.Register<TestAsyncPopupView>("TestAsyncPopupView")
      .Field("_contentSeconds", &TestAsyncPopupView::_contentSeconds, 0.5f)
      .Field("_conditionsMet", &TestAsyncPopupView::_conditionsMet, true);
}

// What a view lookup gives for one content type: the message it throws, else the object of the
// view it returns (null: no view).
struct ViewLookupCase {
  const char* type;
  const char* thrown;
  const char* viewOf;
};

// Checks `lookup` (content type -> view pointer, or a throw of std::invalid_argument) case by case.
template <class Lookup>
void ExpectViewLookups(Lookup lookup, std::initializer_list<ViewLookupCase> cases) {
  for (const ViewLookupCase& c : cases) {
    SCOPED_TRACE(c.type);
    if (c.thrown) {
      try {
        lookup(c.type);
        ADD_FAILURE() << "expected std::invalid_argument";
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), c.thrown);
      }
      continue;
    }
    auto* view = lookup(c.type);
    if (c.viewOf) {
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(view->gameObject().name(), c.viewOf);
    } else {
      EXPECT_EQ(view, nullptr);
    }
  }
}

class NavigationTest : public ::testing::Test {
 protected:
  // Frames are half a fixed step; both are exact in binary, so waits land on known frames.
  static constexpr double kFrame = 1.0 / 64;
  static constexpr double kFixedStep = 1.0 / 32;

  NavigationTest() : world(Def()) {
    KelvoLog::KelLog::IsDebugModeOn = true;
    world.GetService<engine::Screen>().SetSize(540, 1170);
    world.GetService<engine::UtcClock>().Set(*engine::DateTime::Create(2026, 3, 1, 12, 0, 0, 0, engine::DateTimeKind::Utc));
    auto& content = world.GetService<engine::ContentService>();
    content.Configure({std::string(VARNHOLD_SOURCE_DIR) + "/content"});
    engine::RegisterEngineComponents(content.registry());
    RegisterNavigationComponents(content.registry());
    RegisterTestViews(content.registry());
    bool loaded = content.LoadSceneImmediate("Scenes/NavigationTest");
    EXPECT_TRUE(loaded) << "the navigation test scene must load";
    panels = Nav::Panel();
    popups = Nav::Popup();
    overlays = Nav::Overlay();
    EXPECT_TRUE(panels && popups && overlays);
    Frame();  // starts run before the first frame: the managers read their tables
    Record();
    capture.Clear();
  }
  ~NavigationTest() override { KelvoLog::KelLog::IsDebugModeOn = false; }

  static engine::WorldDef Def() {
    engine::WorldDef def;
    def.fixedDeltaTime = kFixedStep;
    return def;
  }

  void Frame() { world.Step(kFrame); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }
  // Runs frames until at least `seconds` have passed.
  void RunFor(double seconds) { Frames(static_cast<int>(seconds / kFrame + 0.5)); }

  // Every manager event from now on, as "Layer.Event type".
  void Record() {
    Watch("Panel", *panels);
    Watch("Popup", *popups);
    Watch("Overlay", *overlays);
    popups->AllPopupsClosed().Add([this] { events.push_back("Popup.AllPopupsClosed"); });
    popups->IncomingPopupScreen().Add([this] { events.push_back("Popup.IncomingPopupScreen"); });
  }
  void Watch(const std::string& layer, ContentManagerBase& m) {
    m.Opening().Add([this, layer](const std::string& t) { events.push_back(layer + ".Opening " + t); });
    m.Opened().Add([this, layer](const std::string& t) { events.push_back(layer + ".Opened " + t); });
    m.Closing().Add([this, layer](const std::string& t) { events.push_back(layer + ".Closing " + t); });
    m.Closed().Add([this, layer](const std::string& t) { events.push_back(layer + ".Closed " + t); });
  }
  // The events recorded since the last call.
  std::vector<std::string> Take() { return std::exchange(events, {}); }

  std::string ActivePopup() const { return popups->ActiveView() ? popups->ActiveParams()->ContentType : "-"; }
  std::string ActivePanel() const { return panels->ActiveView() ? panels->ActiveParams()->ContentType : "-"; }
  std::string ActiveOverlay() const { return overlays->ActiveView() ? overlays->ActiveParams()->ContentType : "-"; }
  engine::GameObject* Object(const std::string& path) const {
    std::size_t slash = path.find('/');
    engine::GameObject* o = world.Find(path.substr(0, slash));
    if (!o) return nullptr;
    std::size_t start = slash == std::string::npos ? path.size() : slash + 1;
    while (start < path.size()) {
      std::size_t end = path.find('/', start);
      std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
      engine::GameObject* next = nullptr;
      for (engine::GameObject* c : o->transform().children())
        if (c->name() == name && !next) next = c;
      if (!next) return nullptr;
      o = next;
      start = end == std::string::npos ? path.size() : end + 1;
    }
    return o;
  }
  std::vector<std::string> Errors() const { return capture.On(engine::LogChannel::Error); }
  std::vector<std::string> Warnings() const { return capture.On(engine::LogChannel::Warning); }

  std::vector<std::string> events;  // before the world: handlers may still write while it goes
  engine::LogCapture capture;
  engine::World world;
  PanelManager* panels = nullptr;
  PopupManager* popups = nullptr;
  OverlayManager* overlays = nullptr;
};

}  // namespace KelvoNavigation::testing
