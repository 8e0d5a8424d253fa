/*
 * Drives the manager and a view by hand, with no layer manager in between, and compares the exact
 * sequence of events and log lines. The fixture defines one view under Shop, steps the world once
 * so that Start runs, then records each manager event as name and content type in one list, to
 * which the callbacks of some tests add their own lines. Tests clear that list when only later
 * events matter.
 */
#include "sdk/navigation/content_manager_base.h"

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "sdk/navigation/navigation_test_support.h"

namespace KelvoNavigation {
namespace {

using engine::LogChannel;

// The base alone: Initialize exposed, views report open and closed when told to.
class BareManager : public ContentManagerBase {
 public:
  using ContentManagerBase::ContentClosed;
  using ContentManagerBase::ContentOpened;
  using ContentManagerBase::Initialize;
};
class BareView : public Models::ContentBase {
 public:
  using ContentBase::IsSuccess;
};

class ContentManagerBaseTest : public ::testing::Test {
 protected:
  ContentManagerBaseTest() {
    // A static switch that outlives the fixture, so the destructor turns it off again.
    KelvoLog::KelLog::IsDebugModeOn = true;
    manager = world.CreateObject("Manager")->AddComponent<BareManager>();
    engine::GameObject* o = world.CreateObject("View");
    view = o->AddComponent<BareView>();
    // Starts inactive, so the later activeSelf check shows that Open activated the object.
    o->SetActive(false);
    manager->AddDefinition("Shop", view);
    // Shop must be defined before this step: Start fills the class table that GetDefinition reads,
    // and later additions do not enter it.
    world.Step(0.01);
    auto note = [this](const char* name) {
      return [this, name](const std::string& t) { events.push_back(std::string(name) + " " + t); };
    };
    manager->Opening().Add(note("Opening"));
    manager->Opened().Add(note("Opened"));
    manager->Closing().Add(note("Closing"));
    manager->Closed().Add(note("Closed"));
    manager->ActiveViewChanged().Add(note("ActiveViewChanged"));
  }
  ~ContentManagerBaseTest() override { KelvoLog::KelLog::IsDebugModeOn = false; }

  std::vector<std::string> events;
  // Declared before the world, so it is destroyed after it and still exists while the world's
  // objects go.
  engine::LogCapture capture;
  engine::World world;
  BareManager* manager;
  BareView* view;
};

TEST_F(ContentManagerBaseTest, HandshakeOrderAndCallbacksSeeTheManagerEmpty) {
  auto params = std::make_shared<Models::ContentParams>("Shop");
  params->OpenCallback = [&] { events.push_back("open callback"); };
  params->CloseCallback = [&](bool ok) {
    events.push_back(std::string("close callback ") + (ok ? "true" : "false") +
                     (manager->ActiveView() ? " (manager busy)" : " (manager empty)"));
  };
  ASSERT_EQ(manager->Initialize(params), view);
  EXPECT_EQ(manager->ActiveParams(), params);
  EXPECT_TRUE(manager->CompareActiveContentType("Shop"));
  view->Open(params);
  EXPECT_TRUE(view->gameObject().activeSelf());
  view->OnOpened();
  // The default is false; true here shows that the view's result reaches the close callback.
  view->IsSuccess = true;
  manager->Close();
  view->Close();
  view->OnClosed();
  // The last entry depends on ContentClosed clearing the active view before the callback runs:
  // OnClosed raises Closed first, then calls back.
  EXPECT_EQ(events, (std::vector<std::string>{"Opening Shop", "ActiveViewChanged Shop", "Opened Shop", "open callback",
                                              "Closing Shop", "Closed Shop", "close callback true (manager empty)"}));
  EXPECT_FALSE(view->gameObject().activeSelf());
  EXPECT_EQ(capture.On(LogChannel::Message), (std::vector<std::string>{"[ContentManagerBase] : Content Opened: Shop"}));
}

TEST_F(ContentManagerBaseTest, RefusedOpensRaiseNothingAndChangeNothing) {
  EXPECT_EQ(manager->Initialize(nullptr), nullptr);
  EXPECT_EQ(manager->Initialize(std::make_shared<Models::ContentParams>("Nope")), nullptr);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(manager->ActiveView(), nullptr);
  EXPECT_FALSE(manager->CompareActiveContentType("Nope"));
  EXPECT_FALSE(manager->CompareActiveContentType(""));
  EXPECT_EQ(capture.On(LogChannel::Error),
            (std::vector<std::string>{"[ContentManagerBase] : Content Params could NOT be found!",
                                      "[ContentManagerBase] : Content Definition could NOT be found!"}));
}

TEST_F(ContentManagerBaseTest, DefinitionsTablesAndTheirErrors) {
  manager->AddDefinition("Shop", nullptr);  // the first definition stays
  // Creates the Holiday table with a warning, leaving Default with its single entry.
  manager->AddDefinition("Rate", view, "Holiday");
  EXPECT_EQ(manager->Definitions().Count(), 1u);  // only "Default" is ever selected
  EXPECT_EQ(manager->GetDefinition<BareView>(), view);
  EXPECT_EQ(capture.On(LogChannel::Error),
            (std::vector<std::string>{"[ContentManagerBase] : Shop alreadys EXISTS in definitions!"}));
  EXPECT_EQ(capture.On(LogChannel::Warning),
            (std::vector<std::string>{"[ContentManagerBase] : Variation Holiday does not exist. Adding new."}));

  // Definitions then falls back to its empty table; the capture is cleared so that only this
  // lookup's error is compared.
  manager->Variations.Remove("Default");
  capture.Clear();
  EXPECT_EQ(manager->Definitions().Count(), 0u);
  EXPECT_EQ(capture.On(LogChannel::Error),
            (std::vector<std::string>{
                "[ContentManagerBase] : Variation Default definitions does not exist. Fallback to Default."}));
}

TEST_F(ContentManagerBaseTest, HandshakeCallsWithNothingActiveOnlyLog) {
  // Both calls return at the missing view, before touching the record, which is null here as well.
  manager->ContentOpened();
  manager->ContentClosed(true);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(capture.On(LogChannel::Error), (std::vector<std::string>{"[ContentManagerBase] : ActiveView is NULL!",
                                                                     "[ContentManagerBase] : ActiveView is NULL!"}));
}

TEST_F(ContentManagerBaseTest, AViewClosedBeforeItOpenedIsListenedToOnceWhenOpenedAgain) {
  auto params = std::make_shared<Models::ContentParams>("Shop");
  manager->Initialize(params);
  view->Open(params);
  // ContentClosed drops both subscriptions, including the Opened one that ContentOpened never got
  // to remove.
  view->OnClosed();  // closes before it ever opened
  events.clear();
  view->OnOpened();  // no longer listened to
  EXPECT_TRUE(events.empty());
  // Opened again, the view is listened to once, not twice.
  manager->Initialize(params);
  // Initialize has subscribed again by itself, so the report is relayed without another Open.
  view->OnOpened();
  EXPECT_EQ(events, (std::vector<std::string>{"Opening Shop", "ActiveViewChanged Shop", "Opened Shop"}));
}

TEST_F(ContentManagerBaseTest, CloseAndDoRunsAtOnceWhenNothingIsShown) {
  bool ran = false;
  // No step of the world is needed: with no active view the action runs inside the call, and
  // Closing is not raised.
  manager->CloseAndDo([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(events.empty());
}

TEST_F(ContentManagerBaseTest, CloseAndDoRunsOnePhysicsStepAfterTheClosedEvent) {
  auto params = std::make_shared<Models::ContentParams>("Shop");
  manager->Initialize(params);
  view->Open(params);
  events.clear();
  manager->CloseAndDo([&] { events.push_back("continuation"); });
  EXPECT_EQ(events, (std::vector<std::string>{"Closing Shop"}));  // this base does not close views
  view->Close();
  view->OnClosed();
  EXPECT_EQ(events, (std::vector<std::string>{"Closing Shop", "Closed Shop"}));
  world.Step(0.01);
  EXPECT_EQ(events.size(), 2u);  // half of the 0.02 s fixed step
  // Brings the time since the close to 0.0201 s, just past one 0.02 s step, so the queued action
  // runs.
  world.Step(0.0101);
  EXPECT_EQ(events.back(), "continuation");
}

}  // namespace
}  // namespace KelvoNavigation
