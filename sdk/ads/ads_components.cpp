/*
 * Registers LocalRewardedAd with its three object fields and two times; the values 3 and 5 repeat
 * the member initializers in the class, so change them together.
 */
#include "sdk/ads/ads_components.h"

#include "sdk/ads/local_rewarded_ad.h"

namespace KelvoAds {

void RegisterAdsComponents(engine::ComponentRegistry& r) {
  r.Register<LocalRewardedAd>("LocalRewardedAd")
      .Field("_card", &LocalRewardedAd::_card)
      .Field("_countdownText", &LocalRewardedAd::_countdownText)
      .Field("_closeButton", &LocalRewardedAd::_closeButton)
      .Field("_loadSeconds", &LocalRewardedAd::_loadSeconds, 3.0f)
      .Field("_watchSeconds", &LocalRewardedAd::_watchSeconds, 5.0f);
}

}  // namespace KelvoAds
