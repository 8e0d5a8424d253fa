/*
 * Runs a video as a small state machine on real time: loading, loaded, showing, rewarded. Awake
 * registers the component as the world's service and starts the first load; Update advances the
 * load and the countdown; closing the card starts the next load. The caller's callbacks are held
 * from Show until the close.
 */
#include "sdk/ads/local_rewarded_ad.h"

#include <cmath>
#include <string>

#include "engine/core/world.h"
#include "sdk/support/net/internet_connection_controller.h"

namespace KelvoAds {

using KelvoUtils::InternetConnectionController;

void LocalRewardedAd::Awake() {
  KelAds::SetService(this);
  if (engine::Button* b = _closeButton.get()) b->onClick.Add(this, &LocalRewardedAd::OnCloseButtonClicked);
  if (engine::GameObject* card = _card.get()) card->SetActive(false);
  Load();
}

void LocalRewardedAd::OnDestroy() {
  // Clears the entry only if it is still this object, so a service registered later stays in
  // place.
  if (KelAds::Service() == this) KelAds::SetService(nullptr);
}

void LocalRewardedAd::Load() {
  if (_loading || _loaded || _showing) return;
  _loading = true;
  _loadElapsed = 0;
}

bool LocalRewardedAd::IsReady() const { return _loaded && !_showing && InternetConnectionController::HasConnection(); }

void LocalRewardedAd::Show(RewardedAdCallbacks callbacks) {
  if (!IsReady()) {
    if (callbacks.onFailed) callbacks.onFailed(_showing ? "a video is already showing" : "no video is loaded");
    return;
  }
  _loaded = false;
  _showing = true;
  _rewarded = false;
  _watched = 0;
  _callbacks = std::move(callbacks);
  if (engine::GameObject* card = _card.get()) card->SetActive(true);
  ShowCountdown();
  KelAds::ReportImpression(Network, 0);
}

float LocalRewardedAd::secondsLeft() const { return _showing ? std::max(0.0f, _watchSeconds - _watched) : 0.0f; }

void LocalRewardedAd::ShowCountdown() {
  engine::Text* t = _countdownText.get();
  if (!t) return;
  // Rounds up, so 4.7 seconds left reads 5 and 0.3 reads 1; 0 is not shown while time remains.
  t->text = _rewarded ? std::string("Reward earned!")
                      : "Reward in " + std::to_string(static_cast<int>(std::ceil(secondsLeft())));
}

void LocalRewardedAd::Update() {
  const float dt = world().time().unscaledDeltaTime;
  if (_loading) {
    // The time also runs while offline: with 3 seconds to load and the connection back after 10,
    // the video is ready on the first update that sees it.
    _loadElapsed += dt;
    // Offline nothing loads; the request stands until the device is back.
    if (_loadElapsed >= _loadSeconds && InternetConnectionController::HasConnection()) {
      _loading = false;
      _loaded = true;
    }
  }
  if (!_showing || _rewarded) return;
  _watched += dt;
  if (_watched >= _watchSeconds) {
    _rewarded = true;
    ShowCountdown();
    if (_callbacks.onReward) _callbacks.onReward();
    return;
  }
  ShowCountdown();
}

void LocalRewardedAd::OnCloseButtonClicked() {
  if (!_showing) return;
  _showing = false;
  if (engine::GameObject* card = _card.get()) card->SetActive(false);
  // The callbacks are taken out and the state is reset before onClosed runs, so a callback that
  // calls Show again meets a closed card and cannot have its new callbacks overwritten.
  RewardedAdCallbacks callbacks = std::move(_callbacks);
  _callbacks = {};
  const bool rewarded = _rewarded;
  _rewarded = false;
  Load();
  if (callbacks.onClosed) callbacks.onClosed(rewarded);
}

}  // namespace KelvoAds
