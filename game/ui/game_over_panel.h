#pragma once
// The panel shown when a level ends: the headline, the coins earned, the emoji or the league
// table, and one of two button layouts. Claiming counts the amount down, flies coins to the
// counter, writes the level's outcome (the coins with the level and the backend's step, through
// GameController::CommitLevelOutcome) when the first coin lands and, one second after the last
// one, runs the record's OnCompleted (which moves the game on).
//
// Each opening picks its layout: the advertisement one when the panel offers it (_adsAvailable)
// and a rewarded video is ready now (KelvoAds::KelAds), else the plain one. The advertisement
// layout swings a needle over multiplier zones on real time; its claim stops the needle and shows
// the video: watched to its end it pays the needle's multiplied amount, closed early or
// unavailable (the ads-not-ready overlay shows, the needle swings again) it does not. Its reject
// button pays the unmultiplied amount.

#include <memory>
#include <vector>

#include "engine/core/handle.h"
#include "engine/tween/tween.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "game/flow/game_over_panel_params.h"
#include "game/ui/currency.h"
#include "game/ui/leaderboard/leaderboard_table_element.h"
#include "sdk/navigation/panel_view.h"
#include "sdk/support/log/kel_log.h"

namespace Game::Scripts {

struct AdGroup {
  engine::Handle<engine::RectTransform> MultiplierArea;
  engine::Handle<engine::RectTransform> EarnedAmountArea;
  engine::Handle<engine::GameObject> GroupMainObject;
  engine::Handle<engine::Text> EarnedAmountText;
  engine::Handle<engine::Button> ClaimButton;
  engine::Handle<engine::RectTransform> MultiplierGauge;
  engine::Handle<engine::RectTransform> MultiplierGaugeStartPos;
  engine::Handle<engine::RectTransform> MultiplierGaugeEndPos;
  engine::Handle<engine::RectTransform> InitialCoinTransform;
};

struct NonAdGroup {
  engine::Handle<engine::RectTransform> EarnedAmountArea;
  engine::Handle<engine::GameObject> GroupMainObject;
  engine::Handle<engine::Button> ClaimButton;
  engine::Handle<engine::Text> EarnedAmountText;
  engine::Handle<engine::RectTransform> InitialCoinTransform;
};

struct MultiplierField {
  MultiplierField() = default;
  MultiplierField(engine::RectTransform* field, engine::Text* fieldText, int multiplierValue)
      : Field(field), FieldText(fieldText), MultiplierValue(multiplierValue) {}
  engine::Handle<engine::RectTransform> Field;
  engine::Handle<engine::Text> FieldText;
  int MultiplierValue = 1;
};

// Marks a button that asks for a rewarded video; no behaviour.
class RewardedButtonBehaviour : public engine::Component {};

class GameOverPanel : public KelvoNavigation::Models::PanelView {
 public:
  static constexpr float TopPanelDropTime = 0.35f;
  static constexpr float ShrinkElementsExpansionTime = 0.2f;

  engine::Sprite _victoryEmoji, _defeatEmoji;
  std::vector<MultiplierField> _multiplierFields;  // left to right
  engine::Handle<engine::RectTransform> _topArea;
  engine::Handle<engine::RectTransform> _currencyElement;
  engine::Handle<engine::RectTransform> _emojiArea;
  engine::Handle<engine::Text> _levelCompleteMessage;
  engine::Handle<engine::GameObject> _emojiBackground;
  engine::Handle<engine::Image> _emojiImage;
  engine::Handle<MovingCoinAnimator> _movingCoin;
  engine::Handle<engine::Button> _rejectButton;
  engine::Handle<engine::Text> _multipliedAmountText;
  AdGroup _uiGroupWithAd;
  NonAdGroup _uiGroupWithNoAd;
  engine::Handle<CpiTemplate::KelvoFakeLeaderboard::UI::LeaderboardTableElement> _leaderboardTableElement;
  bool _isLeaderboardActive = true;
  bool _adsAvailable = true;  // offers the advertisement layout whenever a video is ready
  // Anchored heights of the headline and the league table in either layout.
  float _endMessageYWithAd = -47, _endMessageYWithNoAd = -117;
  float _leaderboardYWithAd = 120, _leaderboardYWithNoAd = 50;

  static constexpr const char* AdsNotReadyOverlayType = "AdsNotReadyOverlay";
  static constexpr float AdsNotReadySeconds = 2.0f;  // real seconds the overlay stays

  CpiTemplate::KelvoFakeLeaderboard::UI::LeaderboardTableElement* LeaderboardTableElement() const {
    return _leaderboardTableElement.get();
  }
  int ResultEarnedAmount() const { return _resultEarnedAmount; }
  void SetResultEarnedAmount(int value) { UpdateEarnedAmount(value); }
  // The active layout's claim button (null before the first opening).
  engine::Button* ClaimButton() const { return _claimButton.get(); }
  // True while this opening shows the advertisement layout.
  bool AdLayout() const { return _adLayout; }
  const GameOverPanelParams* params() const { return _params.get(); }

  // Hides the view, then runs the closing steps.
  void Close() override;
  // Closing steps: report closed, reset the table, shrink the elements, lift the header.
  void OnClosed() override;

  void OnClaimButtonClicked();
  // Advertisement layout's claim: stops the needle and shows a rewarded video.
  void RequestRewardedVideo();
  void OnRejectButtonClicked();
  void OnAdResulted(bool isRewardedWatched) { (void)isRewardedWatched; }
  // Sets the amount that will be paid and shows it.
  void UpdateEarnedAmount(int earnedAmount);

  // The factor of the first zone strictly right of the needle's x; the last zone's when none is.
  static int PickMultiplier(float needleX, const std::vector<float>& fieldXs, const std::vector<int>& values);

 protected:
  void Open(std::shared_ptr<KelvoNavigation::Models::PanelParams> panelParams) override;

 private:
  void InitializePanel();
  void ApplyLayout();
  void PayOut(int amount);
  void ShowAdsNotReady();
  void InitializeClaimButton();
  void InitializeRejectButton();
  void InitializeGroup();
  void InitializeCurrencyElement();
  void InitializeMultiplier();
  void InitializeEndMessage();
  void InitializeReplaceableGroups();
  void InitializeLeaderboard();
  void InitializeEmoji();
  void InitializeMovingCoinAnimator();
  void UpdatePanel();
  void UpdateCurrencyElement();
  void UpdateEndMessage();
  void UpdateEmoji();
  void UpdateMultiplierElement();
  void PlayTopPanelAnimation();
  void ToggleGaugeMovement(bool isEnabled);
  void TogglePlayerInteraction(bool canPlayerInteract);
  void PlayScoreAnimation(int startValue, int endValue, engine::Text* text, const std::string& prefix,
                          std::function<void()> onScoreAnimationCompleted);
  void PlayMovingCoinAnimation(int coin, std::function<void()> onFirstCoinCollected,
                               std::function<void()> onLastCoinCollected);
  void OnPopupExit(std::function<void()> eventToTrigger);
  void UpdateCoinAmountText(engine::Text* text, int amount);
  void AddElementToShrinkList(engine::Transform* element);
  void ShrinkElement(engine::Transform* element);
  void ExpandShrinkElements();
  void GrowRejectButton();

  KelvoLog::KelLog _log{"GameOverPanel", KelvoLog::DebugLevels::Debug};
  std::vector<engine::Handle<engine::Transform>> _shrinkedElements;
  std::shared_ptr<GameOverPanelParams> _params;
  engine::Handle<engine::Text> _earnedAmountText;
  engine::Handle<engine::Button> _claimButton;
  engine::Tween _emojiBackgroundTweener;
  bool _isFirstOpen = true;
  bool _adLayout = false;
  int _resultEarnedAmount = 0;
};

}  // namespace Game::Scripts
