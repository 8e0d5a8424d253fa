/*
 * Connects an analytics connector to the controller in two stages: construction subscribes to the
 * controller's initialized event, and that event subscribes Report to the reports sent from then
 * on.
 */
#include "sdk/support/analytics/kel_analytics_connector_base.h"

#include "sdk/support/analytics/kel_analytics_controller.h"

namespace KelvoAnalytics {

const KelvoLog::KelLog& KelAnalyticsConnectorBase::kelLog() {
  static const KelvoLog::KelLog log("KelAnalyticsConnectorBase", KelvoLog::DebugLevels::Debug);
  return log;
}

KelAnalyticsConnectorBase::KelAnalyticsConnectorBase() {
  _initializedLink = KelAnalyticsController::AnalyticsControllerInitialized().Connect([this] { InitializeConnector(); });
}

void KelAnalyticsConnectorBase::InitializeConnector() {
  kelLog().Debug("Connector for " + ConnectorName() + " initializing.");
  // Held in a member so that the subscription lasts beyond this call.
  _reportLink = KelAnalyticsController::ReportSent().Connect(
      [this](const std::string& name, std::optional<float> value, const KelvoUtils::JsonDict* parameters) {
        Report(name, value, parameters);
      });
  kelLog().Debug(ConnectorName() + " Connector listening...");
}

// Only logs the attempt; the name, value and parameters are ignored here.
void KelAnalyticsConnectorBase::Report(const std::string&, std::optional<float>, const KelvoUtils::JsonDict*) {
  kelLog().Debug("Trying to send custom event report with " + ConnectorName());
}

}  // namespace KelvoAnalytics
