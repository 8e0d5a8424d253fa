#pragma once
// The desktop stand-in for a rewarded-video network ("Local"): a full-screen sponsored card with
// a countdown and a close button. A video is ready a few seconds (real time) after the last one
// closed, and only while the device is online. The reward is earned when the countdown ends;
// closing the card earlier gives none. Each showing is recorded as one impression.

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "sdk/ads/kel_ads.h"

namespace KelvoAds {

class LocalRewardedAd : public engine::Component, public IRewardedAdService {
 public:
  static constexpr const char* Network = "Local";

  engine::Handle<engine::GameObject> _card;        // the card, hidden unless showing
  engine::Handle<engine::Text> _countdownText;     // "Reward in 5" ... "Reward earned"
  engine::Handle<engine::Button> _closeButton;
  float _loadSeconds = 3;   // real seconds from a request to a ready video
  float _watchSeconds = 5;  // real seconds the card must stay up to earn the reward

  void Load() override;
  bool IsReady() const override;
  void Show(RewardedAdCallbacks callbacks) override;
  // Closes the card: with the reward when its countdown has ended, else without.
  void OnCloseButtonClicked();

  bool showing() const { return _showing; }
  // True once the showing card's countdown has ended.
  bool rewardEarned() const { return _showing && _rewarded; }
  // Real seconds left on the showing card's countdown.
  float secondsLeft() const;

 protected:
  void Awake() override;
  void OnDestroy() override;
  void Update() override;

 private:
  void ShowCountdown();

  bool _loading = false, _loaded = false, _showing = false, _rewarded = false;
  float _loadElapsed = 0, _watched = 0;
  RewardedAdCallbacks _callbacks;
};

}  // namespace KelvoAds
