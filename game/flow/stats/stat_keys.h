/*
 * Gives the string keys as compile-time constants, so that a mistyped identifier fails to build
 * instead of asking for a key that does not exist. Each constant's text equals its identifier. The
 * values are plain C string pointers: == on two of them compares addresses, so a match by text
 * needs std::string, std::string_view or strcmp.
 */
#pragma once
// The stats plugin's own key catalogue, for features this game does not have; none of these is
// registered in the game's stats (the game's keys are Game::Scripts::StatKeys).

namespace Plugins::OrvStats::Models::StatKeys {
inline constexpr const char* IsVip = "IsVip";
inline constexpr const char* FirstSession = "FirstSession";
inline constexpr const char* Ads = "Ads";
inline constexpr const char* InitialLaunchTime = "InitialLaunchTime";
inline constexpr const char* SubsEndDate = "SubsEndDate";
inline constexpr const char* LastActiveAt = "LastActiveAt";
inline constexpr const char* TotalPlayCount = "TotalPlayCount";
inline constexpr const char* TotalInterstitialCount = "TotalInterstitialCount";
inline constexpr const char* AdjustIdUpdated = "AdjustIdUpdated";
inline constexpr const char* GameStart = "GameStart";
inline constexpr const char* PushRegistered = "PushRegistered";
inline constexpr const char* PushSubscribed = "PushSubscribed";
inline constexpr const char* PushAsked = "PushAsked";
// PushToken is also the beginning of PushTokenSent, as AdjustId is of AdjustIdUpdated, so these
// keys have to be matched whole, not by prefix.
inline constexpr const char* PushToken = "PushToken";
inline constexpr const char* OneSignalId = "OneSignalId";
inline constexpr const char* PushTokenSent = "PushTokenSent";
inline constexpr const char* UnclaimedRewards = "UnclaimedRewards";
inline constexpr const char* Receipt = "Receipt";
inline constexpr const char* AdjustId = "AdjustId";
inline constexpr const char* RateUsGift = "RateUsGift";
inline constexpr const char* AbTestId = "AbTestId";
inline constexpr const char* AbTestGroup = "AbTestGroup";
inline constexpr const char* RateUsShown = "RateUsShown";
inline constexpr const char* Vibration = "Vibration";
}  // namespace Plugins::OrvStats::Models::StatKeys
