/*
 * Runs the end-of-level panel from opening to payout. Open stores the record, picks a layout,
 * shrinks its elements to nothing and drops the header; after that, and after the league table's
 * animation if it is active, the elements grow and the buttons accept presses. _resultEarnedAmount
 * is the shared amount: the moving needle keeps rewriting it, and the coin flight pays what it
 * holds when the flight starts. The payout paths therefore turn interaction off first, which stops
 * the needle, then settle the amount and start the count-down and the coins.
 */
#include "game/ui/game_over_panel.h"

#include <string>

#include "engine/core/random.h"
#include "engine/tween/tweens.h"
#include "engine/ui/ui_tweens.h"
#include "game/flow/game_controller.h"
#include "game/flow/player_data.h"
#include "game/ui/kilo_formatter.h"
#include "sdk/ads/kel_ads.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/overlay_manager.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace Game::Scripts {

using KelvoCoroutine::CoroutineController;

namespace {
// Accepts handles to game objects and to components; an empty handle is ignored. The constexpr
// branch keeps the unused call from being compiled for the given type.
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

// With zones at x 10, 20 and 30 worth 2, 3 and 5, a needle at 15 gives 3, at 20 gives 5 because
// the comparison is strict, and at 35 falls through to the last value, 5. The positions must
// ascend for this to work. No values at all means a factor of 1.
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
  // An EarnedCoin of -1 is replaced by a random multiple of ten from 1000 up. It is written into
  // the record itself, so the text, the needle and the payout all use the same number.
  if (_params->EarnedCoin == -1) _params->EarnedCoin = engine::Random::Range(100, 200) * 10;
  // The click handlers are added in here, so running it at every opening would add them again.
  if (_isFirstOpen) {
    _isFirstOpen = false;
    InitializePanel();
  }
  // Must come before UpdatePanel, which writes into the text and buttons of the layout chosen
  // here.
  ApplyLayout();
  UpdatePanel();
  PanelView::Open(std::static_pointer_cast<KelvoNavigation::Models::PanelParams>(_params));
  OnOpened();
}

// ---- first opening

void GameOverPanel::InitializePanel() {
  InitializeClaimButton();
  InitializeRejectButton();
  InitializeMultiplier();
  if (_isLeaderboardActive)
    if (auto* table = _leaderboardTableElement.get()) table->Initialize();
}

void GameOverPanel::InitializeClaimButton() {
  // Both layouts' buttons are wired once; each opening shows one of them.
  if (engine::Button* b = _uiGroupWithAd.ClaimButton.get()) b->onClick.Add(this, &GameOverPanel::RequestRewardedVideo);
  if (engine::Button* b = _uiGroupWithNoAd.ClaimButton.get()) b->onClick.Add(this, &GameOverPanel::OnClaimButtonClicked);
}

void GameOverPanel::InitializeRejectButton() {
  if (engine::Button* b = _rejectButton.get()) b->onClick.Add(this, &GameOverPanel::OnRejectButtonClicked);
}

// The two-second delay lets the claim button stand alone for a while. With the league table active
// this is called after the table's animation, otherwise from ApplyLayout.
void GameOverPanel::GrowRejectButton() {
  if (!_adLayout) return;
  if (engine::Button* b = _rejectButton.get()) engine::Tweens(*b).Scale(1.0f, 0.25f).SetDelay(2.0f);
}

// Labels such as "x3" are written at the first opening only, while the needle reads
// MultiplierValue live, so the values should be set before then.
void GameOverPanel::InitializeMultiplier() {
  for (MultiplierField& f : _multiplierFields)
    if (auto* t = f.FieldText.get()) t->text = "x" + std::to_string(f.MultiplierValue);
}

// ---- the layout of this opening

void GameOverPanel::ApplyLayout() {
  // The advertisement layout only when a video can be shown now: its claim must be able to pay.
  _adLayout = _adsAvailable && KelvoAds::KelAds::IsRewardedReady();
  // Elements of the previous layout may not be on the new list and would then stay at scale zero,
  // so they are restored before the list is cleared. Those used again are shrunk afresh below.
  for (auto& h : _shrinkedElements)
    if (engine::Transform* t = h.get()) t->SetLocalScale({1, 1, 1});
  _shrinkedElements.clear();
  InitializeGroup();
  if (engine::Button* b = _rejectButton.get()) {
    b->gameObject().SetActive(_adLayout);
    // A grow tween left from an earlier opening would overwrite the zero scale set next.
    engine::Tweens(*b).Kill();
    b->transform().SetLocalScale({0, 0, 0});
    if (!_isLeaderboardActive) GrowRejectButton();
  }
  InitializeCurrencyElement();
  InitializeEndMessage();
  InitializeReplaceableGroups();
  InitializeMovingCoinAnimator();
}

// Sets _claimButton, which the interaction, show and hide steps use without asking which layout is
// active.
void GameOverPanel::InitializeGroup() {
  _claimButton = _adLayout ? _uiGroupWithAd.ClaimButton : _uiGroupWithNoAd.ClaimButton;
  if (engine::Button* b = _claimButton.get()) AddElementToShrinkList(&b->transform());
  SetActive(_uiGroupWithAd.GroupMainObject, _adLayout);
  SetActive(_uiGroupWithNoAd.GroupMainObject, !_adLayout);
  if (_adLayout) {
    if (auto* r = _uiGroupWithAd.MultiplierArea.get()) AddElementToShrinkList(&r->transform());
    if (auto* r = _uiGroupWithAd.EarnedAmountArea.get()) AddElementToShrinkList(&r->transform());
  } else {
    if (auto* r = _uiGroupWithNoAd.EarnedAmountArea.get()) AddElementToShrinkList(&r->transform());
  }
}

void GameOverPanel::InitializeCurrencyElement() {
  if (auto* r = _currencyElement.get()) AddElementToShrinkList(&r->transform());
  _earnedAmountText = _adLayout ? _uiGroupWithAd.EarnedAmountText : _uiGroupWithNoAd.EarnedAmountText;
}

void GameOverPanel::InitializeEndMessage() {
  auto* t = _levelCompleteMessage.get();
  if (!t) return;
  // The headline sits clear above the league table, which stands higher in the advertisement layout.
  if (auto* r = t->GetComponent<engine::RectTransform>())
    r->SetAnchoredPosition({r->anchoredPosition().x, _adLayout ? _endMessageYWithAd : _endMessageYWithNoAd});
  AddElementToShrinkList(&t->transform());
}

void GameOverPanel::InitializeReplaceableGroups() {
  if (_isLeaderboardActive)
    InitializeLeaderboard();
  else
    InitializeEmoji();
}

// The table is not put on the shrink list; it has its own animation after the header drop.
void GameOverPanel::InitializeLeaderboard() {
  auto* table = _leaderboardTableElement.get();
  if (!table) return;
  if (auto* r = table->GetComponent<engine::RectTransform>())
    r->SetAnchoredPosition(engine::Vector2(0, _adLayout ? _leaderboardYWithAd : _leaderboardYWithNoAd));
  table->gameObject().SetActive(true);
}

void GameOverPanel::InitializeEmoji() {
  engine::RectTransform* r = _emojiArea.get();
  if (!r) return;
  r->SetAnchoredPosition(_adLayout ? engine::Vector2(0, 150) : engine::Vector2(0, 50));
  r->gameObject().SetActive(true);
  AddElementToShrinkList(&r->transform());
}

void GameOverPanel::InitializeMovingCoinAnimator() {
  if (auto* m = _movingCoin.get())
    m->SetInitialTransform(_adLayout ? _uiGroupWithAd.InitialCoinTransform.get()
                                     : _uiGroupWithNoAd.InitialCoinTransform.get());
}

// ---- every opening

void GameOverPanel::UpdatePanel() {
  // In the advertisement layout this also stops the needle, which is why the movement is switched
  // on again a few lines down. The buttons stay blocked until ExpandShrinkElements.
  TogglePlayerInteraction(false);
  UpdateCurrencyElement();
  UpdateEndMessage();
  if (_adLayout) ToggleGaugeMovement(true);
  if (_isLeaderboardActive) {
    if (auto* table = _leaderboardTableElement.get()) table->UpdateLeaderboard();
  } else {
    UpdateEmoji();
  }
  UpdateMultiplierElement();
  PlayTopPanelAnimation();
}

// The earned text shows the plain number, such as "+1500", while the multiplied text goes through
// KiloFormat and follows the needle.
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
  // The level number is read while opening, ahead of the outcome being committed, so it names the
  // level just played.
  t->text = _params->IsSuccess ? "LEVEL " + std::to_string(PlayerData::Instance().PlayerLevel()) + "\nCOMPLETED!"
                               : std::string("TRY\nAGAIN");
}

void GameOverPanel::UpdateEmoji() {
  const bool won = _params->IsSuccess;
  SetActive(_emojiBackground, won);
  if (auto* img = _emojiImage.get()) img->sprite = won ? _victoryEmoji : _defeatEmoji;
  engine::GameObject* rays = _emojiBackground.get();
  if (!won || !rays) return;
  // The endless spin of an earlier win is ended and the rotation reset, so one tween at a time
  // turns the rays, at 360 degrees in 5 s.
  _emojiBackgroundTweener.Kill();
  rays->transform().SetLocalRotation(engine::Quaternion::identity());
  _emojiBackgroundTweener = engine::Tweens(*rays)
                                .BlendableLocalRotateBy({0, 0, 360}, 5.0f)
                                .SetEase(engine::Ease::Linear)
                                .SetLoops(-1, engine::LoopType::Restart);
}

// Undoes the hiding done by OnPopupExit in the previous opening.
void GameOverPanel::UpdateMultiplierElement() {
  if (_adLayout) SetActive(_uiGroupWithAd.MultiplierArea, true);
  SetActive(_claimButton, true);
  if (_adLayout) SetActive(_rejectButton, true);
}

// Chains header drop, table animation and element growth. A missing header or table skips its step
// but still reaches ExpandShrinkElements, without which the buttons would stay blocked.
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

// In the advertisement layout the needle follows the buttons: false freezes it where it stands,
// true restarts it from its start position.
void GameOverPanel::TogglePlayerInteraction(bool canPlayerInteract) {
  if (_adLayout) ToggleGaugeMovement(canPlayerInteract);
  if (auto* b = _claimButton.get()) b->SetInteractable(canPlayerInteract);
  if (auto* b = _rejectButton.get()) b->SetInteractable(canPlayerInteract);
}

void GameOverPanel::ToggleGaugeMovement(bool isEnabled) {
  engine::RectTransform* needle = _uiGroupWithAd.MultiplierGauge.get();
  if (!needle) return;
  // Killing first keeps a single swing alive when movement is enabled twice. On disabling, the
  // needle and _resultEarnedAmount keep their last values.
  engine::Tweens(*needle).Kill();
  if (!isEnabled) return;
  engine::RectTransform* start = _uiGroupWithAd.MultiplierGaugeStartPos.get();
  engine::RectTransform* end = _uiGroupWithAd.MultiplierGaugeEndPos.get();
  if (!start || !end) return;
  needle->SetAnchoredPosition(start->anchoredPosition());
  engine::Handle<GameOverPanel> self(this);
  // One leg takes 0.6 s, so the needle is back at its start after 1.2 s.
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
          // Needle and zones are compared by world x, so they need not share a parent.
          xs.push_back(f.Field ? f.Field->transform().position().x : 0.0f);
          values.push_back(f.MultiplierValue);
        }
        const int factor = PickMultiplier(n->transform().position().x, xs, values);
        // The product is formed in 64 bits and clamped: 1500 coins at factor 3 give 4500, while
        // 1,000,000,000 at factor 3 is held at 2,147,483,647 instead of overflowing.
        p->UpdateEarnedAmount(static_cast<int>(
            std::clamp<long long>(static_cast<long long>(p->_params->EarnedCoin) * factor, INT32_MIN, INT32_MAX)));
      });
}

// ---- claiming

void GameOverPanel::OnClaimButtonClicked() {
  // Blocks a second press, which would start another payout.
  TogglePlayerInteraction(false);
  // Works on a copy of the amount, so _resultEarnedAmount is still whole when OnPopupExit reads
  // it.
  PlayScoreAnimation(_resultEarnedAmount, 0, _earnedAmountText.get(), "", nullptr);
  OnPopupExit(nullptr);
}

void GameOverPanel::OnRejectButtonClicked() {
  TogglePlayerInteraction(false);
  // Replaces the needle's multiplied amount with the plain one. The needle has to be stopped by
  // then, or its next update would multiply the amount again.
  if (_params) UpdateEarnedAmount(_params->EarnedCoin);
  PlayScoreAnimation(_resultEarnedAmount, 0, _earnedAmountText.get(), "", nullptr);
  OnPopupExit(nullptr);
}

void GameOverPanel::RequestRewardedVideo() {
  if (!_params) return;
  // The needle stops where it is: its factor is what the video earns.
  TogglePlayerInteraction(false);
  // Taken after the needle stops and kept by value, so later changes to the shown amount do not
  // alter the offer.
  const int offered = _resultEarnedAmount;
  std::shared_ptr<GameOverPanelParams> params = _params;
  engine::Handle<GameOverPanel> self(this);
  // Shared between two callbacks. The reward callback only notes the success; payment waits until
  // the video closes, and either signal is enough for the full amount.
  auto earned = std::make_shared<bool>(false);
  KelvoAds::RewardedAdCallbacks callbacks;
  callbacks.onReward = [earned] { *earned = true; };
  callbacks.onClosed = [self, params, offered, earned](bool rewarded) {
    GameOverPanel* p = self.get();
    // The record identifies the opening: if the panel has since been opened with another one, the
    // late result is ignored.
    if (!p || p->_params != params) return;
    // Watched to the end: the multiplied amount; closed early: what the reject button pays.
    p->OnAdResulted(rewarded || *earned);
    // With 1500 coins and the needle on 3, a watched video pays 4500 and one closed early pays
    // 1500.
    p->PayOut(rewarded || *earned ? offered : params->EarnedCoin);
  };
  callbacks.onFailed = [self, params](const std::string& reason) {
    GameOverPanel* p = self.get();
    if (!p || p->_params != params) return;
    p->_log.Debug("No rewarded video to show: " + reason);
    p->ShowAdsNotReady();
    // Nothing has been paid, so the player may choose again, and the needle starts over.
    p->TogglePlayerInteraction(true);
  };
  KelvoAds::KelAds::ShowRewarded(std::move(callbacks));
}

void GameOverPanel::ShowAdsNotReady() {
  KelvoNavigation::OverlayManager* overlays = KelvoNavigation::Nav::Overlay();
  if (!overlays || !overlays->Open(AdsNotReadyOverlayType)) return;
  CoroutineController::DoAfterGivenTime(
      AdsNotReadySeconds,
      [] {
        KelvoNavigation::OverlayManager* o = KelvoNavigation::Nav::Overlay();
        // Another overlay may have taken its place in the meantime; only one of this type is
        // closed. The callback captures nothing, so it does not depend on the panel.
        if (o && o->ActiveView() && o->ActiveParams() && o->ActiveParams()->ContentType == AdsNotReadyOverlayType)
          o->Close();
      },
      nullptr, false, true);
}

void GameOverPanel::PayOut(int amount) {
  // Has to come first, because both calls below read _resultEarnedAmount.
  UpdateEarnedAmount(amount);
  PlayScoreAnimation(_resultEarnedAmount, 0, _earnedAmountText.get(), "", nullptr);
  OnPopupExit(nullptr);
}

void GameOverPanel::PlayScoreAnimation(int startValue, int endValue, engine::Text* text, const std::string& prefix,
                                       std::function<void()> onScoreAnimationCompleted) {
  engine::Handle<engine::Text> target(text);
  // The tween's getter and setter share this value, which must outlive the call. The text is held
  // by handle, as it may be destroyed while counting.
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
  // The amount is passed by value here, which fixes what will be paid before the coins start to
  // fly.
  PlayMovingCoinAnimation(_resultEarnedAmount, nullptr, [cb = std::move(eventToTrigger)] {
    if (cb) cb();
  });
}

void GameOverPanel::PlayMovingCoinAnimation(int coin, std::function<void()> onFirstCoinCollected,
                                            std::function<void()> onLastCoinCollected) {
  // Both closures keep the record alive and do not capture the panel, so the result and
  // OnCompleted belong to this opening even if _params is replaced during the flight.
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
          // Runs after the optional callback, as the final step of the payout.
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
  // The list is kept, not cleared: the next ApplyLayout needs it to restore these scales.
  for (auto& h : _shrinkedElements)
    if (engine::Transform* t = h.get()) ShrinkElement(t);
  // Raises the header to y 225, from where the next opening drops it to 0.
  if (auto* top = _topArea.get()) top->SetAnchoredPosition({0, 225});
}

}  // namespace Game::Scripts
