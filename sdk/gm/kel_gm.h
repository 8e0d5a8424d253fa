#pragma once
// KelGm: the backend client's static front. It owns the client's sub-objects, runs the one-time
// handshake ("initialize") with its connectivity wait and endless retry every 10 s of real time,
// holds the player id, the game settings and the server-time offset, and offers run-after-
// initialization hooks. Its state belongs to the current world (engine/core/world_local.h).
//
// Every request is a POST of a URL-encoded form through the world's HTTP service; the form starts
// with the common frame of CreateRequest(): "clientApiVersion", "secretKey", "gameId".
//
// A handshake answer is checked whole before anything changes: the player id is set and
// Initialized raised only once every member read is present where needed and of its type and
// range; any fault goes to the failure step and its retry. Inside "gameSettings" each member
// stands alone: one of the wrong type keeps its default and is named in a warning. Each Initialized subscriber is called
// on its own, so one that throws does not keep the others (or the client) from initializing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "engine/datetime/datetime.h"
#include "engine/net/form_fields.h"
#include "engine/net/http_transport.h"
#include "sdk/gm/isolated_event.h"
#include "sdk/gm/kel_gm_config.h"
#include "sdk/gm/kel_gm_game_settings.h"
#include "sdk/support/log/kel_log.h"
#include "sdk/support/net/json.h"

namespace KelvoGM {

enum class InitializationStatus : std::int32_t {
  Failed = -1,
  NotStarted = 0,
  Initializing = 1,
  RetryingToSolveConnectionProblems = 2,
  WaitingToConnectInternet = 3,
  Initialized = 5,
};

namespace RemoteSettings {
class KelRemoteSettingsProvider;
}
class KelGmPlayerProgress;
class KelGmLiveTune;
class KelGmSessionReporting;
class KelGmReporting;

// The members of a handshake answer that the core reads, checked before any is applied.
struct HandshakeAnswer {
  std::int64_t playerId = 0;
  std::optional<std::int32_t> abTestId;
  std::optional<std::int32_t> abTestGroup;
  std::optional<KelGmGameSettings> gameSettings;
  std::optional<engine::DateTime> serverTime;
  // Game settings members of the wrong type: each kept its default and is named here.
  std::vector<std::string> settingsFaults;

  // Reads `response`; false with the faulty member in `error`.
  static bool Parse(const KelvoUtils::JsonDict& response, HandshakeAnswer& out, std::string& error);
};

// The controller's static events (KelGmControllerBase), kept with the client's state so that the
// sub-objects subscribed to them always go before them.
struct KelGmControllerEvents {
  bool isInitialized = false;
  engine::Event<> Initialized;
  engine::Event<bool> PauseStateChanged;
  engine::Event<bool> FocusStateChanged;
  engine::Event<> ApplicationQuit;
  engine::Event<> UpdateRequired;
  engine::Event<int, int> ResolutionChanged;
};

class KelGm {
 public:
  using InitializationStatus = KelvoGM::InitializationStatus;
  using InitializedHandler = std::function<void(const KelvoUtils::JsonDict& parameters, KelGmGameSettings& settings)>;

  // A routine wait that ends after `timeout` scaled seconds or once the predicate holds.
  class WaitUntilWithTimeout : public engine::CustomYieldInstruction {
   public:
    WaitUntilWithTimeout(std::function<bool()> predicate, float timeout)
        : _predicate(std::move(predicate)), _timeout(timeout) {}
    bool keepWaiting() override;

   private:
    std::function<bool()> _predicate;
    float _timeout;
  };

  static constexpr double _clientApiVersion = 1.2;
  static constexpr float RetryIntervalInSeconds = 10;
  static constexpr const char* GameSettingsKey = "gameSettings";
  static constexpr const char* ServerTimeKey = "serverTime";
  static constexpr const char* DefaultTrackerUrl = "https://gm.varnhold.invalid/tracker";

  // Stores the game settings and builds the sub-objects (progress tracker; the session and
  // attribute reporters and the live tuner come with the reports). Replaces earlier ones.
  static void Create(const KelGmGameSettings& gameSettings);
  // Starts the handshake (waits for a connection first).
  static void Initialize(std::shared_ptr<KelGmConfig> config);
  // Runs the action now when initialized, otherwise once at the handshake's success.
  static void DoAfterInitialized(InitializedHandler action);
  static void DoAfterInitialized(std::function<void()> action);

  // Raised once when a handshake succeeds, before Status becomes Initialized.
  static IsolatedEvent<const KelvoUtils::JsonDict&, KelGmGameSettings&>& Initialized();
  static engine::Event<InitializationStatus>& StatusChanged();

  static bool IsInitialized() { return PlayerId() != 0; }
  // 0 until the handshake succeeds.
  static std::int64_t PlayerId();
  static InitializationStatus Status();
  // The server time last received (UTC).
  static engine::DateTime ServerTime();
  // Device UTC now, corrected by the server's offset once initialized.
  static engine::DateTime ServerTimeNow();
  // The whole parsed handshake answer (empty before success).
  static const KelvoUtils::JsonDict& Parameters();
  // The game settings record the controller passed in and the handshake updates in place.
  static KelGmGameSettings& GameSettings();
  // The config given to Initialize; nullptr before.
  static KelGmConfig* Config();
  static std::shared_ptr<KelGmConfig> ConfigShared();
  // The remote-settings provider, made on first use.
  static RemoteSettings::KelRemoteSettingsProvider& RemoteSettings();
  static std::shared_ptr<RemoteSettings::KelRemoteSettingsProvider> RemoteSettingsShared();
  // The progress tracker; nullptr before Create.
  static KelGmPlayerProgress* PlayerProgress();
  // The attribute reporter (payment, push token, A/B, advertising id); nullptr before Create.
  static KelGmReporting* Reporting();
  // The session reporter (owned by Reporting); nullptr before Create.
  static KelGmSessionReporting* SessionReporting();
  // The live tuner (kel_gm_live_tune.h); made on first use.
  static KelGmLiveTune& LiveTune();

  // True when the device has a connection, or the backend is on this machine (a loopback address)
  // and the machine's loopback is up (a network fixed to none counts as down).
  static bool IsBackendReachable();
  // The backend base address; endpoints are this, "/" and their name.
  static const std::string& KelGmTrackerUrl();
  static void SetKelGmTrackerUrl(std::string url);
  // The platform code sent on platforms that are neither iOS nor Android (default 0).
  static int SimulatePlatform();
  static void SetSimulatePlatform(int platform);

  // Opens this game's store page in the browser.
  static void OpenStorePage();
  // A form holding the common frame: "clientApiVersion", "secretKey", "gameId".
  static engine::net::FormFields CreateRequest();
  // POSTs `form` to the endpoint through the world's HTTP service; 100-continue always off.
  static std::shared_ptr<engine::net::HttpRequest> Post(const std::string& endpoint, engine::net::FormFields form,
                                                        double timeoutSeconds, bool chunkedTransfer);

  static const KelvoLog::KelLog& Log();
  // The controller's events for this world.
  static KelGmControllerEvents& ControllerEvents();

 private:
  static void SetStatus(InitializationStatus status);
  static void SetServerTime(engine::DateTime value);
  static engine::Routine InitializeRoutine();
  static void OnInitializationFailed();
};

struct KelGmHelper {
  // Parses the body; true when it is an object whose "ServerReturnCode" reads as 0. `result`
  // holds the object (or nothing when the body is not one). Never throws.
  static bool GetServerResult(const std::string& response, std::optional<KelvoUtils::JsonDict>& result);
};

}  // namespace KelvoGM
