/*
 * Gathers the identity and first-launch facts of this install, part in plain fields filled at
 * construction, part in the platform key-value store. The constructor settles the device id, marks
 * the first session, then asks for the advertising id, whose answer arrives within the same call.
 * The accessors at the end go to the store on every call through the typed helpers, so a second
 * config object sees what the first one wrote.
 */
#include "sdk/gm/kel_gm_config.h"

#include <charconv>
#include <cmath>

#include "engine/core/world.h"
#include "engine/core/world_local.h"
#include "engine/platform/device.h"
#include "engine/storage/key_value_store.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/support/utils/device_utility.h"

namespace KelvoGM {

namespace {
struct ConfigState {
  engine::Event<> advertisingIdReceived;
};

engine::storage::KeyValueStore& Store() { return engine::storage::KeyValueStore::Default(); }

// The store has no bool here, so flags are kept as 1 or 0; a missing key, or any number but 1,
// reads as false.
bool GetBool(const char* key) { return Store().GetInt(key, 0) == 1; }
void SetBool(const char* key, bool v) { Store().SetInt(key, v ? 1 : 0); }

// Keeps "nothing stored" (nullopt) apart from "stored but empty" (an empty text);
// SetOptionalString deletes the key to get back to the first state.
std::optional<std::string> GetOptionalString(const char* key) {
  if (!Store().HasKey(key)) return std::nullopt;
  return Store().GetString(key);
}
void SetOptionalString(const char* key, const std::optional<std::string>& v) {
  if (v) {
    Store().SetString(key, *v);
  } else {
    Store().DeleteKey(key);
  }
}

engine::DateTime GetDate(const char* key) {
  if (Store().HasKey(key)) {
    if (std::optional<engine::DateTime> d = engine::DateTime::ParseInvariant(Store().GetString(key))) return *d;
  }
  return engine::DateTime::UtcNow();
}
// Writes the day alone, such as "01 March 2026", so the time of day is lost and GetDate gives back
// the start of that day.
void SetDate(const char* key, engine::DateTime value) {
  Store().SetString(key, value.ToString("D", engine::DateCulture::EnGb));
}

// With no current world the facts come from a function-local object, built on the first such call
// and kept until the program ends. SystemLanguage does the same.
std::string ApplicationVersion() {
  engine::World* w = engine::World::Current();
  if (w) return w->GetService<engine::DeviceFacts>().ApplicationVersion();
  static const engine::DeviceFacts machine;
  return machine.ApplicationVersion();
}

std::string SystemLanguage() {
  engine::World* w = engine::World::Current();
  if (w) return w->GetService<engine::DeviceFacts>().SystemLanguage();
  static const engine::DeviceFacts machine;
  return machine.SystemLanguage();
}
}  // namespace

engine::Event<>& KelGmConfig::AdvertisingIdReceived() { return engine::WorldLocal<ConfigState>::Get().advertisingIdReceived; }

KelGmConfig::KelGmConfig(std::int32_t gameId, std::string secretKey) : GameId(gameId), SecretKey(std::move(secretKey)) {
  DeviceId = SavedDeviceId();
  // An empty saved id counts as missing. The new id is saved at once, so the next run reads it
  // back instead of making another.
  if (DeviceId.empty()) {
    DeviceId = KelvoUtils::DeviceUtility::GetDeviceUniqueId();
    SetSavedDeviceId(DeviceId);
  }
  Language = SystemLanguage();
  DeviceModel = KelvoUtils::DeviceUtility::GetDeviceModel();
  DeviceOs = KelvoUtils::DeviceUtility::GetDeviceOs();
  // The presence of the key marks an earlier run, not its value, which is why 0 is written and
  // GetBool would be the wrong test here.
  if (!Store().HasKey(IsFirstSessionKey)) {
    IsFirstSession = true;
    Store().SetInt(IsFirstSessionKey, 0);
    SetInitialLaunchTime(engine::DateTime::UtcNow());
  } else {
    IsFirstSession = false;
  }
  GetAdvertisingId();
}

void KelGmConfig::GetAdvertisingId() {
  // This desktop build has no advertising identifier service: the answer is "no id", at once.
  engine::World* w = engine::World::Current();
  // Without a world the id is empty and tracking is off, which OnAdvertisingIdReceived handles as
  // "no id".
  std::string id = w ? w->GetService<engine::DeviceFacts>().AdvertisingIdentifier() : std::string();
  bool tracking = w && w->GetService<engine::DeviceFacts>().AdvertisingTrackingEnabled();
  OnAdvertisingIdReceived(id, tracking, "");
}

void KelGmConfig::OnAdvertisingIdReceived(const std::string& advertisingId, bool trackingEnabled, const std::string&) {
  Log.Debug("Advertising Id Received. Id: " + advertisingId + ", TrackingEnabled: " + (trackingEnabled ? "True" : "False"));
  // Set before the branch, so it means that an answer came, not that there is an id.
  IsAdvertisingIdReceived = true;
  // An empty id is a platform without one: stored empty, like the all-zero id.
  if (advertisingId.empty() || advertisingId == ZeroAdvertisingId) {
    SetAdvertisingId(std::string());
    return;
  }
  // Stored before the event is raised, so a subscriber can already read the new id through
  // AdvertisingId().
  SetAdvertisingId(advertisingId);
  AdvertisingIdReceived().Raise();
}

int KelGmConfig::PlatformId() const { return KelGm::SimulatePlatform(); }

float KelGmConfig::ClientVersion() const {
  const std::string v = ApplicationVersion();
  float f = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), f, std::chars_format::fixed);
  // The whole text must be one finite number: "1.3" gives 1.3, but "1.2.3" stops at the second dot
  // and gives 0. With 0, IsUpdateRequired asks for an update at any positive minimum.
  if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(f)) return 0;
  return f;
}

int KelGmConfig::UserAge() const {
  const engine::TimeSpan age = engine::DateTime::UtcNow() - InitialLaunchTime();
  // Truncation makes a clock set back by half a day give 0, where rounding down would give -1.
  return static_cast<int>(std::trunc(age.TotalDays()));
}

std::optional<std::string> KelGmConfig::AdvertisingId() const { return GetOptionalString(AdvertisingIdKey); }
void KelGmConfig::SetAdvertisingId(const std::optional<std::string>& v) { SetOptionalString(AdvertisingIdKey, v); }
std::optional<std::string> KelGmConfig::PushToken() const { return GetOptionalString(PushTokenKey); }
void KelGmConfig::SetPushToken(const std::optional<std::string>& v) { SetOptionalString(PushTokenKey, v); }
engine::DateTime KelGmConfig::InitialLaunchTime() const { return GetDate(InitialLaunchTimeKey); }
// Converted to UTC before the time is dropped, since a local evening can fall on another UTC day.
void KelGmConfig::SetInitialLaunchTime(engine::DateTime v) { SetDate(InitialLaunchTimeKey, v.ToUniversalTime()); }
engine::DateTime KelGmConfig::LastActiveAt() const { return GetDate(LastActiveAtKey); }
void KelGmConfig::SetLastActiveAt(engine::DateTime v) { SetDate(LastActiveAtKey, v); }
bool KelGmConfig::IsAttributionUpdated() const { return GetBool(IsAttributionUpdatedKey); }
void KelGmConfig::SetIsAttributionUpdated(bool v) { SetBool(IsAttributionUpdatedKey, v); }
bool KelGmConfig::IsPushTokenSent() const { return GetBool(IsPushTokenSentKey); }
void KelGmConfig::SetIsPushTokenSent(bool v) { SetBool(IsPushTokenSentKey, v); }
std::string KelGmConfig::SavedDeviceId() const { return Store().GetString(DeviceIdKey, ""); }
void KelGmConfig::SetSavedDeviceId(const std::string& v) { Store().SetString(DeviceIdKey, v); }
bool KelGmConfig::IsAdvertisingIdUpdated() const { return GetBool(AdvertisingIdUpdatedKey); }
void KelGmConfig::SetIsAdvertisingIdUpdated(bool v) { SetBool(AdvertisingIdUpdatedKey, v); }

}  // namespace KelvoGM
