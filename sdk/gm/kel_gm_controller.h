#pragma once
// The scene component through which the backend client lives in the game: at creation it builds
// the client, at its first frame it starts the handshake; it turns pause, focus and quit into the
// client's events, gates the game on readiness (remote settings initialized: from the backend,
// the cached copy or empty, so the game also starts offline), checks the minimum client version
// and scales the resolution by the live tuner's quality level (which also chooses the shadows
// and detail drawn).
//
// Where the backend is and the game's id and key are settings (gm_connection_settings.h) that
// the application hands over with UseConnectionSettings before the scene loads; without them, or
// with game id 0, the client stays offline for the run and the game starts on cached or default
// remote settings.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "sdk/gm/gm_connection_settings.h"
#include "sdk/gm/kel_gm_game_settings.h"
#include "sdk/gm/remote_settings.h"
#include "sdk/support/log/kel_log.h"
#include "sdk/support/utils/singleton_behaviour.h"

namespace engine {
class ComponentRegistry;
}

namespace KelvoGM {

class KelGmControllerBase : public KelvoUtils::SingletonBehaviour<KelGmControllerBase> {
 public:
  KelGmControllerBase();
  ~KelGmControllerBase() override;

  // The backend address, game id and key for controllers started in the current world.
  static void UseConnectionSettings(const GmConnectionSettings& settings);

  // Runs the action now when ready, otherwise once when the client becomes ready.
  static void DoAfterInitialized(std::function<void()> action);
  static bool IsInitialized();
  static engine::Event<>& Initialized();
  static engine::Event<bool>& PauseStateChanged();
  static engine::Event<bool>& FocusStateChanged();
  static engine::Event<>& ApplicationQuit();
  static engine::Event<>& UpdateRequired();
  static engine::Event<int, int>& ResolutionChanged();

  // Stored under "IsCustomBuildNumberUsageForced" / "CustomBuildNumber"; offered for tooling only.
  static bool IsCustomBuildNumberUsageForced();
  static void SetIsCustomBuildNumberUsageForced(bool value);
  static float CustomBuildNumber();
  static void SetCustomBuildNumber(float value);

  // True when the backend's minimum version is above this build's; nullopt before the handshake.
  std::optional<bool> IsUpdateRequired();
  // Builds the config from the settings and starts the client.
  void Initialize();
  // The certificate rule: a server certificate is accepted only without policy errors.
  static bool RemoteCertificateValidationCallback(bool hasPolicyErrors) { return !hasPolicyErrors; }

  // Designer settings (content fields), gathered into _gameSettings at creation.
  std::string _appStoreId;
  bool _persistentProgressEnabled = false;
  GameSettings _gameSettings;

 protected:
  void OnAwake() override;
  void Start() override;
  void OnDestroy() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationFocus(bool focused) override;
  void OnApplicationQuit() override;
  virtual void OnQualitySettingsApplied(int qualitySetting);

  bool _firstFrame = false;
  std::unique_ptr<RemoteSettings::RemoteBool> IdfaAuthenticationOnInitialize;
  KelvoLog::KelLog Log{"KelGmControllerBase", KelvoLog::DebugLevels::Debug};

 private:
  static void SetInitialized(bool value);
  engine::EventToken _qualityToken = 0;
  bool _awoken = false;
};

// The component placed in the scene.
class KelGmController : public KelGmControllerBase {};

// Registers "KelGmController" with its designer fields "_appStoreId" and
// "_persistentProgressEnabled".
void RegisterGmComponents(engine::ComponentRegistry& registry);

}  // namespace KelvoGM
