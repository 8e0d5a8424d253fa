#include "game/ui/game_over_panel.h"

#include <string>

#include "engine/core/random.h"
#include "engine/tween/tweens.h"
#include "engine/ui/ui_tweens.h"
#include "game/flow/game_controller.h"
#include "game/flow/player_data.h"
#include "game/ui/kilo_formatter.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace Game::Scripts {

using KelvoCoroutine::CoroutineController;

namespace {
template <class T>
void SetActive(const engine::Handle<T>& h, bool on) {
  if (T* c = h.get()) {
    if constexpr (std::is_same_v<T, engine::GameObject>)
      c->SetActive(on);
    else
      c->gameObject().SetActive(on);
  }
}
}  // namespace

int GameOverPanel::PickMultiplier(float needleX, const std::vector<float>& fieldXs, const std::vector<int>& values) {
  if (values.empty()) return 1;
  for (std::size_t i = 0; i < fieldXs.size() && i < values.size(); ++i)
    if (fieldXs[i] > needleX) return values[i];
  return values.back();
}

void GameOverPanel::Open(std::shared_ptr<KelvoNavigation::Models::PanelParams> panelParams) {
  _params = std::dynamic_pointer_cast<GameOverPanelParams>(panelParams);
  if (!_params) {
    _log.Debug("Panel params required for opening the GameOverPanel.");
    return;
  }
  if (_params->EarnedCoin == -1) _params->EarnedCoin = engine::Random::Range(100, 200) * 10;
  if (_isFirstOpen) {
    _isFirstOpen = false;
    InitializePanel();
  }
  UpdatePanel();
  PanelView::Open(std::static_pointer_cast<KelvoNavigation::Models::PanelParams>(_params));
  OnOpened();
}

// ---- first opening

void GameOverPanel::InitializePanel() {
  InitializeClaimButton();
  InitializeRejectButton();
  InitializeGroup();
  InitializeCurrencyElement();
  InitializeMultiplier();
  InitializeEndMessage();
  InitializeReplaceableGroups();
  InitializeMovingCoinAnimator();
}

void GameOverPanel::InitializeClaimButton() {
  _claimButton = _adsAvailable ? _uiGroupWithAd.ClaimButton : _uiGroupWithNoAd.ClaimButton;
  engine::Button* b = _claimButton.get();
  if (!b) return;
  if (_adsAvailable)
    b->onClick.Add(this, &GameOverPanel::RequestRewardedVideo);
  else
    b->onClick.Add(this, &GameOverPanel::OnClaimButtonClicked);
  AddElementToShrinkList(&b->transform());
}

void GameOverPanel::InitializeRejectButton() {
  engine::Button* b = _rejectButton.get();
  if (!b) return;
  b->gameObject().SetActive(_adsAvailable);
  if (!_adsAvailable) return;
  b->onClick.Add(this, &GameOverPanel::OnRejectButtonClicked);
  b->transform().SetLocalScale({0, 0, 0});
  if (!_isLeaderboardActive) GrowRejectButton();
}

void GameOverPanel::GrowRejectButton() {
  if (engine::Button* b = _rejectButton.get()) engine::Tweens(*b).Scale(1.0f, 0.25f).SetDelay(2.0f);
}

void GameOverPanel::InitializeGroup() {
  if (_adsAvailable) {
    if (auto* r = _uiGroupWithAd.MultiplierArea.get()) AddElementToShrinkList(&r->transform());
    if (auto* r = _uiGroupWithAd.EarnedAmountArea.get()) AddElementToShrinkList(&r->transform());
    SetActive(_uiGroupWithAd.GroupMainObject, true);
  } else {
    if (auto* r = _uiGroupWithNoAd.EarnedAmountArea.get()) AddElementToShrinkList(&r->transform());
    SetActive(_uiGroupWithNoAd.GroupMainObject, true);
  }
}

void GameOverPanel::InitializeCurrencyElement() {
  if (auto* r = _currencyElement.get()) AddElementToShrinkList(&r->transform());
  _earnedAmountText = _adsAvailable ? _uiGroupWithAd.EarnedAmountText : _uiGroupWithNoAd.EarnedAmountText;
}

void GameOverPanel::InitializeMultiplier() {
  if (!_adsAvailable) return;
  for (MultiplierField& f : _multiplierFields)
    if (auto* t = f.FieldText.get()) t->text = "x" + std::to_string(f.MultiplierValue);
}

void GameOverPanel::InitializeEndMessage() {
  if (auto* t = _levelCompleteMessage.get()) AddElementToShrinkList(&t->transform());
}

void GameOverPanel::InitializeReplaceableGroups() {
  if (_isLeaderboardActive)
    InitializeLeaderboard();
  else
    InitializeEmoji();
}

void GameOverPanel::InitializeLeaderboard() {
  auto* table = _leaderboardTableElement.get();
  if (!table) return;
  if (auto* r = table->GetComponent<engine::RectTransform>())
    r->SetAnchoredPosition(_adsAvailable ? engine::Vector2(0, 165) : engine::Vector2(0, 50));
  table->gameObject().SetActive(true);
  table->Initialize();
}

void GameOverPanel::InitializeEmoji() {
  engine::RectTransform* r = _emojiArea.get();
  if (!r) return;
  r->SetAnchoredPosition(_adsAvailable ? engine::Vector2(0, 150) : engine::Vector2(0, 50));
  r->gameObject().SetActive(true);
  AddElementToShrinkList(&r->transform());
}

void GameOverPanel::InitializeMovingCoinAnimator() {
  if (auto* m = _movingCoin.get())
    m->SetInitialTransform(_adsAvailable ? _uiGroupWithAd.InitialCoinTransform.get()
                                         : _uiGroupWithNoAd.InitialCoinTransform.get());
}

// ---- every opening

void GameOverPanel::UpdatePanel() {
  TogglePlayerInteraction(false);
  UpdateCurrencyElement();
  UpdateEndMessage();
  if (_adsAvailable) ToggleGaugeMovement(true);
  if (_isLeaderboardActive) {
    if (auto* table = _leaderboardTableElement.get()) table->UpdateLeaderboard();
  } else {
    UpdateEmoji();
  }
  UpdateMultiplierElement();
  PlayTopPanelAnimation();
}

void GameOverPanel::UpdateCurrencyElement() {
  if (auto* t = _earnedAmountText.get()) t->text = "+" + std::to_string(_params->EarnedCoin);
  UpdateEarnedAmount(_params->EarnedCoin);
}

void GameOverPanel::UpdateEarnedAmount(int earnedAmount) {
  _resultEarnedAmount = earnedAmount;
  if (auto* t = _multipliedAmountText.get()) t->text = KiloFormatter::KiloFormat(earnedAmount);
}

void GameOverPanel::UpdateEndMessage() {
  auto* t = _levelCompleteMessage.get();
  if (!t) return;
  t->text = _params->IsSuccess ? "LEVEL " + std::to_string(PlayerData::Instance().PlayerLevel()) + "\nCOMPLETED!"
                               : std::string("TRY\nAGAIN");
}

void GameOverPanel::UpdateEmoji() {
  const bool won = _params->IsSuccess;
  SetActive(_emojiBackground, won);
  if (auto* img = _emojiImage.get()) img->sprite = won ? _victoryEmoji : _defeatEmoji;
  engine::GameObject* rays = _emojiBackground.get();
  if (!won || !rays) return;
  _emojiBackgroundTweener.Kill();
  rays->transform().SetLocalRotation(engine::Quaternion::identity());
  _emojiBackgroundTweener = engine::Tweens(*rays)
                                .BlendableLocalRotateBy({0, 0, 360}, 5.0f)
                                .SetEase(engine::Ease::Linear)
                                .SetLoops(-1, engine::LoopType::Restart);
}

void GameOverPanel::UpdateMultiplierElement() {
  if (_adsAvailable) SetActive(_uiGroupWithAd.MultiplierArea, true);
  SetActive(_claimButton, true);
  if (_adsAvailable) SetActive(_rejectButton, true);
}

void GameOverPanel::PlayTopPanelAnimation() {
  engine::RectTransform* top = _topArea.get();
  if (!top) {
    ExpandShrinkElements();
    return;
  }
  engine::Handle<GameOverPanel> self(this);
  engine::Tweens(*top).AnchorPosY(0, TopPanelDropTime).SetEase(engine::Ease::InExpo).OnComplete([self] {
    GameOverPanel* p = self.get();
    if (!p) return;
    auto* table = p->_leaderboardTableElement.get();
    if (!p->_isLeaderboardActive || !table) {
      p->ExpandShrinkElements();
      return;
    }
    table->PlayUpdateAnimation([self] {
      if (GameOverPanel* q = self.get()) {
        q->GrowRejectButton();
        q->ExpandShrinkElements();
      }
    });
  });
}

void GameOverPanel::ExpandShrinkElements() {
  // The buttons take presses from the moment they start to show: a press on a button that is
  // already drawn is never lost.
  TogglePlayerInteraction(true);
  for (auto& h : _shrinkedElements)
    if (engine::Transform* t = h.get())
      engine::Tweens(*t).Scale(1.0f, ShrinkElementsExpansionTime).SetEase(engine::Ease::OutExpo);
}

void GameOverPanel::TogglePlayerInteraction(bool canPlayerInteract) {
  if (_adsAvailable) ToggleGaugeMovement(canPlayerInteract);
  if (auto* b = _claimButton.get()) b->SetInteractable(canPlayerInteract);
  if (auto* b = _rejectButton.get()) b->SetInteractable(canPlayerInteract);
}

void GameOverPanel::ToggleGaugeMovement(bool isEnabled) {
  engine::RectTransform* needle = _uiGroupWithAd.MultiplierGauge.get();
  if (!needle) return;
  engine::Tweens(*needle).Kill();
  if (!isEnabled) return;
  engine::RectTransform* start = _uiGroupWithAd.MultiplierGaugeStartPos.get();
  engine::RectTransform* end = _uiGroupWithAd.MultiplierGaugeEndPos.get();
  if (!start || !end) return;
  needle->SetAnchoredPosition(start->anchoredPosition());
  engine::Handle<GameOverPanel> self(this);
  engine::Tweens(*needle)
      .AnchorPos(end->anchoredPosition(), 0.6f)
      .SetSnapping(true)
      .SetEase(engine::Ease::Linear)
      .SetLoops(-1, engine::LoopType::Yoyo)
      .SetUpdate(true)
      .OnUpdate([self] {
        GameOverPanel* p = self.get();
        if (!p || !p->_params) return;
        engine::RectTransform* n = p->_uiGroupWithAd.MultiplierGauge.get();
        if (!n) return;
        std::vector<float> xs;
        std::vector<int> values;
        for (const MultiplierField& f : p->_multiplierFields) {
          xs.push_back(f.Field ? f.Field->transform().position().x : 0.0f);
          values.push_back(f.MultiplierValue);
        }
        const int factor = PickMultiplier(n->transform().position().x, xs, values);
        p->UpdateEarnedAmount(static_cast<int>(
            std::clamp<long long>(static_cast<long long>(p->_params->EarnedCoin) * factor, INT32_MIN, INT32_MAX)));
      });
}

// ---- claiming

void GameOverPanel::OnClaimButtonClicked() {
  TogglePlayerInteraction(false);
  PlayScoreAnimation(_resultEarnedAmount, 0, _earnedAmountText.get(), "", nullptr);
  OnPopupExit(nullptr);
}

void GameOverPanel::OnRejectButtonClicked() {
  TogglePlayerInteraction(false);
  if (_params) UpdateEarnedAmount(_params->EarnedCoin);
  PlayScoreAnimation(_resultEarnedAmount, 0, _earnedAmountText.get(), "", nullptr);
  OnPopupExit(nullptr);
}

void GameOverPanel::PlayScoreAnimation(int startValue, int endValue, engine::Text* text, const std::string& prefix,
                                       std::function<void()> onScoreAnimationCompleted) {
  engine::Handle<engine::Text> target(text);
  auto value = std::make_shared<int>(startValue);
  engine::Tweens(*this)
      .manager()
      .ToInt(
          engine::Handle<engine::Object>(this), [value] { return *value; },
          [target, prefix, value](int v) {
            *value = v;
            if (engine::Text* t = target.get()) t->text = prefix + KiloFormatter::KiloFormat(v);
          },
          endValue, 1.0f)
      .SetEase(engine::Ease::OutCubic)
      .SetUpdate(true)
      .OnComplete([cb = std::move(onScoreAnimationCompleted)] {
        if (cb) cb();
      });
}

void GameOverPanel::OnPopupExit(std::function<void()> eventToTrigger) {
  SetActive(_uiGroupWithAd.MultiplierArea, false);
  SetActive(_claimButton, false);
  SetActive(_rejectButton, false);
  PlayMovingCoinAnimation(_resultEarnedAmount, nullptr, [cb = std::move(eventToTrigger)] {
    if (cb) cb();
  });
}

void GameOverPanel::PlayMovingCoinAnimation(int coin, std::function<void()> onFirstCoinCollected,
                                            std::function<void()> onLastCoinCollected) {
  std::shared_ptr<GameOverPanelParams> params = _params;
  auto first = [coin, params, cb = std::move(onFirstCoinCollected)] {
    // Paying the reward is the level's outcome: its coins, level and backend step in one write.
    GameController::CommitLevelOutcome(params && params->IsSuccess, coin);
    if (cb) cb();
  };
  auto last = [params, cb = std::move(onLastCoinCollected)] {
    CoroutineController::DoAfterGivenTime(
        1.0f,
        [params, cb] {
          if (cb) cb();
          if (params && params->OnCompleted) params->OnCompleted();
        },
        nullptr, false, false);
  };
  MovingCoinAnimator* m = _movingCoin.get();
  if (!m || m->_coins.empty()) {
    // Without coin images the payment and the completion still happen.
    first();
    last();
    return;
  }
  m->Move(first, last);
}

void GameOverPanel::UpdateCoinAmountText(engine::Text* text, int amount) {
  if (text) text->text = KiloFormatter::KiloFormat(amount);
}

// ---- shrink list

void GameOverPanel::AddElementToShrinkList(engine::Transform* element) {
  if (!element) return;
  ShrinkElement(element);
  _shrinkedElements.emplace_back(element);
}

void GameOverPanel::ShrinkElement(engine::Transform* element) { element->SetLocalScale({0, 0, 0}); }

// ---- closing

void GameOverPanel::Close() {
  ContentBase::Close();
  OnClosed();
}

void GameOverPanel::OnClosed() {
  ContentBase::OnClosed();
  if (_isLeaderboardActive)
    if (auto* table = _leaderboardTableElement.get()) table->Reset();
  for (auto& h : _shrinkedElements)
    if (engine::Transform* t = h.get()) ShrinkElement(t);
  if (auto* top = _topArea.get()) top->SetAnchoredPosition({0, 225});
}

}  // namespace Game::Scripts
