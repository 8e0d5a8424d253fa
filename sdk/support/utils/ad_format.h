#pragma once
#include <cstdint>

namespace KelvoUtils::Models {

// Advertisement formats counted by the session reporter.
enum class AdFormat : std::int32_t { None = 0, Banner = 1, Interstitial = 2, RewardedVideo = 3, Native = 4 };

}  // namespace KelvoUtils::Models
