#pragma once
// The league table's pieces: a row (one competitor), the strip of rows that scrolls past the
// player, and a league indicator.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "game/ui/leaderboard/leaderboard_database.h"

namespace CpiTemplate::KelvoFakeLeaderboard::UI {

class LeaderboardCompetitorElement : public engine::Component {
 public:
  // Raised when the row wraps from the bottom of the strip to its top.
  engine::EventSink<LeaderboardCompetitorElement*> SentToTop() { return _sentToTop.Sink(); }

  engine::Handle<engine::Text> _playerNameText;
  engine::Handle<engine::Text> _playerPositionText;
  engine::Handle<engine::Image> _background;
  engine::Handle<engine::Image> _outerFrame;
  engine::Handle<engine::Image> _countryFlag;
  engine::Handle<engine::RectTransform> _selfRectTransform;
  engine::Sprite _outerFrameForFirstPosition;
  engine::Sprite _outerFrameForNonFirstPosition;

  int Position = 0;
  bool IsPlayer = false;

  // Name, rank ("#" + rank) and flag.
  void SetData(const std::string& competitorName, int competitorPosition, const engine::Sprite& competitorFlag);
  // Shows the player's frame (the first-rank picture at rank 1); other rows hide it.
  void SetOuterFrame(bool isFirstPosition);
  void SetIsPlayer(bool isPlayer);
  // Whether the background and frame are clipped by the strip's mask.
  void SetElementMask(bool isOpen);
  // The player's row counts its rank to newPosition over duration seconds; others just store it.
  void UpdatePosition(int newPosition, float duration);
  // Scrolls down by moveAmount canvas units over duration seconds, wrapping below lower to upper.
  void StartMoving(float moveAmount, float duration, float lowerBoundYAxisPosition, float upperBoundYAxisPosition);
  // Back to the anchored position it had at creation.
  void Reset();
  bool isMoving() const { return _isMoving; }

 protected:
  void Awake() override;
  void Update() override;

 private:
  void Move(float dt);
  void CheckIfHitLowerBound();

  engine::Event<LeaderboardCompetitorElement*> _sentToTop;
  engine::Vector2 _initialAnchorPosition{};
  bool _isMoving = false;
  float _lowerBoundYAxisPosition = 0, _upperBoundYAxisPosition = 0;
  float _moveSpeed = 0, _targetedMoveTime = 0, _totalMoveTime = 0;
  engine::Tween _positionTween;
};

}  // namespace CpiTemplate::KelvoFakeLeaderboard::UI

namespace CpiTemplate::KelvoFakeLeaderboard::Scripts {

class LeaderboardCompetitorsFrame : public engine::Component {
 public:
  static constexpr float CompetitorElementScaleAmount = 1.1f;
  static constexpr float CompetitorElementScaleTime = 0.5f;
  static constexpr float CompetitorElementHeight = 47;
  static constexpr float GapBetweenCompetitorElements = 8.5f;
  static constexpr float OneUnitMovementAmount = 55.5f;
  static constexpr float BottomToTopTransferringGap = 138.75f;
  static constexpr int CompetitorElementCountAboveTheFirstPosition = 1;

  engine::EventSink<> OrderingCompleted() { return _orderingCompleted.Sink(); }

  engine::Handle<LeaderboardDatabase> _database;
  engine::Handle<engine::RectTransform> _selfRectTransform;
  std::vector<engine::Handle<UI::LeaderboardCompetitorElement>> _competitorElements;  // top row first

  // Stores the time and the climb, then fills the rows.
  void UpdateProgress(int playerCurrentPosition, float movementTime, int progressAmount);
  // Fills the rows around the player's new rank.
  void SetCompetitors(int playerCurrentPosition, int progressAmount);
  // The player's row grows, the rivals scroll, the player's row shrinks back; then the action.
  void ReorderCompetitors(std::function<void()> onSequenceCompleted);
  // 1 when row g is within (climb mod rows) rows above the player's row, cyclically; else 0.
  int GetCompetitorCycleMarginToPlayer(int givenElementIndex) const;
  // Canvas units each rival scrolls: climb x the strip's cycle height / rows.
  float MovementAmount() const;
  // Rows back to their start positions.
  void Reset();

  UI::LeaderboardCompetitorElement* playerElement() const { return _playerElement.get(); }
  int playerArrayPosition() const { return _playerArrayPosition; }

 protected:
  void Awake() override;

 private:
  void OnCompetitorElementSentToTop(UI::LeaderboardCompetitorElement* row);
  int RowCount() const { return static_cast<int>(_competitorElements.size()); }

  engine::Event<> _orderingCompleted;
  engine::Handle<UI::LeaderboardCompetitorElement> _playerElement;
  float _reorderingTime = 0;
  int _progressAmount = 0, _playerNewPosition = 0, _playerArrayPosition = 0;
  engine::Tween _sequence;
};

class LeaderboardLeagueIndicatorElement : public engine::Component {
 public:
  engine::Handle<engine::Image> _background;
  engine::Handle<engine::Image> _outerFrame;
  engine::Handle<engine::Image> _disabledCupImage;
  engine::Handle<engine::Image> _enabledCupImage;
  std::string LeagueName;

  // Passed: the lit cup; Current: background, lit cup and frame; Locked: the grey cup.
  void SetState(LeagueIndicatorState state);
  void DisableAllImages();
};

}  // namespace CpiTemplate::KelvoFakeLeaderboard::Scripts
