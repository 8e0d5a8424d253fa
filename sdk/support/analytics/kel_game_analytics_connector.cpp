/*
 * Sends reports to Game Analytics as design events once the backend client is initialised, since
 * the SDK's custom id is the client's player id. Both the start and the reports are handed to the
 * client as callbacks, and a report's callback may run before the start's. The shared pending
 * record settles that order: ids made too early are stored there, and the start callback sends
 * them after the SDK has been initialised.
 */
#include "sdk/support/analytics/kel_game_analytics_connector.h"

#include <memory>

#include "sdk/gm/kel_gm.h"
#include "sdk/support/analytics/vendor_sdks.h"

namespace KelvoAnalytics {

void KelGameAnalyticsConnector::InitializeConnector() {
  KelAnalyticsConnectorBase::InitializeConnector();
  kelLog().Debug("Waiting for Rezi Zodezo to initialize.");
  // The callback may outlive the connector, so it holds the pending record weakly and touches no
  // member of the connector.
  std::weak_ptr<Pending> pending = _pending;
  KelvoGM::KelGm::DoAfterInitialized(std::function<void()>([pending] {
    kelLog().Debug("Rezi Zodezo initialized. Initializing the SDK.");
    // The player id is known once the client is initialised, and it is passed on before the SDK
    // starts.
    Vendors::GameAnalyticsSdk::SetCustomId(std::to_string(KelvoGM::KelGm::PlayerId()));
    kelLog().Debug("Starting  to initialize the SDK");
    kelLog().Debug("Initializing the GameAnalytics SDK");
    Vendors::GameAnalyticsSdk::Initialize();
    std::shared_ptr<Pending> p = pending.lock();
    if (!p) return;
    // From here on a report's callback sends its id directly instead of adding it to the list that
    // is about to be sent.
    p->sdkStarted = true;
    std::vector<std::string> ids = std::move(p->eventIds);
    p->eventIds.clear();
    for (const std::string& id : ids) {
      kelLog().Debug("Game Analytics sending New Design Event");
      Vendors::GameAnalyticsSdk::NewDesignEvent(id);
    }
  }));
}

void KelGameAnalyticsConnector::Report(const std::string& eventName, std::optional<float> valueToSum,
                                       const KelvoUtils::JsonDict* parameters) {
  KelAnalyticsConnectorBase::Report(eventName, valueToSum, parameters);
  // The caller's dictionary lives only for the report: hold a copy until the client is ready.
  std::shared_ptr<const KelvoUtils::JsonDict> held =
      parameters ? std::make_shared<const KelvoUtils::JsonDict>(*parameters) : nullptr;
  std::weak_ptr<Pending> pending = _pending;
  KelvoGM::KelGm::DoAfterInitialized(std::function<void()>([eventName, held, pending] {
    // The id is built when the callback runs, not when the report is made, so the warning about an
    // empty dictionary can appear much later than the report.
    const std::string id = MapDictionaryToHierarchyString(eventName, held.get());
    std::shared_ptr<Pending> p = pending.lock();
    if (!p) return;  // the connector is gone, and the SDK with it
    if (!p->sdkStarted) {
      p->eventIds.push_back(id);
      return;
    }
    kelLog().Debug("Game Analytics sending New Design Event");
    Vendors::GameAnalyticsSdk::NewDesignEvent(id);
  }));
}

std::string KelGameAnalyticsConnector::MapDictionaryToHierarchyString(const std::string& eventName,
                                                                      const KelvoUtils::JsonDict* parameters) {
  std::string id = eventName;
  if (!parameters) return id;
  // Null and empty parameters both give the bare event name, but an empty dictionary is also
  // logged as a likely mistake.
  if (parameters->empty()) {
    kelLog().Debug("You have tried to send an event with empty parameters dictionary in " + eventName +
                   " event. You either forgot to add keys in that dictionary, or unnecessarily added that "
                   "parameter variable.");
    return id;
  }
  int pairs = 0;
  for (const auto& [key, value] : *parameters) {
    // The count is compared before it is raised, so four entries pass and the fifth ends the loop.
    // For event "E" with a = 1 and b = "x" the id becomes "E:a_1:b_x".
    if (pairs++ == MaxDesignEventPairs) break;
    id += ":" + key.str() + "_" + Vendors::ValueText(value);
  }
  return id;
}

}  // namespace KelvoAnalytics
