/*
 * Decodes the backend's settings object and merges one settings record over another. FromJson
 * builds a fresh record from the JSON and notes each bad member in the caller's fault list instead
 * of failing as a whole; CopyFrom lays such a record over an existing one. The two share a
 * convention: an absent text stays null and an absent version stays 0, and CopyFrom reads both as
 * nothing sent. Flags have no such mark, so an absent one arrives as false.
 */
#include "sdk/gm/kel_gm_game_settings.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace KelvoGM {

using KelvoUtils::JsonDict;
using KelvoUtils::JsonValue;

// Members not listed keep their in-class defaults. The list follows declaration order, where the
// public flag comes before the private fields.
KelGmGameSettings::KelGmGameSettings(std::optional<std::string> appStoreId_, bool legacyMarketingEnabled_,
                                     bool subscriptionEnabled_, bool persistentProgressEnabled_)
    : PersistentProgressEnabled(persistentProgressEnabled_),
      appStoreId(std::move(appStoreId_)),
      subscriptionEnabled(subscriptionEnabled_),
      legacyMarketingEnabled(legacyMarketingEnabled_) {}

KelGmGameSettings KelGmGameSettings::FromJson(const JsonDict& object, std::vector<std::string>& faults) {
  KelGmGameSettings s;
  auto text = [&](const char* name, std::optional<std::string>& field) {
    const JsonValue* v = object.Find(name);
    // A JSON null counts as absent: the default stays and no fault is added.
    if (!v || v->IsNull()) return;
    if (v->IsString()) {
      field = std::string(v->AsString());
    } else {
      faults.push_back(std::string("\"") + name + "\" is not a string");
    }
  };
  auto flag = [&](const char* name, bool& field) {
    const JsonValue* v = object.Find(name);
    if (!v || v->IsNull()) return;
    if (v->IsBool()) {
      field = v->AsBool();
    } else {
      faults.push_back(std::string("\"") + name + "\" is not a boolean");
    }
  };
  text("adjustFirstOpenEvent", s.adjustFirstOpenEvent);
  text("adjustFirstLevelCompletedEvent", s.adjustFirstLevelCompletedEvent);
  text("adjustInterstitialAttemptEvent", s.adjustInterstitialAttemptEvent);
  text("adjustInterstitialShowEvent", s.adjustInterstitialShowEvent);
  text("adjustRewardedShowEvent", s.adjustRewardedShowEvent);
  text("adjustPaymentInitEvent", s.adjustPaymentInitEvent);
  text("adjustGiftEvent", s.adjustGiftEvent);
  if (const JsonValue* v = object.Find("minClientVersion"); v && !v->IsNull()) {
    const double d = v->AsDouble(NAN);
    // The range is tested on the double because converting a value beyond float range is
    // undefined. 1e39 is refused here, while 1e-50 passes and becomes 0, which CopyFrom then
    // treats as no version.
    if (v->IsNumber() && std::isfinite(d) && std::fabs(d) <= FLT_MAX) {
      s.minClientVersion = static_cast<float>(d);
    } else {
      faults.push_back("\"minClientVersion\" is not a number within float range");
    }
  }
  text("appStoreId", s.appStoreId);
  flag("trackProgress", s.trackProgress);
  flag("pushEnabled", s.pushEnabled);
  flag("liveTuneEnabled", s.liveTuneEnabled);
  flag("subscriptionEnabled", s.subscriptionEnabled);
  flag("leaderboardEnabled", s.leaderboardEnabled);
  flag("legacyMarketingEnabled", s.legacyMarketingEnabled);
  return s;
}

void KelGmGameSettings::CopyFrom(const KelGmGameSettings& r) {
  auto copyText = [](std::optional<std::string>& mine, const std::optional<std::string>& theirs) {
    // Tests presence, not content, so an empty string still replaces the text held here.
    if (theirs) mine = theirs;
  };
  copyText(adjustFirstOpenEvent, r.adjustFirstOpenEvent);
  copyText(adjustFirstLevelCompletedEvent, r.adjustFirstLevelCompletedEvent);
  copyText(adjustInterstitialAttemptEvent, r.adjustInterstitialAttemptEvent);
  copyText(adjustInterstitialShowEvent, r.adjustInterstitialShowEvent);
  copyText(adjustRewardedShowEvent, r.adjustRewardedShowEvent);
  copyText(adjustPaymentInitEvent, r.adjustPaymentInitEvent);
  copyText(adjustGiftEvent, r.adjustGiftEvent);
  copyText(appStoreId, r.appStoreId);
  // "Not zero": the smallest positive float is the denormal one.
  if (std::fabs(r.minClientVersion) > std::numeric_limits<float>::denorm_min()) minClientVersion = r.minClientVersion;
  // A plain bool cannot tell "absent" from "false": if the backend omits "pushEnabled", a true
  // held here turns false.
  trackProgress = r.trackProgress;
  pushEnabled = r.pushEnabled;
  liveTuneEnabled = r.liveTuneEnabled;
  subscriptionEnabled = r.subscriptionEnabled;
  leaderboardEnabled = r.leaderboardEnabled;
  legacyMarketingEnabled = r.legacyMarketingEnabled;
}

}  // namespace KelvoGM
