#pragma once
// Our stand-ins for the analytics and social services' SDKs. Each call they would make is written
// as one JSON line to "analytics.jsonl" in the data directory, so what would be sent can be seen
// and tested. A call whose line cannot be written fails (false, an error line in the log); it is
// never taken for sent.
//
//   {"service":"GameAnalytics","call":"NewDesignEvent","eventId":"E:a_1:b_x"}
//   {"service":"EngineAnalytics","call":"CustomEvent","eventName":"E","parameters":{"a":1,"b":"x"}}
//   {"service":"Facebook","call":"SetAdvertiserTrackingEnabled","enabled":false}

#include <filesystem>
#include <functional>
#include <string>

#include "sdk/support/net/json.h"

namespace KelvoAnalytics::Vendors {

// Where the lines go; process-wide, like the stores.
class VendorCallLog {
 public:
  static constexpr const char* FileName = "analytics.jsonl";
  // The folder of analytics.jsonl; empty (the default) means the desktop's data folder.
  static void SetDirectory(std::filesystem::path dir);
  static std::filesystem::path Path();
  // Appends `line` and a line break; false (and an error log line) when it was not written whole.
  static bool AppendLine(const std::string& line);
};

// The text of one parameter value: strings as they are, True/False, numbers in shortest form,
// lists and dictionaries as compact JSON, null as nothing.
std::string ValueText(const KelvoUtils::JsonValue& value);
// Compact JSON of a dictionary, members in their order.
std::string DictJson(const KelvoUtils::JsonDict& dict);

struct GameAnalyticsSdk {
  static bool SetCustomId(const std::string& id);
  static bool Initialize();
  static bool NewDesignEvent(const std::string& eventId);
};

struct EngineAnalyticsService {
  // parameters may be null (absent).
  static bool CustomEvent(const std::string& eventName, const KelvoUtils::JsonDict* parameters);
};

// The social SDK: initialisation completes at once, successfully when its line was written.
class FacebookSdk {
 public:
  static bool IsInitialized();
  // Calls onInitComplete once; onHideUnity is kept for the SDK's game-hidden reports.
  static void Init(std::function<void()> onInitComplete, std::function<void(bool)> onHideUnity);
  static bool SetAdvertiserTrackingEnabled(bool enabled);
  static bool ActivateApp();
  // The game-hidden callback given to Init (for tests and the platform layer); empty before.
  static const std::function<void(bool)>& HideUnityCallback();
  // Forgets the initialised state (a new run of the process).
  static void Reset();
};

}  // namespace KelvoAnalytics::Vendors
