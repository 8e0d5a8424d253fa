/*
 * Shows the coin balance and animates coins flying towards it. CurrencyElement reads the balance
 * on waking, then recounts its text whenever the stored currency stat reports a change, and shakes
 * when funds are short. MovingCoinAnimator scatters its coins, sends them to a target and reports
 * the first and last landing through callbacks. Work that finishes later holds handles, so it can
 * find its component gone and do nothing.
 */
#include "game/ui/currency.h"

#include "engine/core/random.h"
#include "engine/tween/tweens.h"
#include "game/flow/game_controller.h"
#include "game/flow/player_data.h"
#include "game/ui/kilo_formatter.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace Game::Scripts {

using KelvoCoroutine::CoroutineController;

void CurrencyElement::Awake() {
  _currentCoin = PlayerData::Instance().CurrencyAmount();
  if (auto* t = _currencyText.get()) t->text = KiloFormatter::KiloFormat(_currentCoin);
  if (auto* stats = PlayerData::Stats().get()) {
    // Both the lookup result and the entry it points to are tested, since either may be empty;
    // without a stat the text keeps its first value.
    if (const auto* stat = stats->Find(StatKeys::CurrencyAmount); stat && *stat)
      _coinLink = (*stat)->Changed.Connect(this, &CurrencyElement::OnCoinChanged);
  }
  _fundLink = GameController::InsufficientFundOccured().Connect(this, &CurrencyElement::ShakeElement);
}

void CurrencyElement::OnDestroy() {
  _coinLink = {};
  _fundLink = {};
}

void CurrencyElement::UpdateCoin() {
  auto& tm = engine::Tweens(*this).manager();
  // The getter and setter run long after this call returns, so they share a counter on the heap.
  // With 100 stored and a balance of 150, it runs from 100 to 150.
  auto counter = std::make_shared<int>(_currentCoin);
  tm.ToInt(
      engine::Handle<engine::Object>(this), [counter] { return *counter; },
      [this, counter](int v) {
        *counter = v;
        if (auto* t = _currencyText.get()) t->text = KiloFormatter::KiloFormat(v);
      },
      PlayerData::Instance().CurrencyAmount(), 1.0f);
  engine::Handle<CurrencyElement> self(this);
  CoroutineController::DoAfterGivenTime(
      1.0f,
      [self] {
        // The balance is read again at this moment, so changes made during the count are included.
        // Until then currentCoin() still gives the old value.
        if (CurrencyElement* e = self.get()) e->_currentCoin = PlayerData::Instance().CurrencyAmount();
      },
      nullptr, false, true);
}

void CurrencyElement::ShakeElement() {
  engine::Transform* c = _coinContainer.get();
  if (!c) return;
  // Tweens on the container are ended and the rotation levelled first, so a repeated shake does
  // not start from a tilted pose.
  engine::Tweens(*c).Kill(true);
  c->SetLocalRotation(engine::Quaternion::identity());
  // Each loop swings z from 5 to -5 in 0.1 s and then restarts, so three loops take 0.3 s and stop
  // at -5. The completion handler is what levels the container.
  engine::Tweens(*c)
      .LocalRotate({0, 0, -5}, 0.1f, engine::RotateMode::Fast)
      .From(engine::Vector3(0, 0, 5))
      .SetLoops(3, engine::LoopType::Restart)
      .OnComplete([c] { c->SetLocalRotation(engine::Quaternion::identity()); });
}

void CurrencyElement::TweenLeftCoinView() {
  engine::Transform* c = _coinContainer.get();
  if (_coinBarPos == CoinBarPos::CoinBarLeft || !c) return;
  // The side is recorded before the slide ends, so a repeated call during the 0.75 s does not move
  // the counter another 300 units.
  _coinBarPos = CoinBarPos::CoinBarLeft;
  engine::Handle<CurrencyElement> self(this);
  // The slide is relative to the present position, for example from x 100 to -200. A tenth of a
  // second after it ends, the container is put exactly on the left parent, if there is one.
  engine::Tweens(*c)
      .LocalMoveX(c->localPosition().x - 300, 0.75f)
      .SetSnapping(true)
      .SetEase(engine::Ease::OutBack)
      .OnComplete([self] {
        CoroutineController::DoAfterGivenTime(
            0.1f,
            [self] {
              CurrencyElement* e = self.get();
              if (e && e->_coinContainer && e->_tweenLeftParent)
                e->_coinContainer->SetPosition(e->_tweenLeftParent->position());
            },
            nullptr, false, true);
      });
}

// Mirrors the left slide, adding 300 and settling on the right parent. InBack draws back before
// moving off, where OutBack overshoots at the end.
void CurrencyElement::TweenRightCoinView() {
  engine::Transform* c = _coinContainer.get();
  if (_coinBarPos == CoinBarPos::CoinBarRight || !c) return;
  _coinBarPos = CoinBarPos::CoinBarRight;
  engine::Handle<CurrencyElement> self(this);
  engine::Tweens(*c)
      .LocalMoveX(c->localPosition().x + 300, 0.75f)
      .SetSnapping(true)
      .SetEase(engine::Ease::InBack)
      .OnComplete([self] {
        CoroutineController::DoAfterGivenTime(
            0.1f,
            [self] {
              CurrencyElement* e = self.get();
              if (e && e->_coinContainer && e->_tweenRightParent)
                e->_coinContainer->SetPosition(e->_tweenRightParent->position());
            },
            nullptr, false, true);
      });
}

void MovingCoinAnimator::Awake() {
  for (auto& h : _coins)
    if (auto* c = h.get()) c->SetActive(false);
}

// Leaves the active flags alone; Move switches each coin on as it is launched.
void MovingCoinAnimator::ResetCoins() {
  for (auto& h : _coins)
    if (auto* c = h.get()) {
      c->transform().SetLocalPosition({0, 0, 0});
      c->transform().SetLocalScale({1, 1, 1});
    }
}

void MovingCoinAnimator::SetTargetPosition(engine::Transform& target) {
  if (auto* t = _targetPosition.get()) t->SetPosition(target.position());
}

void MovingCoinAnimator::Move(std::function<void()> onFirstCoinCollected, std::function<void()> onLastCoinCollected) {
  ResetCoins();
  // Coins are reset to local zero, so moving the animator to the start places its child coins
  // there as well.
  if (auto* start = _initialTransform.get()) transform().SetPosition(start->transform().position());
  _firstCoinCollected = std::move(onFirstCoinCollected);
  _lastCoinCollected = std::move(onLastCoinCollected);
  float delay = 0;
  // Guards against size() - 1 wrapping round to a huge index on an empty list. The callbacks hang
  // on index 0 and this index, so those two entries need live coins.
  const std::size_t last = _coins.empty() ? 0 : _coins.size() - 1;
  for (std::size_t i = 0; i < _coins.size(); ++i) {
    engine::GameObject* coin = _coins[i].get();
    if (!coin) continue;
    const float x = static_cast<float>(engine::Random::Range(-150, 150));
    const float y = static_cast<float>(engine::Random::Range(-150, 150));
    coin->SetActive(true);
    // Launches are staggered by 0.05 s. Coin 0 lands at 0.05 + 0.5 + 0.2 + 1.0 = 1.75 s, and a
    // tenth coin at 2.2 s.
    delay += 0.05f;
    engine::Handle<MovingCoinAnimator> self(this);
    engine::Handle<engine::GameObject> coinHandle(coin);
    engine::Tweens(*coin).LocalMove({x, y, 0}, 0.5f).SetDelay(delay).OnComplete([self, coinHandle, i, last] {
      MovingCoinAnimator* a = self.get();
      engine::GameObject* c = coinHandle.get();
      if (!a || !c) return;
      a->duration = 1.0f;
      // The target is read when the burst ends and not when Move is called, so a marker moved in
      // between is respected. Without one, the coins return to the animator.
      engine::Vector3 to = (a->_targetPosition ? a->_targetPosition->position() : a->transform().position()) +
                           a->_targetPositionOffset;
      engine::Tweens(*c).Move(to, a->duration).SetEase(engine::Ease::InSine).SetDelay(0.2f).OnComplete(
          [self, coinHandle, i, last] {
            MovingCoinAnimator* an = self.get();
            engine::GameObject* co = coinHandle.get();
            if (co) {
              co->SetActive(false);
              engine::Tweens(*co).Kill();
            }
            if (!an) return;
            // Copies: a handler may start the next flight, which replaces them.
            if (i == 0 && an->_firstCoinCollected) {
              auto first = an->_firstCoinCollected;
              first();
            }
            // With a single coin both tests hold, and the first callback runs before the last.
            if (i == last && an->_lastCoinCollected) {
              auto lastCb = an->_lastCoinCollected;
              lastCb();
            }
          });
    });
  }
}

}  // namespace Game::Scripts
