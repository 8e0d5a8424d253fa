#pragma once
// The game settings: the designer's record on the controller (GameSettings) and the backend's
// record merged over it (KelGmGameSettings), read by the other parts of the client.

#include <optional>
#include <string>
#include <vector>

#include "sdk/support/net/json.h"

namespace KelvoGM {

// The controller's designer-set record.
struct GameSettings {
  std::string AppStoreId{};
  bool PersistentProgressEnabled = false;
  bool SubscriptionEnabled = false;     // not stored with the scene: false at start
  bool LegacyMarketingEnabled = false;  // not stored with the scene: false at start
};

class KelGmGameSettings {
 public:
  // Every field at its default: texts null, numbers 0, flags false.
  KelGmGameSettings() = default;
  // The controller's initial record.
  KelGmGameSettings(std::optional<std::string> appStoreId, bool legacyMarketingEnabled, bool subscriptionEnabled,
                    bool persistentProgressEnabled);

  // Decodes the handshake's "gameSettings" object member by member. Absent members keep their
  // defaults; so does a member of the wrong type (or a version outside float range), and a line
  // naming it is added to `faults`.
  static KelGmGameSettings FromJson(const KelvoUtils::JsonDict& object, std::vector<std::string>& faults);

  // Merges the backend's record over this one: texts only when not null, the minimum version only
  // when not zero, every flag always; PersistentProgressEnabled is kept.
  void CopyFrom(const KelGmGameSettings& received);

  const std::optional<std::string>& AdjustFirstOpenEventToken() const { return adjustFirstOpenEvent; }
  const std::optional<std::string>& AdjustFirstLevelCompletedEvent() const { return adjustFirstLevelCompletedEvent; }
  const std::optional<std::string>& AdjustInterstitialAttemptEvent() const { return adjustInterstitialAttemptEvent; }
  const std::optional<std::string>& AdjustInterstitialShowEvent() const { return adjustInterstitialShowEvent; }
  const std::optional<std::string>& AdjustRewardedShowEvent() const { return adjustRewardedShowEvent; }
  const std::optional<std::string>& AdjustPaymentInitEventToken() const { return adjustPaymentInitEvent; }
  const std::optional<std::string>& AdjustGiftEventToken() const { return adjustGiftEvent; }
  float MinClientVersion() const { return minClientVersion; }
  const std::optional<std::string>& AppStoreId() const { return appStoreId; }
  bool TrackProgress() const { return trackProgress; }
  bool PushEnabled() const { return pushEnabled; }
  bool LiveTuneEnabled() const { return liveTuneEnabled; }
  bool SubscriptionEnabled() const { return subscriptionEnabled; }
  bool LeaderboardEnabled() const { return leaderboardEnabled; }
  bool LegacyMarketingEnabled() const { return legacyMarketingEnabled; }

  // The designer's flag; never read from the backend.
  bool PersistentProgressEnabled = false;

 private:
  std::optional<std::string> adjustFirstOpenEvent;
  std::optional<std::string> adjustFirstLevelCompletedEvent;
  std::optional<std::string> adjustInterstitialAttemptEvent;
  std::optional<std::string> adjustInterstitialShowEvent;
  std::optional<std::string> adjustRewardedShowEvent;
  std::optional<std::string> adjustPaymentInitEvent;
  std::optional<std::string> adjustGiftEvent;
  float minClientVersion = 0;
  std::optional<std::string> appStoreId;
  bool trackProgress = false;
  bool pushEnabled = false;
  bool liveTuneEnabled = false;
  bool subscriptionEnabled = false;
  bool leaderboardEnabled = false;
  bool legacyMarketingEnabled = false;
};

}  // namespace KelvoGM
