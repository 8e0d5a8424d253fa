#pragma once
// The league table of the game-over panel: the player's league and rank are two stored numbers;
// each game-over climbs a random number of ranks past invented rivals, and a player at rank 1
// moves up to the last rank of the next league.

#include <functional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/ui/graphic.h"
#include "game/ui/leaderboard/leaderboard_elements.h"

namespace CpiTemplate::KelvoFakeLeaderboard::UI {

class LeaderboardTableElement : public engine::Component {
 public:
  static constexpr float PlayerElementMoveMinTime = 0.5f;
  static constexpr float PlayerElementMoveMaxTime = 2.0f;

  // Raised when the rows have finished re-ordering.
  engine::EventSink<> ProgressUpdateCompleted() { return _progressUpdateCompleted.Sink(); }

  engine::Handle<Scripts::LeaderboardCompetitorsFrame> _competitorsFrame;
  std::vector<engine::Handle<Scripts::LeaderboardLeagueIndicatorElement>> _leagueIndicatorElements;
  engine::Handle<engine::Text> _leagueIndicatorText;
  std::vector<LeagueData> _leagueData;  // lowest league first

  // The league table (read by the debug options).
  const std::vector<LeagueData>& leagueData() const { return _leagueData; }

  // First opening only: seeds league 0 at its last rank when the store has no league stat.
  void Initialize();
  // Every opening: promotion, league display, this game-over's climb, rows filled.
  void UpdateLeaderboard();
  // Stores the new rank and plays the climb; the action runs when it ends (at once when complete).
  void PlayUpdateAnimation(std::function<void()> onUpdateAnimationComplete);
  // Rows back to their start positions.
  void Reset();
  // At rank 1 of the last league.
  bool IsLeaderboardCompleted() const;
  // Seconds the climb takes: 0.5 for a climb of 1 or less up to 2.0 for 20 or more.
  float GetMovementTime() const;
  static float MovementTimeFor(int climb);

  int progressAmount() const { return _progressAmount; }
  int currentLeagueDataIndex() const { return _currentLeagueDataIndex; }

 private:
  void SetLeague();
  void SetNextLeague();
  void SetLeagueName(const std::string& name);
  void OnOrderingCompleted();

  engine::Event<> _progressUpdateCompleted;
  int _playerCurrentPosition = 1;
  int _progressAmount = 0;
  int _currentLeagueDataIndex = 0;
  LeagueData _currentLeagueData;
  engine::EventToken _orderingToken{};
  bool _listening = false;
};

}  // namespace CpiTemplate::KelvoFakeLeaderboard::UI
