#pragma once
// The single entry for analytics events: a report is raised as ReportSent, which the connectors
// (one per analytics service) listen to. The first-level-completed report goes out at most once
// per installation, remembered under "gmFirstLevelCompleted" in the platform key-value store.
//
// The events belong to the current world; the flag is on disk.

#include <optional>
#include <string>

#include "engine/core/event.h"
#include "sdk/support/net/json.h"

namespace KelvoAnalytics {

class KelAnalyticsController {
 public:
  static constexpr const char* _firstLevelCompletedKey = "gmFirstLevelCompleted";

  // Raised for every report: event name, value to sum (may be absent), parameters (null: absent).
  static engine::EventSink<const std::string&, std::optional<float>, const KelvoUtils::JsonDict*> ReportSent();

  // Raises ReportSent with the three values if anyone listens.
  static void Report(const std::string& eventName, std::optional<float> valueToSum = std::nullopt,
                     const KelvoUtils::JsonDict* parameters = nullptr);
  // Reports "FirstLevelCompleted" unless the installation already did.
  static void ReportFirstLevelCompleted();

  // The stored first-level flag: the integer 1 is true, anything else false.
  static bool FirstLevelCompleted();
  static void SetFirstLevelCompleted(bool value);
};

}  // namespace KelvoAnalytics
