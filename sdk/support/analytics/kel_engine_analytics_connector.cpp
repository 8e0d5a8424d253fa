/*
 * Passes a report to the engine vendor's service at once, without waiting for the backend client;
 * the value to sum goes to the base class but not to the service.
 */
#include "sdk/support/analytics/kel_engine_analytics_connector.h"

#include "sdk/support/analytics/vendor_sdks.h"

namespace KelvoAnalytics {

void KelEngineAnalyticsConnector::Report(const std::string& eventName, std::optional<float> valueToSum,
                                         const KelvoUtils::JsonDict* parameters) {
  KelAnalyticsConnectorBase::Report(eventName, valueToSum, parameters);
  kelLog().Debug("Engine Analytics sending Custom Event");
  Vendors::EngineAnalyticsService::CustomEvent(eventName, parameters);
}

}  // namespace KelvoAnalytics
