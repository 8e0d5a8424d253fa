#include "sdk/support/analytics/kel_analytics_controller.h"

#include "engine/core/world_local.h"
#include "engine/storage/key_value_store.h"

namespace KelvoAnalytics {

namespace {
struct AnalyticsState {
  engine::Event<const std::string&, std::optional<float>, const KelvoUtils::JsonDict*> reportSent;
};
}  // namespace

engine::EventSink<const std::string&, std::optional<float>, const KelvoUtils::JsonDict*>
KelAnalyticsController::ReportSent() {
  return engine::WorldLocal<AnalyticsState>::Get().reportSent.Sink();
}

void KelAnalyticsController::Report(const std::string& eventName, std::optional<float> valueToSum,
                                    const KelvoUtils::JsonDict* parameters) {
  auto& event = engine::WorldLocal<AnalyticsState>::Get().reportSent;
  if (event.size() > 0) event.Raise(eventName, valueToSum, parameters);
}

void KelAnalyticsController::ReportFirstLevelCompleted() {
  if (FirstLevelCompleted()) return;
  SetFirstLevelCompleted(true);
  Report("FirstLevelCompleted");
}

bool KelAnalyticsController::FirstLevelCompleted() {
  return engine::storage::KeyValueStore::Default().GetInt(_firstLevelCompletedKey) == 1;
}

void KelAnalyticsController::SetFirstLevelCompleted(bool value) {
  engine::storage::KeyValueStore::Default().SetInt(_firstLevelCompletedKey, value ? 1 : 0);
}

}  // namespace KelvoAnalytics
