#pragma once
// Reports as custom events with their parameters to the engine vendor's analytics service.

#include "sdk/support/analytics/kel_analytics_connector_base.h"

namespace KelvoAnalytics {

class KelEngineAnalyticsConnector : public KelAnalyticsConnectorBase {
 public:
  std::string ConnectorName() const override { return "Engine Analytics"; }
  void Report(const std::string& eventName, std::optional<float> valueToSum,
              const KelvoUtils::JsonDict* parameters) override;
};

}  // namespace KelvoAnalytics
