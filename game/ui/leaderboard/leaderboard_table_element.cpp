/*
 * Carries one game-over's league progress through two numbers kept in PlayerData, the league index
 * and the rank. UpdateLeaderboard has to run first: it loads both, promotes if needed, draws the
 * climb and hands it to the competitors frame. PlayUpdateAnimation then subtracts that same climb,
 * stores the new rank and sets the rows moving; when the frame reports its ordering complete, the
 * event is passed on as ProgressUpdateCompleted.
 */
#include "game/ui/leaderboard/leaderboard_table_element.h"

#include <algorithm>

#include "engine/core/random.h"
#include "game/flow/player_data.h"
#include "game/flow/stats/player_stats.h"

namespace CpiTemplate::KelvoFakeLeaderboard::UI {

using Game::Scripts::PlayerData;

// The presence of the league stat alone marks a store as seeded, so a rank already earned is left
// as it is.
void LeaderboardTableElement::Initialize() {
  if (Orvanta::Plugins::OrvStats::PlayerStats::HasStat(Game::Scripts::StatKeys::LeaderboardLeagueTypeIndex)) return;
  if (_leagueData.empty()) return;
  PlayerData::Instance().SetLeaderboardLeagueIndex(0);
  PlayerData::Instance().SetLeaderboardPosition(_leagueData[0].PlayerCount);
}

void LeaderboardTableElement::UpdateLeaderboard() {
  if (_leagueData.empty()) return;
  _playerCurrentPosition = PlayerData::Instance().LeaderboardPosition();
  _currentLeagueDataIndex = PlayerData::Instance().LeaderboardLeagueIndex();
  // A stored league of -1 with rank 1 also passes this test and moves to league 0. The rank must
  // be loaded before it, because IsLeaderboardCompleted takes the league from the store but the
  // rank from the member.
  if (_playerCurrentPosition == 1 && !IsLeaderboardCompleted()) SetNextLeague();
  // A stored league past the table (a save made with a longer table) shows the last one.
  _currentLeagueDataIndex = std::clamp(_currentLeagueDataIndex, 0, static_cast<int>(_leagueData.size()) - 1);
  _currentLeagueData = _leagueData[static_cast<std::size_t>(_currentLeagueDataIndex)];
  SetLeague();

  const int lo = _currentLeagueData.MINProgressAmount;
  const int hi = std::max(lo, _currentLeagueData.MAXProgressAmount);
  // The upper end is exclusive, hence the + 1; hi is at least lo, so the range holds a value even
  // if the maximum is set below the minimum.
  int climb = engine::Random::Range(lo, hi + 1);
  // Stops the climb at rank 1: from rank 5 a draw of 8 would give -3, so the climb becomes 4. At
  // rank 1 it becomes 0.
  if (_playerCurrentPosition - climb < 2) climb = _playerCurrentPosition - 1;
  // Set before the frame is updated, since GetMovementTime reads it.
  _progressAmount = climb;
  if (auto* frame = _competitorsFrame.get()) frame->UpdateProgress(_playerCurrentPosition, GetMovementTime(), climb);
}

void LeaderboardTableElement::PlayUpdateAnimation(std::function<void()> onUpdateAnimationComplete) {
  if (IsLeaderboardCompleted() || !_competitorsFrame) {
    if (onUpdateAnimationComplete) onUpdateAnimationComplete();
    return;
  }
  // The rank is stored before the rows move, so leaving mid-animation keeps the climb. Each call
  // subtracts again, so call it once per UpdateLeaderboard.
  _playerCurrentPosition -= _progressAmount;
  PlayerData::Instance().SetLeaderboardPosition(_playerCurrentPosition);
  if (!_listening) {
    _orderingToken = _competitorsFrame->OrderingCompleted().Add(this, &LeaderboardTableElement::OnOrderingCompleted);
    _listening = true;
  }
  _competitorsFrame->ReorderCompetitors(std::move(onUpdateAnimationComplete));
}

void LeaderboardTableElement::Reset() {
  if (auto* frame = _competitorsFrame.get()) frame->Reset();
}

bool LeaderboardTableElement::IsLeaderboardCompleted() const {
  return !_leagueData.empty() &&
         PlayerData::Instance().LeaderboardLeagueIndex() >= static_cast<int>(_leagueData.size()) - 1 &&
         _playerCurrentPosition == 1;
}

float LeaderboardTableElement::MovementTimeFor(int climb) {
  const int c = std::clamp(climb, 1, 20);
  return PlayerElementMoveMinTime +
         static_cast<float>(c - 1) * (PlayerElementMoveMaxTime - PlayerElementMoveMinTime) / 19.0f;
}

float LeaderboardTableElement::GetMovementTime() const { return MovementTimeFor(_progressAmount); }

void LeaderboardTableElement::SetLeague() {
  for (std::size_t i = 0; i < _leagueIndicatorElements.size(); ++i) {
    auto* indicator = _leagueIndicatorElements[i].get();
    const int idx = static_cast<int>(i);
    Scripts::LeagueIndicatorState state = idx < _currentLeagueDataIndex    ? Scripts::LeagueIndicatorState::Passed
                                          : idx == _currentLeagueDataIndex ? Scripts::LeagueIndicatorState::Current
                                                                           : Scripts::LeagueIndicatorState::Locked;
    if (indicator) indicator->SetState(state);
  }
  SetLeagueName(_currentLeagueData.LeagueName);
}

void LeaderboardTableElement::SetNextLeague() {
  const int next = _currentLeagueDataIndex + 1;
  if (next < 0 || next >= static_cast<int>(_leagueData.size())) return;
  _currentLeagueDataIndex = next;
  _playerCurrentPosition = _leagueData[static_cast<std::size_t>(next)].PlayerCount;
  // League and rank are stored together: a save between the two (a pause during the header drop)
  // or a kill must not keep the new league with the old rank 1, which would promote once more.
  PlayerData::Instance().SetLeaderboardLeagueIndex(next);
  PlayerData::Instance().SetLeaderboardPosition(_playerCurrentPosition);
}

void LeaderboardTableElement::SetLeagueName(const std::string& name) {
  if (auto* t = _leagueIndicatorText.get()) t->text = name + " LEAGUE";
}

void LeaderboardTableElement::OnOrderingCompleted() {
  // Unsubscribing and clearing the flag come before the event, so a listener that starts another
  // climb from it can subscribe anew.
  if (_listening && _competitorsFrame) _competitorsFrame->OrderingCompleted().Remove(_orderingToken);
  _listening = false;
  _progressUpdateCompleted.Raise();
}

}  // namespace CpiTemplate::KelvoFakeLeaderboard::UI
