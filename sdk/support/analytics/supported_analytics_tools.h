#pragma once
// The analytics services the controller reports to.

namespace KelvoAnalytics {

enum class SupportedAnalyticsTools { GameAnalytics = 0, EngineAnalytics = 1 };

}  // namespace KelvoAnalytics
