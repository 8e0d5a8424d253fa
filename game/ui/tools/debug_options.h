#pragma once
// The options the in-game debug panel shows: build information, the player's level and league,
// the A/B test, the sound settings, and buttons that clear the stores or send test analytics events. Each option
// carries the category, label and sort priority the panel lists it under.
//
// Writes are checked: a value the game cannot use (a player level below 1, a league outside the
// league table) is refused with a log line and the stored value stays.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/event.h"

namespace CpiTemplate::Game::Scripts {

struct DebugOption {
  enum class Kind { Text, Integer, Button };
  std::string member;
  std::string category;
  std::string label;  // empty: the panel shows the member's name
  std::optional<int> priority;
  Kind kind = Kind::Text;
  bool readOnly = true;
  std::function<std::string()> text;           // Text
  std::function<int()> get;                    // Integer
  std::function<bool(int)> set;                // Integer, when writable: false when refused
  std::function<void()> press;                 // Button
  // The label the panel shows.
  const std::string& DisplayLabel() const { return label.empty() ? member : label; }
};

// One league of the simulated leaderboard, as the options show it.
struct DebugLeague {
  std::string name;
  int playerCount = 0;
  int minProgressAmount = 0;
  int maxProgressAmount = 0;
};

struct PropertyChangedEventArgs {
  std::string PropertyName;
};

class DebugOptions {
 public:
  // The single container, made at first use.
  static DebugOptions& Current();
  // Registers Current with the debug options panel (once; later calls do nothing).
  static void OnStartup();

  // Every option in declaration order.
  std::vector<DebugOption> Options();
  // The option of a member, or nullopt.
  std::optional<DebugOption> Option(const std::string& member);

  std::string ItemName() const;
  std::string BuildNumber() const;
  // BuildParameters with every comma replaced by a line break.
  std::string BuildParameters() const;
  std::string PlayerId() const;
  std::string ConnectedServer() const;
  int Level() const;
  bool SetLevel(int value);
  int AbTestId() const;
  bool SetAbTestId(int value);
  int AbTestGroup() const;
  bool SetAbTestGroup(int value);
  void UpdateAbTest();
  void ClearAbTest();
  std::string LeagueData() const;
  int League() const;
  bool SetLeague(int value);
  int PositionInTheLeague() const;
  bool SetPositionInTheLeague(int value);
  void ClearKeyValueStore();
  void SendStringAndIntParameter();
  void SendOnlyStringParameter();

  // Raises both change notifications for a property.
  void OnPropertyChanged(const std::string& propertyName);
  engine::EventSink<DebugOptions*, const std::string&> PropertyChanged() { return _propertyChanged.Sink(); }
  engine::EventSink<DebugOptions*, const PropertyChangedEventArgs&> NotifyPropertyChanged() {
    return _notifyPropertyChanged.Sink();
  }

  // Where the league table comes from; OnStartup points it at the game-over panel's table, none: no table.
  std::function<std::optional<std::vector<DebugLeague>>()> LeagueTable;
  // Sends A/B test attributes and calls back with the backend's verdict; OnStartup points it at the
  // backend client's attribute report, none: not available.
  std::function<void(int abTestId, int abTestGroup, std::function<void(bool success)> done)> AbTestReporter;

 private:
  void SendAbTest(int id, int group);
  engine::Event<DebugOptions*, const std::string&> _propertyChanged;
  engine::Event<DebugOptions*, const PropertyChangedEventArgs&> _notifyPropertyChanged;
};

}  // namespace CpiTemplate::Game::Scripts
