#pragma once
// The coin counter that follows the stored balance, and the coins that fly to it.

#include <functional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace Game::Scripts {

// Which side the coin counter sits on.
enum class CoinBarPos : int { None = 0, CoinBarLeft = 1, CoinBarRight = 2 };

class CurrencyElement : public engine::Component {
 public:
  engine::Handle<engine::Text> _currencyText;
  engine::Handle<engine::Transform> _coinContainer;
  engine::Handle<engine::Transform> _tweenLeftParent;
  engine::Handle<engine::Transform> _tweenRightParent;
  CoinBarPos _coinBarPos = CoinBarPos::None;

  void OnCoinChanged() { UpdateCoin(); }
  // Counts the text up to the balance over 1 s; the start value follows 1 s later.
  void UpdateCoin();
  // Rocks the counter: not enough coins.
  void ShakeElement();
  // Slides the counter 300 units to the left (right) side; a second call for the same side is ignored.
  void TweenLeftCoinView();
  void TweenRightCoinView();
  int currentCoin() const { return _currentCoin; }

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  int _currentCoin = 0;
  engine::ScopedConnection _coinLink;
  engine::ScopedConnection _fundLink;
};

class MovingCoinAnimator : public engine::Component {
 public:
  std::vector<engine::Handle<engine::GameObject>> _coins;
  engine::Handle<engine::Transform> _targetPosition;
  float duration = 1.0f;
  engine::Handle<engine::RectTransform> _initialTransform;
  engine::Vector3 _targetPositionOffset{0, 0, 0};

  // One burst and flight of every coin; first and last run as the first and the last coin land.
  void Move(std::function<void()> onFirstCoinCollected, std::function<void()> onLastCoinCollected);
  // Every coin back to the animator's origin at scale 1.
  void ResetCoins();
  void SetInitialTransform(engine::RectTransform* initial) { _initialTransform = initial; }
  // Moves the target marker itself to where `target` is.
  void SetTargetPosition(engine::Transform& target);
  float GetDuration() const { return duration; }
  bool _hasTarget() const { return static_cast<bool>(_targetPosition); }

 protected:
  void Awake() override;

 private:
  std::function<void()> _firstCoinCollected, _lastCoinCollected;
};

}  // namespace Game::Scripts
