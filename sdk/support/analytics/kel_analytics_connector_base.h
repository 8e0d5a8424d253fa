#pragma once
// One connector per analytics service. A connector subscribes its InitializeConnector to the
// controller's AnalyticsControllerInitialized when it is made; once initialised it hears every
// report. Its subscriptions end with it.

#include <optional>
#include <string>

#include "engine/core/event.h"
#include "sdk/support/log/kel_log.h"
#include "sdk/support/net/json.h"

namespace KelvoAnalytics {

class KelAnalyticsConnectorBase {
 public:
  KelAnalyticsConnectorBase();
  virtual ~KelAnalyticsConnectorBase() = default;
  KelAnalyticsConnectorBase(const KelAnalyticsConnectorBase&) = delete;
  KelAnalyticsConnectorBase& operator=(const KelAnalyticsConnectorBase&) = delete;

  // The service's name in log lines.
  virtual std::string ConnectorName() const = 0;
  // Starts listening to reports.
  virtual void InitializeConnector();
  // Passes one report on to the service (parameters null: absent).
  virtual void Report(const std::string& eventName, std::optional<float> valueToSum,
                      const KelvoUtils::JsonDict* parameters);

  // Shared by every connector.
  static const KelvoLog::KelLog& kelLog();

 private:
  engine::ScopedConnection _initializedLink;
  engine::ScopedConnection _reportLink;
};

}  // namespace KelvoAnalytics
