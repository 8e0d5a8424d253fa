/*
 * Runs the creative tools and the debug options inside the simulated world, store, HTTP layer and
 * log that GmTest supplies. The options are reached through the single DebugOptions container, the
 * same object in each test, so its hooks are reset when a fixture ends. Writes go in through the
 * option setters or buttons and are checked on the far side: player data, the analytics signal,
 * the key-value store, the quit request or the recorded HTTP calls. Nothing moves between frames
 * by itself, so a test steps the world before it looks at work that takes a frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/audio_service.h"
#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/platform/input.h"
#include "engine/ui/screen.h"
#include "game/flow/player_data.h"
#include "game/flow/stats/player_stats.h"
#include "game/ui/leaderboard/leaderboard_table_element.h"
#include "game/ui/tools/creative_tools.h"
#include "game/ui/tools/debug_options.h"
#include "game/ui/tools/debug_options_panel.h"
#include "sdk/gm/gm_test_support.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/support/net/internet_connection_controller.h"
#include "sdk/support/analytics/kel_analytics_controller.h"

namespace CpiTemplate::Game::Scripts {
namespace {

class ToolsTest : public KelvoGM::testing::GmTest {
 protected:
  ToolsTest() { Orvanta::Plugins::OrvStats::PlayerStats::Initialize(::Game::Scripts::PlayerData::Stats()); }
  // Current outlives the fixture, and one test installs a reporter whose lambda refers to that
  // test's local variables. Left in place, the hook would be called later with dangling
  // references, and a league table from one test would change what the next accepts.
  ~ToolsTest() override {
    DebugOptions::Current().LeagueTable = nullptr;
    DebugOptions::Current().AbTestReporter = nullptr;
  }
  DebugOptions& options() { return DebugOptions::Current(); }
};

// The factor is the screen's aspect ratio divided by that of 1125x2436, held between 0.5 and 1.7.
// Doubling the width gives 2, cut to 1.7; tripling the height gives 1/3, raised to 0.5; a width of
// 1500 gives about 1.33 and passes unclamped.
TEST_F(ToolsTest, UiScaleFollowsTheAspectRatioWithinItsClampsAndRestores) {
  struct Case {
    int w, h;
    float factor;
  } cases[] = {{1125, 2436, 1.0f}, {2250, 2436, 1.7f}, {1125, 2436 * 3, 0.5f}, {1500, 2436, 1500.0f / 1125.0f}};
  for (const Case& c : cases) {
    world().GetService<engine::Screen>().SetSize(c.w, c.h);
    engine::GameObject* o = world().CreateObject("Scaled");
    // The object stays inactive until its scale of 2 is set, because the utility multiplies the
    // scale it finds on activation. Deactivation has to put exactly that 2 back, or repeated
    // showing would compound the factor.
    o->SetActive(false);
    o->transform().SetLocalScale({2, 2, 2});
    auto* s = o->AddComponent<UIScaleUtility>();
    o->SetActive(true);
    EXPECT_NEAR(o->transform().localScale().x, 2 * c.factor, 1e-4f) << c.w << "x" << c.h;
    o->SetActive(false);
    EXPECT_FLOAT_EQ(o->transform().localScale().x, 2.0f);
    (void)s;
  }
}

TEST_F(ToolsTest, TheFakeCursorWrapsWithKAndLAndSpaceToggles) {
  engine::GameObject* o = world().CreateObject("Cursor");
  // The pictures are added while the object is inactive, so the cursor has its complete list when
  // activation selects the first one.
  o->SetActive(false);
  auto* cursor = o->AddComponent<FakeCursor>();
  for (int i = 0; i < 3; ++i) cursor->_cursors.push_back(world().CreateObject("Picture" + std::to_string(i), &o->transform()));
  o->SetActive(true);
  auto& input = world().GetService<engine::Mouse>();
  auto& keys = world().GetService<engine::Keyboard>();
  auto shown = [&] {
    std::string s;
    for (auto& c : cursor->_cursors) s += c->activeSelf() ? "1" : "0";
    return s;
  };
  EXPECT_EQ(shown(), "100");
  EXPECT_FALSE(input.cursorVisible());
  // Press and release each get their own step, so a second press of the same key counts as a new
  // one.
  auto press = [&](engine::KeyCode k) {
    keys.Press(k);
    world().Step(0.02);
    keys.Release(k);
    world().Step(0.02);
  };
  press(engine::KeyCode::K);
  EXPECT_EQ(shown(), "001") << "K on the first picture selects the last";
  press(engine::KeyCode::L);
  EXPECT_EQ(shown(), "100") << "L on the last selects the first";
  // Space hides the pictures and hands the system cursor back; the next Space brings back the
  // picture that was selected before, here the first.
  press(engine::KeyCode::Space);
  EXPECT_EQ(shown(), "000");
  EXPECT_TRUE(input.cursorVisible());
  press(engine::KeyCode::Space);
  EXPECT_EQ(shown(), "100");
  EXPECT_FALSE(input.cursorVisible());
  input.SetPosition({120, 340});
  world().Step(0.02);
  EXPECT_FLOAT_EQ(o->transform().position().x, 120);
  // Deactivating the object while a picture is shown must give the system cursor back, otherwise
  // the player would be left with none.
  o->SetActive(false);
  EXPECT_TRUE(input.cursorVisible());
}

TEST_F(ToolsTest, BuildInformationAndThePanelsOrder) {
  EXPECT_EQ(options().BuildParameters(),
            "Is Debug Mode: false\nIs Log Mode: false\nIs Local Mode: false\nIs App Bundle: True");
  EXPECT_EQ(options().PlayerId(), "Not Initialized yet.");
  EXPECT_EQ(options().LeagueData(), "") << "no game-over panel, no league table";
  // Categories in brackets and option labels go into one flat list, so a single comparison checks
  // the order of the sections and of the options within them. Labels can differ from member names:
  // the last entry, Volume, is the member looked up below as Sound.
  std::vector<std::string> order;
  for (const auto& section : DebugOptionsPanel::Layout(options())) {
    order.push_back("[" + section.category + "]");
    for (const auto& o : section.options) order.push_back(o.DisplayLabel());
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "[Jenkins Informations]", "ItemName", "BuildNumber", "BuildParameters", "[GamePlay]", "PlayerId",
                       "ConnectedServer", "Level", "[AbTest]", "ABTestId", "ABTestGroup", "Update AbTest",
                       "Clear AbTest", "[Leaderboard]", "LeagueData", "League", "PositionInTheLeague",
                       "[Device Options]", "ClearKeyValueStore", "[AnalyticsTest]", "SendStringAndIntParameter",
                       "SendOnlyStringParameter", "[Sound]", "Volume"}));
  // The sound line says what the player set.
  engine::AudioService& audio = engine::World::Current()->GetService<engine::AudioService>();
  audio.SetMasterVolume(0.4f);
  audio.SetMuted(true);
  EXPECT_EQ(options().Option("Sound")->text(), "volume 40%, muted");
  DebugOptions::OnStartup();
  // The second call must not register the container again, or the panel would list each option
  // twice.
  DebugOptions::OnStartup();
  EXPECT_EQ(DebugOptionsPanel::Containers().size(), 1u);
}

TEST_F(ToolsTest, DebugWritesTheGameCannotUseAreRefused) {
  auto& data = ::Game::Scripts::PlayerData::Instance();
  EXPECT_TRUE(options().SetLevel(4));
  EXPECT_EQ(data.PlayerLevel(), 4);
  EXPECT_FALSE(options().SetLevel(0));
  EXPECT_FALSE(options().SetLevel(-3));
  // Still 4: a refused write leaves the last accepted value in the player data.
  EXPECT_EQ(data.PlayerLevel(), 4);
  EXPECT_TRUE(log_.Contains("DebugOptions: refused Level 0: the player level starts at 1"));

  EXPECT_FALSE(options().SetLeague(0)) << "without a table there is nothing to check against";
  // Two leagues make 0 and 1 valid, and -1 is accepted as well and stored as it is. The value 2
  // equals the table's size and is the first one refused above the range.
  options().LeagueTable = [] {
    return std::optional<std::vector<DebugLeague>>({{"Bronze", 10, 0, 5}, {"Silver", 20, 5, 10}});
  };
  EXPECT_TRUE(options().SetLeague(1));
  EXPECT_FALSE(options().SetLeague(2));
  EXPECT_FALSE(options().SetLeague(-2));
  EXPECT_TRUE(options().SetLeague(-1));
  EXPECT_EQ(data.LeaderboardLeagueIndex(), -1);
  EXPECT_TRUE(log_.Contains("refused League 2: leagues go from -1 to 1"));
  EXPECT_EQ(options().LeagueData(),
            "\nLeague Name: Bronze\nTotal Competitors: 10\nMin Progress: 0\nMax Progress: 5\n"
            "\nLeague Name: Silver\nTotal Competitors: 20\nMin Progress: 5\nMax Progress: 10\n");
  EXPECT_FALSE(options().SetPositionInTheLeague(-1));
}

TEST_F(ToolsTest, ButtonsSendTestEventsAndClearTheStoreOnlyAfterASuccessfulAbReport) {
  std::vector<std::string> events;
  auto link = KelvoAnalytics::KelAnalyticsController::ReportSent().Connect(
      [&](const std::string& name, std::optional<float>, const KelvoUtils::JsonDict* p) {
        // Flattens an event to its name followed by key=value pairs, with integers turned into
        // text, so that name, parameters and their order are compared as one string.
        std::string e = name;
        for (const auto& [k, v] : *p) e += " " + k.str() + "=" + (v.IsInt() ? std::to_string(v.AsInt()) : std::string(v.AsString()));
        events.push_back(e);
      });
  options().Option("SendStringAndIntParameter")->press();
  options().Option("SendOnlyStringParameter")->press();
  EXPECT_EQ(events, (std::vector<std::string>{"Test Event 1 TestKey1=TestValue1 TestKey2=33",
                                              "Test Event 2 TestKey1=TestValue1 TestKey2=TestValue2"}));

  // A marker key: whether it is still there tells if the store has been cleared.
  store().SetInt("kept", 1);
  std::function<void(bool)> pending;
  int sentId = -1;
  // The reporter keeps the callback instead of calling it, which lets the test play the backend's
  // answer by hand and look at the state in between.
  options().AbTestReporter = [&](int id, int, std::function<void(bool)> done) {
    sentId = id;
    pending = std::move(done);
  };
  options().ClearAbTest();
  EXPECT_EQ(sentId, 0);
  // A failed report must change nothing: the store keeps its key and no quit is requested. The
  // same callback is then called with true, which clears the store and asks the application to
  // quit.
  pending(false);
  EXPECT_TRUE(store().HasKey("kept"));
  EXPECT_FALSE(world().GetService<engine::Application>().quitRequested());
  pending(true);
  EXPECT_FALSE(store().HasKey("kept"));
  EXPECT_TRUE(world().GetService<engine::Application>().quitRequested());
}

TEST_F(ToolsTest, StartupReadsTheLeagueTableOfTheHiddenPanelAndSendsAbAttributesThroughTheBackend) {
  DebugOptions::OnStartup();
  // The hook is installed before any panel exists and looks for the table at each call. That is
  // why the same write succeeds further down without another OnStartup.
  EXPECT_FALSE(options().SetLeague(0)) << "no panel in the scene yet";

  engine::GameObject* panel = world().CreateObject("GameOverPanel");
  panel->SetActive(false);  // between game-overs
  auto* table = panel->AddComponent<KelvoFakeLeaderboard::UI::LeaderboardTableElement>();
  // Three leagues make 2 the last valid index and 3 the first refused. The table is found although
  // its panel is inactive.
  table->_leagueData = {{"Bronze", 10, 0, 5}, {"Silver", 20, 5, 10}, {"Gold", 30, 10, 20}};
  EXPECT_TRUE(options().SetLeague(2));
  EXPECT_FALSE(options().SetLeague(3));
  EXPECT_NE(options().LeagueData().find("League Name: Gold\nTotal Competitors: 30"), std::string::npos);

  store().SetInt("kept", 1);
  options().UpdateAbTest();  // no backend client: nothing sent, nothing cleared
  EXPECT_TRUE(log_.Contains("A/B test attributes cannot be sent: the backend client is not running"));
  EXPECT_TRUE(store().HasKey("kept"));

  KelvoGM::KelGm::Create(KelvoGM::KelGmGameSettings(std::string(), false, false, false));
  KelvoUtils::InternetConnectionController::Initialize();
  KelvoGM::KelGm::SetKelGmTrackerUrl("https://gm.test/tracker");
  KelvoGM::KelGm::Initialize(std::make_shared<KelvoGM::KelGmConfig>(7, "key"));
  // The first run lets the client send its opening request, which is call 0; the second lets it
  // take in the answer, after which it counts as initialized.
  world().RunFor(0.1, 0.1);
  http().Answer(0, 200, R"({"ServerReturnCode":0,"playerId":42})");
  world().RunFor(0.1, 0.1);
  ASSERT_TRUE(KelvoGM::KelGm::IsInitialized());
  // The flag is set before the event is raised, so a listener that reads it already sees true.
  KelvoGM::KelGm::ControllerEvents().isInitialized = true;
  KelvoGM::KelGm::ControllerEvents().Initialized.Raise();

  options().ClearAbTest();
  world().RunFor(0.2, 0.1);
  // The newest recorded call is the attribute report. Call 0 was answered above, so the list is
  // not empty and the subtraction cannot wrap.
  std::size_t sent = http().calls().size() - 1;
  ASSERT_TRUE(http().calls()[sent].url.ends_with("/updatePlayerAbTestAttributes"));
  EXPECT_EQ(FieldOf(sent, "abTestId"), "0");
  EXPECT_TRUE(store().HasKey("kept")) << "cleared only once the backend has accepted";
  http().Answer(sent, 200, R"({"ServerReturnCode":0})");
  world().RunFor(0.2, 0.1);
  EXPECT_FALSE(store().HasKey("kept"));
  EXPECT_TRUE(world().GetService<engine::Application>().quitRequested());
}

}  // namespace
}  // namespace CpiTemplate::Game::Scripts
