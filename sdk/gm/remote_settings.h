#pragma once
// Remote settings: named values the backend sends in the handshake's "settings" text, cached in
// the key-value store under "settings" for offline runs, and read through typed remote variables.
//
// Getters read a value through its text form (a string as it is, an integer in decimal, a double
// in shortest round-trip form, a boolean as "True"/"False"), so "5" and 5 both read as the int 5;
// a present value that does not parse gives 0 / false, not the default. A null value, or an
// object or list read as a scalar, gives the default.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "sdk/gm/kel_gm_game_settings.h"
#include "sdk/support/log/kel_log.h"
#include "sdk/support/net/json.h"

namespace KelvoGM {
enum class InitializationStatus : std::int32_t;
}

namespace KelvoGM::RemoteSettings {

// The text form of a JSON value as the getters parse it; nullopt for null, objects and lists.
std::optional<std::string> ValueText(const KelvoUtils::JsonValue& value);
// Whole-text parses, blanks around allowed: a 32-bit integer, a float, "True"/"False" in any case.
std::optional<int> ParseInt(std::string_view text);
std::optional<float> ParseFloat(std::string_view text);
std::optional<bool> ParseBool(std::string_view text);

class KelRemoteSettingsProvider {
 public:
  virtual ~KelRemoteSettingsProvider() = default;

  // Raised when initialization completes (and after each later receipt): whether settings came.
  engine::Event<bool> Initialized;
  // Raised at once whenever the received state is set.
  engine::Event<bool> RemoteSettingsReceived;

  bool IsInitialized = false;
  bool IsRemoteSettingsReceived = false;

  // Runs the action now when initialized, otherwise once at the next completion.
  void DoAfterInitialized(std::function<void()> action);
  // Completion: sets the received flag, raises RemoteSettingsReceived now and, one physics step
  // later, marks the provider initialized and raises Initialized.
  void SetRemoteSettingsReceived(bool isSuccess);

  virtual bool HasKey(const std::string& key) const = 0;
  virtual int GetInt(const std::string& key, int defaultValue) const = 0;
  virtual float GetFloat(const std::string& key, float defaultValue) const = 0;
  virtual bool GetBool(const std::string& key, bool defaultValue) const = 0;
  virtual std::string GetString(const std::string& key, const std::string& defaultValue) const = 0;
  virtual KelvoUtils::JsonDict GetObject(const std::string& key, const KelvoUtils::JsonDict& defaultValue) const = 0;
  virtual std::vector<std::string> GetArray(const std::string& key,
                                            const std::vector<std::string>& defaultValue) const = 0;

 protected:
  KelvoLog::KelLog Log{"KelRemoteSettingsProvider", KelvoLog::DebugLevels::Info};
};

class KelGmRemoteSettings : public KelRemoteSettingsProvider {
 public:
  static constexpr const char* _remoteSettingsKey = "settings";

  // Subscribes to the handshake's success and status events.
  KelGmRemoteSettings();
  ~KelGmRemoteSettings() override;

  // Handshake success: takes "settings", stores its text as the cached copy, completes.
  void OrvGmOnInitialized(const KelvoUtils::JsonDict& parameters, KelGmGameSettings& gameSettings);
  // Offline or failed: completes from the cached copy (or empty).
  void OrvGmOnStatusChanged(InitializationStatus status);
  void InitializeInOfflineMode();

  bool HasKey(const std::string& key) const override;
  int GetInt(const std::string& key, int defaultValue) const override;
  float GetFloat(const std::string& key, float defaultValue) const override;
  bool GetBool(const std::string& key, bool defaultValue) const override;
  std::string GetString(const std::string& key, const std::string& defaultValue) const override;
  KelvoUtils::JsonDict GetObject(const std::string& key, const KelvoUtils::JsonDict& defaultValue) const override;
  std::vector<std::string> GetArray(const std::string& key,
                                    const std::vector<std::string>& defaultValue) const override;

 private:
  // Parses a settings text; false (and the dictionary left as it was) when it is not an object.
  bool Load(std::string_view text);
  const KelvoUtils::JsonValue* Lookup(const std::string& key) const;
  void Unsubscribe();

  KelvoUtils::JsonDict _settings;
  engine::EventToken _initializedToken = 0;
  engine::EventToken _statusToken = 0;
};

// A value declared by key and default, refreshed whenever settings are received.
class RemoteVariable {
 public:
  virtual ~RemoteVariable();
  RemoteVariable(const RemoteVariable&) = delete;
  RemoteVariable& operator=(const RemoteVariable&) = delete;

  // Raised after each update from received settings.
  engine::Event<> ValueUpdated;
  bool IsUpdated = false;
  std::string RemoteKey;

  virtual std::string ConvertToString() const = 0;
  std::string ToString() const { return ConvertToString(); }

 protected:
  explicit RemoteVariable(std::string key);
  // Subscribes and tries a first update; called by the typed constructors, once UpdateValue is theirs.
  void Attach();
  virtual void UpdateValue(const KelRemoteSettingsProvider& provider) = 0;

 private:
  void TryUpdateValue(bool ignored);

  std::weak_ptr<KelRemoteSettingsProvider> _provider;
  engine::EventToken _token = 0;
  KelvoLog::KelLog _log{"RemoteVariable", KelvoLog::DebugLevels::Info};
};

template <class T>
class RemoteValue : public RemoteVariable {
 public:
  RemoteValue(std::string key, T defaultValue)
      : RemoteVariable(std::move(key)), DefaultValue(defaultValue), Value(std::move(defaultValue)) {}
  const T& Default() const { return DefaultValue; }
  operator const T&() const { return Value; }

  T DefaultValue;
  T Value;
};

class RemoteInt : public RemoteValue<int> {
 public:
  // Takes a received value at once when there is one.
  RemoteInt(std::string key, int defaultValue) : RemoteValue(std::move(key), std::move(defaultValue)) { Attach(); }
  ~RemoteInt() override;
  std::string ConvertToString() const override;

 protected:
  void UpdateValue(const KelRemoteSettingsProvider& p) override { Value = p.GetInt(RemoteKey, 0); }
};

class RemoteBool : public RemoteValue<bool> {
 public:
  // Takes a received value at once when there is one.
  RemoteBool(std::string key, bool defaultValue) : RemoteValue(std::move(key), std::move(defaultValue)) { Attach(); }
  ~RemoteBool() override;
  std::string ConvertToString() const override { return Value ? "True" : "False"; }

 protected:
  void UpdateValue(const KelRemoteSettingsProvider& p) override { Value = p.GetBool(RemoteKey, false); }
};

class RemoteFloat : public RemoteValue<float> {
 public:
  // Takes a received value at once when there is one.
  RemoteFloat(std::string key, float defaultValue) : RemoteValue(std::move(key), std::move(defaultValue)) { Attach(); }
  ~RemoteFloat() override;
  std::string ConvertToString() const override;

 protected:
  void UpdateValue(const KelRemoteSettingsProvider& p) override { Value = p.GetFloat(RemoteKey, 0); }
};

class RemoteString : public RemoteValue<std::string> {
 public:
  // Takes a received value at once when there is one.
  RemoteString(std::string key, std::string defaultValue) : RemoteValue(std::move(key), std::move(defaultValue)) { Attach(); }
  ~RemoteString() override;
  std::string ConvertToString() const override { return Value; }

 protected:
  void UpdateValue(const KelRemoteSettingsProvider& p) override { Value = p.GetString(RemoteKey, ""); }
};

}  // namespace KelvoGM::RemoteSettings
