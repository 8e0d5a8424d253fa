#pragma once
// Reports as GameAnalytics design events, "Name:key_value:..." with at most four pairs. The SDK
// starts, and reports go out, once the backend client is initialised; earlier reports are held.

#include <memory>
#include <vector>

#include "sdk/support/analytics/kel_analytics_connector_base.h"

namespace KelvoAnalytics {

class KelGameAnalyticsConnector : public KelAnalyticsConnectorBase {
 public:
  static constexpr int MaxDesignEventPairs = 4;

  std::string ConnectorName() const override { return "Game Analytics"; }
  void InitializeConnector() override;
  void Report(const std::string& eventName, std::optional<float> valueToSum,
              const KelvoUtils::JsonDict* parameters) override;

  // The design event id: the name, then ":" key "_" value for the first four entries.
  static std::string MapDictionaryToHierarchyString(const std::string& eventName,
                                                    const KelvoUtils::JsonDict* parameters);

 private:
  // Design events made before the SDK has started (the first-open report comes at the same
  // moment as the start) wait here and go out right after it.
  struct Pending {
    bool sdkStarted = false;
    std::vector<std::string> eventIds;
  };
  std::shared_ptr<Pending> _pending = std::make_shared<Pending>();
};

}  // namespace KelvoAnalytics
