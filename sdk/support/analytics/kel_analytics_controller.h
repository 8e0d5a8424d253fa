#pragma once
// The single entry for analytics events: a report is raised as ReportSent, which the connectors
// (one per analytics service) listen to. The controller is a component of the first scene that
// survives scene loads; at wake it makes the connectors, carries over the flag of earlier
// versions, raises AnalyticsControllerInitialized, at which the connectors start listening, and
// then reports "FirstOpen" on the first session once the backend client is initialised (at once
// when it already is). Other reports made before the wake reach no one.
//
// The first-level-completed report goes out at most once per installation, remembered under
// "gmFirstLevelCompleted" in the platform key-value store. The events belong to the current world.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "sdk/support/analytics/kel_analytics_connector_base.h"
#include "sdk/support/analytics/supported_analytics_tools.h"
#include "sdk/support/log/kel_log.h"
#include "sdk/support/net/json.h"

namespace engine {
class ComponentRegistry;
}

namespace KelvoAnalytics {

class KelAnalyticsController : public engine::Component {
 public:
  static constexpr const char* _firstLevelCompletedKey = "gmFirstLevelCompleted";
  static constexpr const char* _facebookFirstLevelCompletedKey = "facebookFirstLevelCompleted";

  // Raised for every report: event name, value to sum (may be absent), parameters (null: absent).
  static engine::EventSink<const std::string&, std::optional<float>, const KelvoUtils::JsonDict*> ReportSent();
  // Raised once the controller has initialised; connectors start then.
  static engine::EventSink<> AnalyticsControllerInitialized();

  // Raises ReportSent with the three values if anyone listens.
  static void Report(const std::string& eventName, std::optional<float> valueToSum = std::nullopt,
                     const KelvoUtils::JsonDict* parameters = nullptr);
  // Reports "FirstLevelCompleted" unless the installation already did.
  static void ReportFirstLevelCompleted();
  // Carry-over of the old flag, AnalyticsControllerInitialized, then the first-open report.
  static void Initialize();

  // The stored first-level flag: the integer 1 is true, anything else false.
  static bool FirstLevelCompleted();
  static void SetFirstLevelCompleted(bool value);

  // The connector of one service, or nullptr.
  KelAnalyticsConnectorBase* Connector(SupportedAnalyticsTools tool) const;

 protected:
  void Awake() override;

 private:
  std::map<SupportedAnalyticsTools, std::unique_ptr<KelAnalyticsConnectorBase>> _kelvoAnalyticsConnectors;
};

// Registers "KelAnalyticsController".
void RegisterAnalyticsComponents(engine::ComponentRegistry& registry);

}  // namespace KelvoAnalytics
