/*
 * Ties the engine's component callbacks to the backend client. OnAwake creates the client and
 * subscribes to quality changes; Start calls Initialize, which either hands the client a config or
 * puts the remote settings into offline mode. On both paths the remote settings becoming ready
 * sets a shared flag and raises Initialized, which releases the actions queued by
 * DoAfterInitialized. That flag and the events live in KelGm::ControllerEvents(), not in the
 * component, so the static functions need no instance. Connection settings must be handed over
 * before Start, because Initialize reads them there.
 */
#include "sdk/gm/kel_gm_controller.h"

#include <cmath>
#include <cstdio>

#include "engine/content/component_registry.h"
#include "engine/core/world_local.h"
#include "engine/datetime/datetime.h"
#include "engine/render/display_settings.h"
#include "engine/render/render_settings.h"
#include "engine/storage/key_value_store.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/gm/kel_gm_live_tune.h"
#include "sdk/gm/kel_gm_idfa_controller.h"
#include "sdk/support/net/internet_connection_controller.h"
#include "sdk/support/routines/coroutine_controller.h"
#include "sdk/support/utils/singleton_behaviour.h"

namespace KelvoGM {

using KelvoCoroutine::CoroutineController;

namespace {
// Kept for each world. An empty optional means that no settings were handed over, which Initialize
// logs differently from settings with game id 0.
struct ConnectionState {
  std::optional<GmConnectionSettings> settings;
};

std::string G(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}
}  // namespace

KelGmControllerBase::KelGmControllerBase()
    : IdfaAuthenticationOnInitialize(
          std::make_unique<RemoteSettings::RemoteBool>("idfaAuthenticationOnInitialize", true)) {}

KelGmControllerBase::~KelGmControllerBase() = default;

void KelGmControllerBase::UseConnectionSettings(const GmConnectionSettings& settings) {
  // The settings are copied, so the caller need not keep its object. A later call replaces them
  // but does not reach a controller that has already run Initialize.
  engine::WorldLocal<ConnectionState>::Get().settings = settings;
}

bool KelGmControllerBase::IsInitialized() { return KelGm::ControllerEvents().isInitialized; }
engine::Event<>& KelGmControllerBase::Initialized() { return KelGm::ControllerEvents().Initialized; }
engine::Event<bool>& KelGmControllerBase::PauseStateChanged() { return KelGm::ControllerEvents().PauseStateChanged; }
engine::Event<bool>& KelGmControllerBase::FocusStateChanged() { return KelGm::ControllerEvents().FocusStateChanged; }
engine::Event<>& KelGmControllerBase::ApplicationQuit() { return KelGm::ControllerEvents().ApplicationQuit; }
engine::Event<>& KelGmControllerBase::UpdateRequired() { return KelGm::ControllerEvents().UpdateRequired; }
engine::Event<int, int>& KelGmControllerBase::ResolutionChanged() { return KelGm::ControllerEvents().ResolutionChanged; }

void KelGmControllerBase::SetInitialized(bool value) {
  // The flag changes before the event is raised, so handlers that ask IsInitialized see the new
  // value. Setting the same value again raises nothing.
  KelGmControllerEvents& e = KelGm::ControllerEvents();
  if (e.isInitialized == value) return;
  e.isInitialized = value;
  e.Initialized.Raise();
}

void KelGmControllerBase::DoAfterInitialized(std::function<void()> action) {
  if (IsInitialized()) {
    if (action) action();
    return;
  }
  engine::Event<>* event = &Initialized();
  // The handler needs its own token to unsubscribe, but the token exists only once Add has
  // returned; the shared pointer lets the value be filled in afterwards.
  auto token = std::make_shared<engine::EventToken>(0);
  *token = event->Add([event, token, action = std::move(action)] {
    event->Remove(*token);
    // The flag is asked again because Initialized is raised on any change of it, including a
    // change to false.
    if (IsInitialized() && action) action();
  });
}

// Only a stored 1 counts as forced; a missing entry or any other number reads as false.
bool KelGmControllerBase::IsCustomBuildNumberUsageForced() {
  return engine::storage::KeyValueStore::Default().GetInt("IsCustomBuildNumberUsageForced", 0) == 1;
}
void KelGmControllerBase::SetIsCustomBuildNumberUsageForced(bool v) {
  engine::storage::KeyValueStore::Default().SetInt("IsCustomBuildNumberUsageForced", v ? 1 : 0);
}
float KelGmControllerBase::CustomBuildNumber() {
  return engine::storage::KeyValueStore::Default().GetFloat("CustomBuildNumber", 0);
}
void KelGmControllerBase::SetCustomBuildNumber(float v) {
  engine::storage::KeyValueStore::Default().SetFloat("CustomBuildNumber", v);
}

void KelGmControllerBase::OnAwake() {
  _awoken = true;
  gameObject().SetKeepAcrossLoads(true);
  // Stays true until the first fixed update has run. Pause and focus changes that come before then
  // are logged but not forwarded.
  _firstFrame = true;
  // Named after the runtime class without its namespace: "KelGmController" in the scene.
  std::string name = KelvoUtils::detail::FullTypeName(typeid(*this));
  if (std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
  Log = KelvoLog::KelLog(name, KelvoLog::DebugLevels::Debug);
  // The callbacks below can outlive this component, so they hold a handle and check it for null
  // instead of capturing this.
  engine::Handle<KelGmControllerBase> self(this);
  CoroutineController::DoAfterFixedUpdate([self] {
    if (KelGmControllerBase* c = self.get()) {
      c->_firstFrame = false;
      c->Log.Debug("First frame finished!");
    }
  });
  KelvoUtils::InternetConnectionController::Initialize();
  // The certificate rule (RemoteCertificateValidationCallback) is the HTTP client's own: it
  // validates every TLS peer the standard way and accepts no certificate with an error.
  // Neither Android nor iOS nor the editor: no store id of its own.
  _gameSettings.AppStoreId = _appStoreId;
  _gameSettings.PersistentProgressEnabled = _persistentProgressEnabled;
  // The designer's values must be in _gameSettings by now, since the client's settings are built
  // from them here and later changes to the fields would not reach it.
  KelGm::Create(KelGmGameSettings(std::string(), _gameSettings.LegacyMarketingEnabled,
                                  _gameSettings.SubscriptionEnabled, _gameSettings.PersistentProgressEnabled));
  _qualityToken = KelGm::LiveTune().QualitySettingsApplied.Add(
      [self](int q) {
        if (KelGmControllerBase* c = self.get()) c->OnQualitySettingsApplied(q);
      });
}

void KelGmControllerBase::Start() {
  if (!_awoken) return;  // a discarded duplicate
  Initialize();
  engine::Handle<KelGmControllerBase> self(this);
  // Registered after Initialize on purpose-neutral ground: if the remote settings became ready
  // during that call, the action runs at once, otherwise it waits for the event.
  DoAfterInitialized([self] {
    KelGmControllerBase* c = self.get();
    if (!c) return;  // the controller went before the client became ready
    if (c->IdfaAuthenticationOnInitialize && c->IdfaAuthenticationOnInitialize->Value)
      KelGmIDFAController::TryToInitiateAuthorization(true, true, nullptr);
    // The result has three states. When the client is not initialized, as in an offline run, it is
    // nullopt, which does not equal true, so no update is demanded.
    if (c->IsUpdateRequired() == true) {
      c->Log.Error("Min Client Version requirement does NOT satisfied!");
      UpdateRequired().Raise();
    }
  });
}

void KelGmControllerBase::Initialize() {
  Log.Debug("Initializing");
  const std::optional<GmConnectionSettings>& s = engine::WorldLocal<ConnectionState>::Get().settings;
  // Registered before the client is started, so readiness is noticed whichever branch below brings
  // it about, even if it comes during one of these calls.
  KelGm::RemoteSettings().DoAfterInitialized([] { SetInitialized(true); });
  if (s) {
    KelGm::SetKelGmTrackerUrl(s->baseUrl);
    KelGm::Initialize(std::make_shared<KelGmConfig>(s->gameId, s->secretKey));
    // A real game id ends here and leaves readiness to the client. Both other cases, no settings
    // and game id 0, go on to the offline start, without which Initialized would not be raised.
    if (s->gameId != 0) return;
    // Game id 0 is no game: the client has said so and never starts its handshake.
  } else {
    Log.Error("No backend settings: the client stays offline in this run");
  }
  // Not configured: the game still starts, on cached or default remote settings, as it would
  // offline.
  if (auto* gm = dynamic_cast<RemoteSettings::KelGmRemoteSettings*>(&KelGm::RemoteSettings()))
    gm->InitializeInOfflineMode();
}

std::optional<bool> KelGmControllerBase::IsUpdateRequired() {
  if (!KelGm::IsInitialized()) {
    Log.Error("Kelvo GM is not initialized yet!");
    return std::nullopt;
  }
  const float client = KelGm::Config()->ClientVersion();
  const float minimum = KelGm::GameSettings().MinClientVersion();
  Log.Debug("ClientVersion: " + G(client));
  Log.Debug("MinClientVersion: " + G(minimum));
  // The comparison is strict: a minimum of 1.0 accepts client 1.0, and 0, which stands for no
  // minimum sent, demands nothing. A build whose version is not a number counts as 0, so any
  // positive minimum demands an update from it.
  return minimum > client;
}

void KelGmControllerBase::OnApplicationPause(bool paused) {
  Log.Debug(std::string("OnApplicationPause: ") + (paused ? "True" : "False"));
  // The time is stored only on the way into a pause, not on the return from it, and only if a
  // config exists.
  if (paused && !_firstFrame) {
    if (KelGmConfig* c = KelGm::Config()) c->SetLastActiveAt(engine::DateTime::UtcNow());
  }
  if (_firstFrame) {
    Log.Debug("On first frame. Will not fire Pause event.");
    return;
  }
  PauseStateChanged().Raise(paused);
}

void KelGmControllerBase::OnApplicationFocus(bool focused) {
  Log.Debug(std::string("OnApplicationFocus: ") + (focused ? "True" : "False"));
  if (_firstFrame) {
    Log.Debug("On first frame. Will not fire Focus event.");
    return;
  }
  FocusStateChanged().Raise(focused);
}

void KelGmControllerBase::OnApplicationQuit() {
  // There is no first-frame check here, so even a very early quit is recorded and forwarded. The
  // time is stored before the event is raised, so handlers already find it in place.
  if (KelGmConfig* c = KelGm::Config()) c->SetLastActiveAt(engine::DateTime::UtcNow());
  ApplicationQuit().Raise();
}

void KelGmControllerBase::OnDestroy() {
  // Zero means that nothing was subscribed, as for a duplicate that never ran OnAwake. Clearing
  // the token afterwards keeps a second call from removing it again.
  if (_qualityToken) {
    if (KelGmLiveTune* tune = &KelGm::LiveTune()) tune->QualitySettingsApplied.Remove(_qualityToken);
    _qualityToken = 0;
  }
}

void KelGmControllerBase::OnQualitySettingsApplied(int q) {
  // Level 10 is full size, since (10 + 8) / 18 is 1, and level 1 gives 9 / 18, or half. Each level
  // adds one eighteenth, and the level is not clamped, so one above 10 would enlarge the picture.
  const float multiplier = (static_cast<float>(q) + 8.0f) / 18.0f;
  Log.Debug("QualitySetting: " + std::to_string(q) + "Multiplier: " + G(multiplier), "ApplyQualitySettings");
  const KelGmLiveTune& tune = KelGm::LiveTune();
  // Rounded to the nearest whole pixel, because a float product may land just under the exact
  // value and a plain cast would then lose a pixel.
  const int width = static_cast<int>(std::nearbyint(multiplier * static_cast<float>(tune.InitialWidth())));
  const int height = static_cast<int>(std::nearbyint(multiplier * static_cast<float>(tune.InitialHeight())));
  // The picture is rendered at that size and scaled up to the window.
  const float scale = tune.InitialWidth() > 0 ? static_cast<float>(width) / static_cast<float>(tune.InitialWidth())
                                              : multiplier;
  // The scale comes from the rounded width, so it matches the logged size; an initial width of 0
  // falls back to the multiplier and avoids dividing by zero.
  world().GetService<engine::DisplaySettings>().SetRenderScale(scale);
  // The same level chooses the shadows and the detail drawn.
  engine::ApplyRenderQuality(world().GetService<engine::RenderSettings>(), q);
  Log.Debug("Resolution is set. W: " + std::to_string(width) + ", H: " + std::to_string(height));
  // The comparison is with the initial size, not with the last one applied: level 10 raises
  // nothing, while a repeated level 6 raises its size again.
  if (width != tune.InitialWidth() || height != tune.InitialHeight()) {
    Log.Debug("Resolution is changed!");
    ResolutionChanged().Raise(width, height);
  }
}

void RegisterGmComponents(engine::ComponentRegistry& registry) {
  // Both fields are declared in the base class, so the casts turn their pointers into members of
  // the registered class. The defaults apply where the scene gives no value.
  registry.Register<KelGmController>("KelGmController")
      .Field("_appStoreId", static_cast<std::string KelGmController::*>(&KelGmControllerBase::_appStoreId),
             std::string())
      .Field("_persistentProgressEnabled",
             static_cast<bool KelGmController::*>(&KelGmControllerBase::_persistentProgressEnabled), false);
}

}  // namespace KelvoGM
