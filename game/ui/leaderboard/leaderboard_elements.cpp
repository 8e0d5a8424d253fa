/*
 * Moves a strip of competitor rows past the player's row so that a climb in rank looks continuous,
 * though the same few rows are reused. The frame fills the rows around the player's current rank,
 * then its tween sequence enlarges the player's row and sets the rivals scrolling down. Each
 * moving row advances itself in Update, and when it wraps to the top it raises an event that the
 * frame answers with a new name, flag and rank. SetCompetitors has to run before
 * ReorderCompetitors, because it picks the player's row and stores the new rank that the animation
 * reads.
 */
#include "game/ui/leaderboard/leaderboard_elements.h"

#include <algorithm>

#include "engine/tween/tweens.h"

namespace CpiTemplate::KelvoFakeLeaderboard::UI {

void LeaderboardCompetitorElement::Awake() {
  if (engine::RectTransform* r = _selfRectTransform.get()) _initialAnchorPosition = r->anchoredPosition();
  _selfRectTransform = GetComponent<engine::RectTransform>();
}

void LeaderboardCompetitorElement::SetData(const std::string& competitorName, int competitorPosition,
                                           const engine::Sprite& competitorFlag) {
  Position = competitorPosition;
  if (auto* t = _playerNameText.get()) t->text = competitorName;
  if (auto* f = _countryFlag.get()) f->sprite = competitorFlag;
  if (auto* t = _playerPositionText.get()) t->text = "#" + std::to_string(competitorPosition);
}

// Reads IsPlayer, so the flag has to be set first, as SetCompetitors does; otherwise the row shows
// or hides its frame for its previous role.
void LeaderboardCompetitorElement::SetOuterFrame(bool isFirstPosition) {
  engine::Image* frame = _outerFrame.get();
  if (!frame) return;
  frame->gameObject().SetActive(IsPlayer);
  if (IsPlayer) frame->sprite = isFirstPosition ? _outerFrameForFirstPosition : _outerFrameForNonFirstPosition;
}

void LeaderboardCompetitorElement::SetIsPlayer(bool isPlayer) {
  SetElementMask(!isPlayer);
  IsPlayer = isPlayer;
}

// With false the images may draw outside the strip, which the player's row needs while it is
// scaled to 1.1; rows go back to true when their movement ends.
void LeaderboardCompetitorElement::SetElementMask(bool isOpen) {
  if (auto* f = _outerFrame.get()) f->maskable = isOpen;
  if (auto* b = _background.get()) b->maskable = isOpen;
}

void LeaderboardCompetitorElement::UpdatePosition(int newPosition, float duration) {
  if (!IsPlayer) {
    // A rival's text is left alone here; its shown rank changes through SetData.
    Position = newPosition;
    return;
  }
  // Two live tweens would both write Position and the text, so the earlier one is stopped first.
  _positionTween.Kill();
  _positionTween = engine::Tweens(*this)
                       .manager()
                       .ToInt(
                           engine::Handle<engine::Object>(this), [this] { return Position; },
                           [this](int v) {
                             Position = v;
                             if (auto* t = _playerPositionText.get()) t->text = "#" + std::to_string(v);
                           },
                           newPosition, duration)
                       .SetEase(engine::Ease::Linear);
}

void LeaderboardCompetitorElement::StartMoving(float moveAmount, float duration, float lowerBoundYAxisPosition,
                                               float upperBoundYAxisPosition) {
  _lowerBoundYAxisPosition = lowerBoundYAxisPosition;
  _upperBoundYAxisPosition = upperBoundYAxisPosition;
  _targetedMoveTime = duration;
  _totalMoveTime = 0;
  // Speed is in canvas units per second: 388.5 units over 2 seconds gives 194.25. The zero case
  // avoids a division by zero and is handled below.
  _moveSpeed = duration > 0 ? moveAmount / duration : 0;
  _isMoving = true;
  // A zero duration moves the whole amount at once.
  if (duration <= 0) {
    engine::RectTransform* r = _selfRectTransform.get();
    if (r) r->SetAnchoredPosition({0, r->anchoredPosition().y - moveAmount});
    CheckIfHitLowerBound();
    _isMoving = false;
    SetElementMask(true);
  }
}

void LeaderboardCompetitorElement::Update() {
  if (_isMoving) Move(static_cast<float>(world().time().deltaTime));
}

void LeaderboardCompetitorElement::Move(float dt) {
  // The elapsed time decides when the scroll ends, so the total distance doesn't depend on the
  // frame rate.
  if (_totalMoveTime < _targetedMoveTime) {
    _totalMoveTime += dt;
    float step = dt;
    // Cuts the last step to the time that was left. With a target of 1.0, 0.9 elapsed and dt 0.25,
    // the total becomes 1.15 and the step 0.25 - 0.15 = 0.10, so the row doesn't overshoot.
    if (_totalMoveTime > _targetedMoveTime) step -= _totalMoveTime - _targetedMoveTime;
    if (engine::RectTransform* r = _selfRectTransform.get())
      r->SetAnchoredPosition({0, r->anchoredPosition().y - step * _moveSpeed});
    CheckIfHitLowerBound();
  }
  if (_totalMoveTime >= _targetedMoveTime) {
    _isMoving = false;
    _totalMoveTime = 0;
    SetElementMask(true);
  }
}

// Keeps the overshoot when wrapping, so spacing between rows survives. With bounds of -138.75 and
// 138.75, a row at -150 is 11.25 too low and lands at 127.5. The upper > lower test stops the loop
// from running forever on equal or reversed bounds. The event goes out once per wrap, since the
// listener lowers the rank by one full strip each time.
void LeaderboardCompetitorElement::CheckIfHitLowerBound() {
  engine::RectTransform* r = _selfRectTransform.get();
  if (!r) return;
  // A long climb in one step may pass the bound more than once.
  while (r->anchoredPosition().y <= _lowerBoundYAxisPosition && _upperBoundYAxisPosition > _lowerBoundYAxisPosition) {
    r->SetAnchoredPosition({0, _upperBoundYAxisPosition - (_lowerBoundYAxisPosition - r->anchoredPosition().y)});
    _sentToTop.Raise(this);
  }
}

void LeaderboardCompetitorElement::Reset() {
  if (engine::RectTransform* r = _selfRectTransform.get()) r->SetAnchoredPosition(_initialAnchorPosition);
}

}  // namespace CpiTemplate::KelvoFakeLeaderboard::UI

namespace CpiTemplate::KelvoFakeLeaderboard::Scripts {

void LeaderboardCompetitorsFrame::Awake() {
  for (auto& h : _competitorElements)
    if (auto* row = h.get()) row->SentToTop().Add(this, &LeaderboardCompetitorsFrame::OnCompetitorElementSentToTop);
}

void LeaderboardCompetitorsFrame::UpdateProgress(int playerCurrentPosition, float movementTime, int progressAmount) {
  _reorderingTime = movementTime;
  _progressAmount = progressAmount;
  SetCompetitors(playerCurrentPosition, progressAmount);
}

// Rows start out showing ranks around the current rank, while the player's slot is chosen from the
// new one. From rank 100 with a climb of 7 the new rank is 93, the slot is index 2 and the rows
// read 98 to 102. From rank 5 with a climb of 4 the new rank is 1, the slot is index 0 and the
// rows read 5 to 9.
void LeaderboardCompetitorsFrame::SetCompetitors(int playerCurrentPosition, int progressAmount) {
  _playerNewPosition = playerCurrentPosition - progressAmount;
  // Rows above the player show better ranks: at rank 1 the player's row is the top one, so no
  // row ever stands for a rank below 1 (the one above would be #0).
  _playerArrayPosition = std::clamp(_playerNewPosition, 1, 3) - 1;
  LeaderboardDatabase* db = _database.get();
  std::vector<std::string> shown;
  for (int j = 0; j < RowCount(); ++j) {
    UI::LeaderboardCompetitorElement* row = _competitorElements[static_cast<std::size_t>(j)].get();
    if (!row) continue;
    const bool isPlayer = j == _playerArrayPosition;
    if (isPlayer) {
      _playerElement = row;
      // Drawn above the rows it passes.
      row->transform().SetAsLastSibling();
    }
    row->SetElementMask(!isPlayer);
    row->IsPlayer = isPlayer;
    row->SetOuterFrame(_playerNewPosition == 1);
    const std::string name = db ? db->GetName(isPlayer, shown) : std::string(isPlayer ? "YOU" : "");
    // Collected as the rows are filled, so each later GetName call receives the names already
    // given out.
    shown.push_back(name);
    row->SetData(name, playerCurrentPosition + j - _playerArrayPosition,
                 db ? db->GetFlag(isPlayer, name) : engine::Sprite());
  }
}

// The stages are chained by completion callbacks: growing ends by starting the rank count and the
// scrolling, and the shrink's delay of _reorderingTime leaves room for both. A climb timed at 2
// seconds therefore takes about 0.5 + 2 + 0.5. Without a player row the action runs immediately
// and OrderingCompleted is not raised.
void LeaderboardCompetitorsFrame::ReorderCompetitors(std::function<void()> onSequenceCompleted) {
  UI::LeaderboardCompetitorElement* player = _playerElement.get();
  if (!player) {
    if (onSequenceCompleted) onSequenceCompleted();
    return;
  }
  auto& tm = engine::Tweens(*this).manager();
  engine::Sequence seq = tm.CreateSequence();
  engine::Tween grow = engine::Tweens(*player)
                           .Scale(CompetitorElementScaleAmount, CompetitorElementScaleTime)
                           .SetEase(engine::Ease::Linear)
                           .OnComplete([this] {
                             UI::LeaderboardCompetitorElement* p = _playerElement.get();
                             if (p) p->UpdatePosition(_playerNewPosition, _reorderingTime);
                             for (int g = 0; g < RowCount(); ++g) {
                               UI::LeaderboardCompetitorElement* row = _competitorElements[static_cast<std::size_t>(g)].get();
                               if (!row || row == p) continue;
                               const int m = GetCompetitorCycleMarginToPlayer(g);
                               // Rank and distance must get the same extra unit. A rival at 98
                               // that has to skip the player's slot becomes 99, and its single
                               // wrap in a five-row strip then makes it 94, just below a player
                               // who ends on 93.
                               row->Position += m;
                               row->StartMoving(MovementAmount() + static_cast<float>(m) * OneUnitMovementAmount,
                                                _reorderingTime, -BottomToTopTransferringGap, BottomToTopTransferringGap);
                             }
                           });
  engine::Tween shrink = engine::Tweens(*player)
                             .Scale(1.0f, CompetitorElementScaleTime)
                             .SetEase(engine::Ease::Linear)
                             .SetDelay(_reorderingTime)
                             .OnComplete([this] {
                               _orderingCompleted.Raise();
                               if (auto* p = _playerElement.get()) p->SetElementMask(true);
                             });
  seq.Append(grow).Append(shrink).OnComplete([cb = std::move(onSequenceCompleted)] {
    // Calling an empty std::function throws, so a caller may pass none.
    if (cb) cb();
  });
  // Kept so that Reset can stop the animation midway.
  _sequence = seq;
}

// The player's row stands still, so a rival whose leftover steps would land on or pass that slot
// must go one slot further. With five rows, the player at index 2 and a climb of 7, the leftover
// is 2: rows 0 and 1 are 2 and 1 above and get 1, while rows 3 and 4 are 4 and 3 above cyclically
// and get 0.
int LeaderboardCompetitorsFrame::GetCompetitorCycleMarginToPlayer(int givenElementIndex) const {
  const int n = RowCount();
  if (n == 0) return 0;
  int d = _playerArrayPosition - givenElementIndex;
  if (d < 0) d += n;
  const int r = _progressAmount % n;
  return d <= r ? 1 : 0;
}

float LeaderboardCompetitorsFrame::MovementAmount() const {
  const int n = RowCount();
  return n == 0 ? 0.0f : static_cast<float>(_progressAmount) * (2 * BottomToTopTransferringGap) / static_cast<float>(n);
}

void LeaderboardCompetitorsFrame::Reset() {
  // Killed before the rows are restored, or the scale tweens could overwrite the values set below.
  _sequence.Kill();
  for (auto& h : _competitorElements)
    if (auto* row = h.get()) {
      row->Reset();
      row->transform().SetLocalScale({1, 1, 1});
    }
}

// Runs inside the row's wrap loop, once per wrap. A row that left the bottom reappears RowCount()
// ranks better, so 101 becomes 96 in a five-row strip and 91 after a second wrap.
void LeaderboardCompetitorsFrame::OnCompetitorElementSentToTop(UI::LeaderboardCompetitorElement* row) {
  LeaderboardDatabase* db = _database.get();
  // The new rival is none of those the other rows show.
  std::vector<std::string> shown;
  for (auto& h : _competitorElements)
    if (UI::LeaderboardCompetitorElement* other = h.get(); other && other != row)
      if (engine::Text* t = other->_playerNameText.get()) shown.push_back(t->text);
  const std::string name = db ? db->GetName(row->IsPlayer, shown) : std::string();
  row->SetData(name, row->Position - RowCount(), db ? db->GetFlag(row->IsPlayer, name) : engine::Sprite());
}

void LeaderboardLeagueIndicatorElement::DisableAllImages() {
  for (auto* h : {&_background, &_outerFrame, &_disabledCupImage, &_enabledCupImage})
    if (auto* img = h->get()) img->gameObject().SetActive(false);
}

void LeaderboardLeagueIndicatorElement::SetState(LeagueIndicatorState state) {
  // Hiding everything first lets any state follow any other without leaving the previous cup or
  // frame visible.
  DisableAllImages();
  auto show = [](engine::Handle<engine::Image>& h) {
    if (auto* img = h.get()) img->gameObject().SetActive(true);
  };
  switch (state) {
    case LeagueIndicatorState::Passed:
      show(_enabledCupImage);
      break;
    case LeagueIndicatorState::Current:
      show(_background);
      show(_enabledCupImage);
      show(_outerFrame);
      break;
    case LeagueIndicatorState::Locked:
      show(_disabledCupImage);
      break;
  }
}

}  // namespace CpiTemplate::KelvoFakeLeaderboard::Scripts
