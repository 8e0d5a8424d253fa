#pragma once
// Who talks to the backend: game id and secret key, the device's identity, the install's
// first-launch facts and the flags kept in the platform key-value store ("gm..." keys).
//
// The secret key travels in every request body and nowhere else: it is never logged, and
// SecretKeyMask() is what log lines show in its place.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/event.h"
#include "engine/datetime/datetime.h"
#include "sdk/support/log/kel_log.h"

namespace KelvoGM {

class KelGmConfig {
 public:
  static constexpr const char* InitialLaunchTimeKey = "gmInitialLaunchTime";
  static constexpr const char* IsFirstSessionKey = "gmIsFirstTime";
  static constexpr const char* LastActiveAtKey = "gmLastActiveAt";
  static constexpr const char* IsAttributionUpdatedKey = "gmIsAttributionUpdated";
  static constexpr const char* PushTokenKey = "gmPushToken";
  static constexpr const char* IsPushTokenSentKey = "gmIsPushTokenSent";
  static constexpr const char* DeviceIdKey = "gmDeviceId";
  static constexpr const char* AdvertisingIdUpdatedKey = "gmAdvertisingIdUpdated";
  static constexpr const char* AdvertisingIdKey = "gmAdvertisingId";
  static constexpr const char* ZeroAdvertisingId = "00000000-0000-0000-0000-000000000000";

  // Reads or makes the device id, marks the first run, and asks for the advertising id.
  KelGmConfig(std::int32_t gameId, std::string secretKey);

  // Raised (in the current world) when the platform delivers a real advertising id.
  static engine::Event<>& AdvertisingIdReceived();
  // What log lines show instead of any secret key: always the same eight asterisks.
  static const char* SecretKeyMask() { return "********"; }

  // Asks the platform for the advertising id; the answer arrives in OnAdvertisingIdReceived.
  void GetAdvertisingId();
  // The platform's answer; an empty or all-zero id counts as no id.
  void OnAdvertisingIdReceived(const std::string& advertisingId, bool trackingEnabled, const std::string& error);
  // The text the handshake sends as "refSource".
  static const char* GetNonEmptyRefSource() { return "NotIntegrated"; }

  std::int32_t GameId = 0;
  std::string SecretKey;
  bool IsAdvertisingIdReceived = false;
  std::string DeviceId;
  std::string DeviceModel;
  std::string DeviceOs;
  std::string Language;
  bool IsFirstSession = false;
  std::int32_t AbTestId = 0;
  std::int32_t AbTestGroup = 0;

  // 1 on iOS, 2 on Android, otherwise KelGm::SimulatePlatform.
  int PlatformId() const;
  // Always 3.
  std::uint8_t Environment() const { return 3; }
  // The application version read as a decimal number; 0 when it is not one.
  float ClientVersion() const;
  // Whole days since the first launch date (UTC midnight), truncated toward zero.
  int UserAge() const;

  std::optional<std::string> AdvertisingId() const;
  void SetAdvertisingId(const std::optional<std::string>& value);
  std::optional<std::string> PushToken() const;
  void SetPushToken(const std::optional<std::string>& value);
  // Stored as the British long date (whole days); a missing or unreadable text reads as now.
  engine::DateTime InitialLaunchTime() const;
  void SetInitialLaunchTime(engine::DateTime value);
  engine::DateTime LastActiveAt() const;
  void SetLastActiveAt(engine::DateTime value);
  bool IsAttributionUpdated() const;
  void SetIsAttributionUpdated(bool value);
  bool IsPushTokenSent() const;
  void SetIsPushTokenSent(bool value);
  std::string SavedDeviceId() const;
  void SetSavedDeviceId(const std::string& value);
  bool IsAdvertisingIdUpdated() const;
  void SetIsAdvertisingIdUpdated(bool value);

 private:
  KelvoLog::KelLog Log{"KelGmConfig", KelvoLog::DebugLevels::Debug};
};

}  // namespace KelvoGM
