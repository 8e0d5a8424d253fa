/*
 * Builds the entries handed to the debug options panel and carries out what they do on the player
 * data, the backend client's config, the key-value store and analytics. Options makes descriptors
 * whose callbacks call back into this object, so values are read when a callback runs and not when
 * the list is built. The integer setters return false and log a warning when they refuse a value,
 * leaving the stored one alone. The league table and the A/B reporter are replaceable functions;
 * OnStartup fills in the scene and backend versions before it registers the object.
 */
#include "game/ui/tools/debug_options.h"

#include "engine/audio/sound_settings.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "game/flow/player_data.h"
#include "game/ui/leaderboard/leaderboard_table_element.h"
#include "game/ui/tools/debug_options_panel.h"
#include "game/ui/tools/jenkins_buffer.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/gm/kel_gm_reporting.h"
#include "sdk/support/analytics/kel_analytics_controller.h"

namespace CpiTemplate::Game::Scripts {

namespace {
using Kind = DebugOption::Kind;

// Only logs; the caller still has to return or report the failure itself.
void Refuse(const std::string& what) { engine::log::Warning("DebugOptions: " + what); }

// Sets no callback but text, so look at kind before calling one.
DebugOption TextOption(std::string member, std::string category, std::string label, std::function<std::string()> f) {
  DebugOption o;
  o.member = std::move(member);
  o.category = std::move(category);
  o.label = std::move(label);
  o.kind = Kind::Text;
  o.text = std::move(f);
  return o;
}
// The one helper of the three that clears readOnly. The set callback returns whether the value was
// accepted.
DebugOption IntOption(std::string member, std::string category, std::string label, std::optional<int> priority,
                      std::function<int()> get, std::function<bool(int)> set) {
  DebugOption o;
  o.member = std::move(member);
  o.category = std::move(category);
  o.label = std::move(label);
  o.priority = priority;
  o.kind = Kind::Integer;
  o.readOnly = false;
  o.get = std::move(get);
  o.set = std::move(set);
  return o;
}
DebugOption ButtonOption(std::string member, std::string category, std::string label, std::optional<int> priority,
                         std::function<void()> press) {
  DebugOption o;
  o.member = std::move(member);
  o.category = std::move(category);
  o.label = std::move(label);
  o.priority = priority;
  o.kind = Kind::Button;
  o.press = std::move(press);
  return o;
}
// The league table of the game-over panel in the running world; the panel is inactive between
// game-overs, so inactive objects count.
std::optional<std::vector<DebugLeague>> SceneLeagueTable() {
  engine::World* world = engine::World::Current();
  if (!world) return std::nullopt;
  // The first root with a table under it wins; later roots are not searched.
  for (engine::GameObject* root : world->roots()) {
    auto* table = root->GetComponentInChildren<KelvoFakeLeaderboard::UI::LeaderboardTableElement>(true);
    if (!table) continue;
    std::vector<DebugLeague> out;
    for (const KelvoFakeLeaderboard::UI::LeagueData& l : table->leagueData())
      out.push_back({l.LeagueName, l.PlayerCount, l.MINProgressAmount, l.MAXProgressAmount});
    return out;
  }
  // No table is a different answer from an empty one: SetLeague refuses every value for the first,
  // but still accepts -1 for the second.
  return std::nullopt;
}

// A/B attributes go out through the backend client's attribute report; without a client there is
// nothing to send them with, which counts as a failed report.
void BackendAbTestReport(int abTestId, int abTestGroup, std::function<void(bool)> done) {
  KelvoGM::KelGmReporting* reporting = KelvoGM::KelGm::Reporting();
  if (!reporting) {
    Refuse("A/B test attributes cannot be sent: the backend client is not running");
    // On this path done runs before the function returns, so the caller must be ready for an
    // immediate answer.
    done(false);
    return;
  }
  reporting->UpdateAbTestAttributes(abTestId, abTestGroup, std::move(done));
}
}  // namespace

// One instance, made on the first call and kept until the program exits, so the pointer given to
// the panel stays valid.
DebugOptions& DebugOptions::Current() {
  static DebugOptions current;
  return current;
}

void DebugOptions::OnStartup() {
  DebugOptions& options = Current();
  // Only empty hooks are filled, so a table source or reporter set before startup is kept.
  if (!options.LeagueTable) options.LeagueTable = SceneLeagueTable;
  if (!options.AbTestReporter) options.AbTestReporter = BackendAbTestReport;
  DebugOptionsPanel::AddOptionContainer(&options);
}

// Each call builds a new list. The callbacks capture this object by pointer and must not outlive
// it. The member string is the key Option searches by, so it has to be unique: a second entry with
// the same one could not be found.
std::vector<DebugOption> DebugOptions::Options() {
  std::vector<DebugOption> o;
  o.push_back(TextOption("ItemName", "Jenkins Informations", "", [this] { return ItemName(); }));
  o.push_back(TextOption("BuildNumber", "Jenkins Informations", "", [this] { return BuildNumber(); }));
  o.push_back(TextOption("BuildParameters", "Jenkins Informations", "", [this] { return BuildParameters(); }));
  o.push_back(TextOption("PlayerId", "GamePlay", "PlayerId", [this] { return PlayerId(); }));
  o.push_back(TextOption("ConnectedServer", "GamePlay", "ConnectedServer", [this] { return ConnectedServer(); }));
  o.push_back(IntOption("Level", "GamePlay", "Level", std::nullopt, [this] { return Level(); },
                        [this](int v) { return SetLevel(v); }));
  o.push_back(IntOption("AbTestId", "AbTest", "ABTestId", 4, [this] { return AbTestId(); },
                        [this](int v) { return SetAbTestId(v); }));
  o.push_back(IntOption("AbTestGroup", "AbTest", "ABTestGroup", 5, [this] { return AbTestGroup(); },
                        [this](int v) { return SetAbTestGroup(v); }));
  o.push_back(ButtonOption("UpdateAbTest", "AbTest", "Update AbTest", 6, [this] { UpdateAbTest(); }));
  o.push_back(ButtonOption("ClearAbTest", "AbTest", "Clear AbTest", 7, [this] { ClearAbTest(); }));
  o.push_back(TextOption("LeagueData", "Leaderboard", "LeagueData", [this] { return LeagueData(); }));
  o.push_back(IntOption("League", "Leaderboard", "League", std::nullopt, [this] { return League(); },
                        [this](int v) { return SetLeague(v); }));
  o.push_back(IntOption("PositionInTheLeague", "Leaderboard", "PositionInTheLeague", std::nullopt,
                        [this] { return PositionInTheLeague(); }, [this](int v) { return SetPositionInTheLeague(v); }));
  o.push_back(ButtonOption("ClearKeyValueStore", "Device Options", "ClearKeyValueStore", std::nullopt,
                           [this] { ClearKeyValueStore(); }));
  o.push_back(ButtonOption("SendStringAndIntParameter", "AnalyticsTest", "SendStringAndIntParameter", std::nullopt,
                           [this] { SendStringAndIntParameter(); }));
  o.push_back(ButtonOption("SendOnlyStringParameter", "AnalyticsTest", "SendOnlyStringParameter", std::nullopt,
                           [this] { SendOnlyStringParameter(); }));
  // Last, in a section of its own: the player's volume and mute (M toggles the mute).
  o.push_back(TextOption("Sound", "Sound", "Volume", [] {
    // The world is looked up on each read, because the entry can be shown with no world running or
    // after another has taken its place.
    engine::World* w = engine::World::Current();
    engine::AudioService* audio = w ? w->FindService<engine::AudioService>() : nullptr;
    return audio ? engine::SoundSettings::Describe(*audio) : std::string("no sound");
  }));
  return o;
}

// Builds the whole list and returns a copy of the first exact match. Changing the copy's fields
// alters nothing here, but its callbacks still act on this object.
std::optional<DebugOption> DebugOptions::Option(const std::string& member) {
  for (DebugOption& o : Options())
    if (o.member == member) return o;
  return std::nullopt;
}

std::string DebugOptions::ItemName() const { return JenkinsBuffer::ItemName; }
std::string DebugOptions::BuildNumber() const { return JenkinsBuffer::BuildNumber; }
std::string DebugOptions::BuildParameters() const {
  // Works on a copy, so the buffer keeps its commas; "a=1,b=2" is shown as two lines.
  std::string s = JenkinsBuffer::BuildParameters;
  for (char& c : s)
    if (c == ',') c = '\n';
  return s;
}

std::string DebugOptions::PlayerId() const {
  const std::int64_t id = KelvoGM::KelGm::PlayerId();
  // An id of 0 is taken to mean that the client has not received one yet.
  return id == 0 ? "Not Initialized yet." : std::to_string(id);
}

std::string DebugOptions::ConnectedServer() const { return std::string("GM") + " : " + KelvoGM::KelGm::KelGmTrackerUrl(); }

int DebugOptions::Level() const { return ::Game::Scripts::PlayerData::Instance().PlayerLevel(); }

// A refused level leaves the player data as it was.
bool DebugOptions::SetLevel(int value) {
  // Level n plays list entry n - 1: below 1 there is no level to load.
  if (value < 1) {
    Refuse("refused Level " + std::to_string(value) + ": the player level starts at 1");
    return false;
  }
  ::Game::Scripts::PlayerData::Instance().SetPlayerLevel(value);
  return true;
}

int DebugOptions::AbTestId() const {
  const KelvoGM::KelGmConfig* c = KelvoGM::KelGm::Config();
  // Without a config this reads 0, the same value ClearAbTest sends.
  return c ? c->AbTestId : 0;
}
// Changes the client's config in memory and sends nothing; the pair goes out when UpdateAbTest is
// pressed.
bool DebugOptions::SetAbTestId(int value) {
  KelvoGM::KelGmConfig* c = KelvoGM::KelGm::Config();
  if (!c) {
    Refuse("refused ABTestId: the backend client has no config yet");
    return false;
  }
  c->AbTestId = value;
  return true;
}
int DebugOptions::AbTestGroup() const {
  const KelvoGM::KelGmConfig* c = KelvoGM::KelGm::Config();
  return c ? c->AbTestGroup : 0;
}
bool DebugOptions::SetAbTestGroup(int value) {
  // The config is fetched again on each call and not kept, since it may not exist yet when the
  // options are first listed.
  KelvoGM::KelGmConfig* c = KelvoGM::KelGm::Config();
  if (!c) {
    Refuse("refused ABTestGroup: the backend client has no config yet");
    return false;
  }
  c->AbTestGroup = value;
  return true;
}

// Reports the pair and, once the report has succeeded, wipes the key-value store and quits. The
// callback captures nothing, so it does not matter how late the answer comes.
void DebugOptions::SendAbTest(int id, int group) {
  if (!AbTestReporter) {
    Refuse("A/B test attributes cannot be sent: no attribute reporter in this build");
    return;
  }
  AbTestReporter(id, group, [](bool success) {
    // A failed report must leave the stored data alone and the game running, so this check comes
    // before the wipe.
    if (!success) return;
    engine::storage::KeyValueStore::Default().DeleteAll();
    engine::QuitApplication();
  });
}

// Sends the pair the config holds at the moment of the press.
void DebugOptions::UpdateAbTest() { SendAbTest(AbTestId(), AbTestGroup()); }
// Sends zeros without changing the two fields in the config.
void DebugOptions::ClearAbTest() { SendAbTest(0, 0); }

// Lists the leagues as text. Each block begins and ends with a line break, which leaves a blank
// line between two leagues. No table and an empty table both give an empty string.
std::string DebugOptions::LeagueData() const {
  std::optional<std::vector<DebugLeague>> table = LeagueTable ? LeagueTable() : std::nullopt;
  if (!table) return "";
  std::string out;
  for (const DebugLeague& l : *table) {
    out += "\nLeague Name: " + l.name;
    out += "\nTotal Competitors: " + std::to_string(l.playerCount);
    out += "\nMin Progress: " + std::to_string(l.minProgressAmount);
    out += "\nMax Progress: " + std::to_string(l.maxProgressAmount) + "\n";
  }
  return out;
}

int DebugOptions::League() const { return ::Game::Scripts::PlayerData::Instance().LeaderboardLeagueIndex(); }

bool DebugOptions::SetLeague(int value) {
  std::optional<std::vector<DebugLeague>> table = LeagueTable ? LeagueTable() : std::nullopt;
  // Without a table even -1 is refused, as the check comes before the range test.
  if (!table) {
    Refuse("refused League " + std::to_string(value) + ": there is no league table to check it against");
    return false;
  }
  // -1 is "no league yet"; past the table the next game-over would read beyond it.
  const int last = static_cast<int>(table->size()) - 1;
  // With five leagues last is 4, so -1 to 4 pass. With an empty table last is -1 and only -1
  // passes; the size is cast to int before the subtraction because an unsigned 0 - 1 would wrap to
  // a huge number.
  if (value < -1 || value > last) {
    Refuse("refused League " + std::to_string(value) + ": leagues go from -1 to " + std::to_string(last));
    return false;
  }
  ::Game::Scripts::PlayerData::Instance().SetLeaderboardLeagueIndex(value);
  return true;
}

int DebugOptions::PositionInTheLeague() const { return ::Game::Scripts::PlayerData::Instance().LeaderboardPosition(); }

bool DebugOptions::SetPositionInTheLeague(int value) {
  // Positions count from 0, so 0 is a valid place and not a missing value.
  if (value < 0) {
    Refuse("refused PositionInTheLeague " + std::to_string(value) + ": positions start at 0");
    return false;
  }
  ::Game::Scripts::PlayerData::Instance().SetLeaderboardPosition(value);
  return true;
}

// Takes the same two steps as a successful A/B report, but at once and with nothing sent first.
void DebugOptions::ClearKeyValueStore() {
  engine::storage::KeyValueStore::Default().DeleteAll();
  engine::QuitApplication();
}

void DebugOptions::SendStringAndIntParameter() {
  KelvoUtils::JsonDict p;
  p.Set("TestKey1", "TestValue1");
  p.Set("TestKey2", 33);
  // The dictionary is a local passed by address, so it has to stay alive until Report returns.
  KelvoAnalytics::KelAnalyticsController::Report("Test Event 1", std::nullopt, &p);
}

// Differs from the event above in that the second value is a string too, so the two presses
// exercise both kinds of parameter.
void DebugOptions::SendOnlyStringParameter() {
  KelvoUtils::JsonDict p;
  p.Set("TestKey1", "TestValue1");
  p.Set("TestKey2", "TestValue2");
  KelvoAnalytics::KelAnalyticsController::Report("Test Event 2", std::nullopt, &p);
}

// Announces one change through two events: first the bare name, then the same name wrapped in the
// event arguments. Listeners of the first are therefore raised before those of the second.
void DebugOptions::OnPropertyChanged(const std::string& propertyName) {
  _propertyChanged.Raise(this, propertyName);
  _notifyPropertyChanged.Raise(this, PropertyChangedEventArgs{propertyName});
}

}  // namespace CpiTemplate::Game::Scripts
