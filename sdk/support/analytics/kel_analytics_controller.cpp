/*
 * Passes analytics reports from static calls to whichever connectors listen, through events kept
 * per world. Because the events are not members of the component, Report can be called without a
 * controller, but a new world starts with no listeners. The first-level flag lives in the
 * key-value store instead and so outlasts the world. Awake ties these together: it makes the
 * connectors and then runs Initialize.
 */
#include "sdk/support/analytics/kel_analytics_controller.h"

#include "engine/content/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/world_local.h"
#include "engine/storage/key_value_store.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/support/analytics/kel_engine_analytics_connector.h"
#include "sdk/support/analytics/kel_game_analytics_connector.h"

namespace KelvoAnalytics {

namespace {
struct AnalyticsState {
  engine::Event<const std::string&, std::optional<float>, const KelvoUtils::JsonDict*> reportSent;
  engine::Event<> initialized;
};
AnalyticsState& State() { return engine::WorldLocal<AnalyticsState>::Get(); }
const KelvoLog::KelLog& Log() {
  static const KelvoLog::KelLog log("KelAnalyticsController", KelvoLog::DebugLevels::Debug);
  return log;
}
engine::storage::KeyValueStore& Store() { return engine::storage::KeyValueStore::Default(); }
}  // namespace

engine::EventSink<const std::string&, std::optional<float>, const KelvoUtils::JsonDict*>
KelAnalyticsController::ReportSent() {
  return State().reportSent.Sink();
}

engine::EventSink<> KelAnalyticsController::AnalyticsControllerInitialized() { return State().initialized.Sink(); }

void KelAnalyticsController::Report(const std::string& eventName, std::optional<float> valueToSum,
                                    const KelvoUtils::JsonDict* parameters) {
  auto& event = State().reportSent;
  if (event.size() > 0) event.Raise(eventName, valueToSum, parameters);
}

void KelAnalyticsController::ReportFirstLevelCompleted() {
  if (FirstLevelCompleted()) return;
  // Stored before the report is raised, so a listener that calls this method again returns at
  // once.
  SetFirstLevelCompleted(true);
  Report("FirstLevelCompleted");
}

void KelAnalyticsController::Initialize() {
  Log().Debug("Initializing the controller.");
  // Only the key's presence is tested, not its value. The key is left in place, so each later
  // start sets the same flag again, which changes nothing.
  if (Store().HasKey(_facebookFirstLevelCompletedKey)) {
    Log().Debug("Replacing facebook level completed key.");
    SetFirstLevelCompleted(true);
  }
  // The connectors listen first: a client that is initialised already runs the first-open step at
  // once, and a report raised before anyone listens is lost.
  State().initialized.Raise();
  // The callback may run now or much later, so it captures nothing and reads the configuration
  // only when called.
  KelvoGM::KelGm::DoAfterInitialized(std::function<void()>([] {
    if (KelvoGM::KelGmConfig* config = KelvoGM::KelGm::Config(); config && config->IsFirstSession) Report("FirstOpen");
  }));
}

bool KelAnalyticsController::FirstLevelCompleted() { return Store().GetInt(_firstLevelCompletedKey) == 1; }

void KelAnalyticsController::SetFirstLevelCompleted(bool value) { Store().SetInt(_firstLevelCompletedKey, value ? 1 : 0); }

// The map keeps ownership, so the pointer is good only as long as this controller.
KelAnalyticsConnectorBase* KelAnalyticsController::Connector(SupportedAnalyticsTools tool) const {
  auto it = _kelvoAnalyticsConnectors.find(tool);
  return it == _kelvoAnalyticsConnectors.end() ? nullptr : it->second.get();
}

void KelAnalyticsController::Awake() {
  gameObject().SetKeepAcrossLoads(true);
  // The connectors must exist before Initialize: they subscribe in their constructor, and one made
  // afterwards would miss the event that starts it.
  _kelvoAnalyticsConnectors[SupportedAnalyticsTools::EngineAnalytics] = std::make_unique<KelEngineAnalyticsConnector>();
  _kelvoAnalyticsConnectors[SupportedAnalyticsTools::GameAnalytics] = std::make_unique<KelGameAnalyticsConnector>();
  Initialize();
}

void RegisterAnalyticsComponents(engine::ComponentRegistry& registry) {
  registry.Register<KelAnalyticsController>("KelAnalyticsController");
}

}  // namespace KelvoAnalytics
