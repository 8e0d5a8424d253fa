#pragma once
// Makes the advertising stand-in available to content files ("LocalRewardedAd").

#include "engine/content/component_registry.h"

namespace KelvoAds {

void RegisterAdsComponents(engine::ComponentRegistry& registry);

}  // namespace KelvoAds
