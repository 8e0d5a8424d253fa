/*
 * Turns the handshake's settings text, or its cached copy, into a dictionary and serves typed
 * reads from it. A receipt fills the dictionary first, then sets the received flag and raises
 * RemoteSettingsReceived, so attached variables reread their values before Initialized fires after
 * the next fixed update. Scalar getters go through Lookup and ValueText, so a value's text counts
 * for more than its JSON type. Lookup refuses reads while the flag is false, and the caller then
 * gets its default.
 */
#include "sdk/gm/remote_settings.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "engine/storage/key_value_store.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace KelvoGM::RemoteSettings {

using KelvoUtils::JsonDict;
using KelvoUtils::JsonValue;

namespace {
std::string_view Trim(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}
// With no precision given, to_chars writes the fewest characters that read back as the same T: a
// double 5.0 gives "5", which ParseInt accepts, and 1e20 gives "1e+20", which it does not.
template <class T>
std::string ShortestText(T v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}
}  // namespace

std::optional<std::string> ValueText(const JsonValue& v) {
  switch (v.GetType()) {
    case JsonValue::Type::String: return std::string(v.AsString());
    case JsonValue::Type::Int: return std::to_string(v.AsInt());
    case JsonValue::Type::Double: return ShortestText(v.AsDouble());
    case JsonValue::Type::Bool: return std::string(v.AsBool() ? "True" : "False");
    default: return std::nullopt;
  }
}

std::optional<int> ParseInt(std::string_view text) {
  text = Trim(text);
  // from_chars takes a minus sign but no plus sign, so "+5" needs its sign dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it cannot use, so the end must be checked too: "2.5"
  // stops at the dot with v = 2 and is refused. A number beyond the int range sets ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<float> ParseFloat(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars also reads "inf" and "nan" as floats; isfinite refuses them.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<bool> ParseBool(std::string_view text) {
  text = Trim(text);
  auto same = [&](std::string_view word) {
    // Equal lengths keep text[i] in range below. Only the text is lowered, so the word passed in
    // must be lower case already.
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
  };
  if (same("true")) return true;
  if (same("false")) return false;
  return std::nullopt;
}

// ---- provider

void KelRemoteSettingsProvider::DoAfterInitialized(std::function<void()> action) {
  if (IsInitialized) {
    if (action) action();
    return;
  }
  // The handler has to remove itself, but its token exists only once Add returns, so both sides
  // share a heap cell that is filled in afterwards.
  auto token = std::make_shared<engine::EventToken>(0);
  *token = Initialized.Add([this, token, action = std::move(action)](bool) {
    Initialized.Remove(*token);
    if (action) action();
  });
}

void KelRemoteSettingsProvider::SetRemoteSettingsReceived(bool isSuccess) {
  // Set before the raise, because TryUpdateValue checks this flag and would otherwise skip the
  // update.
  IsRemoteSettingsReceived = isSuccess;
  RemoteSettingsReceived.Raise(isSuccess);
  // The provider lives as long as the client state of its world, which also owns the routines.
  KelvoCoroutine::CoroutineController::DoAfterFixedUpdate(
      [this, isSuccess] {
        // Set before the raise, so a handler that calls DoAfterInitialized has its action run at
        // once instead of waiting for a later completion.
        IsInitialized = true;
        Initialized.Raise(isSuccess);
      },
      "gmRemoteSettingsInitialization", false);
}

KelGmRemoteSettings::KelGmRemoteSettings() {
  _initializedToken = KelGm::Initialized().Add(
      [this](const JsonDict& p, KelGmGameSettings& s) { OrvGmOnInitialized(p, s); });
  _statusToken = KelGm::StatusChanged().Add([this](InitializationStatus s) { OrvGmOnStatusChanged(s); });
}

KelGmRemoteSettings::~KelGmRemoteSettings() { Unsubscribe(); }

// Zero means no subscription, so a second call does nothing; this runs on handshake success and
// again in the destructor, where it keeps the handlers from outliving the captured this.
void KelGmRemoteSettings::Unsubscribe() {
  if (_initializedToken) KelGm::Initialized().Remove(_initializedToken);
  if (_statusToken) KelGm::StatusChanged().Remove(_statusToken);
  _initializedToken = _statusToken = 0;
}

bool KelGmRemoteSettings::Load(std::string_view text) {
  JsonValue parsed;
  try {
    parsed = KelvoUtils::Json::Deserialize(text);
  } catch (const KelvoUtils::JsonException&) {
    return false;
  }
  // Valid JSON is not enough: "[1,2]" parses but is a list.
  if (!parsed.IsDict()) return false;
  // The whole dictionary is replaced, not merged, so cached keys that the backend no longer sends
  // disappear.
  _settings = std::move(*parsed.AsDict());
  return true;
}

void KelGmRemoteSettings::OrvGmOnInitialized(const JsonDict& parameters, KelGmGameSettings&) {
  // Drops the status handler too, so a later failure cannot bring the cached copy back over
  // received settings.
  Unsubscribe();
  const JsonValue* settings = parameters.Find(_remoteSettingsKey);
  if (!settings) {
    Log.Debug("Server did NOT return any RemoteSettings");
    // If an offline run has already completed, its result stands and no second completion is
    // raised. The cache is not read on this path.
    if (!IsInitialized && !IsRemoteSettingsReceived) SetRemoteSettingsReceived(false);
    return;
  }
  // A "settings" value that is not the text of an object is unusable: the cache is not
  // overwritten with it, and the game goes on as if offline (the cached copy, or defaults).
  if (!settings->IsString() || !Load(settings->AsString())) {
    Log.Error("Server returned malformed RemoteSettings");
    if (!IsInitialized && !IsRemoteSettingsReceived) InitializeInOfflineMode();
    return;
  }
  // Stored only after Load has accepted it, and as the original text, so an offline run can parse
  // it the same way.
  engine::storage::KeyValueStore::Default().SetString(_remoteSettingsKey, settings->AsString());
  SetRemoteSettingsReceived(true);
}

void KelGmRemoteSettings::OrvGmOnStatusChanged(InitializationStatus status) {
  if (status != InitializationStatus::WaitingToConnectInternet && status != InitializationStatus::Failed) return;
  // Only the status handler goes, so offline mode is entered once; the success handler stays and
  // can still replace the cached values later.
  if (_statusToken) KelGm::StatusChanged().Remove(_statusToken);
  _statusToken = 0;
  InitializeInOfflineMode();
}

void KelGmRemoteSettings::InitializeInOfflineMode() {
  auto& store = engine::storage::KeyValueStore::Default();
  bool loaded = store.HasKey(_remoteSettingsKey) && Load(store.GetString(_remoteSettingsKey));
  SetRemoteSettingsReceived(loaded);
}

const JsonValue* KelGmRemoteSettings::Lookup(const std::string& key) const {
  if (!IsRemoteSettingsReceived) {
    Log.Error("OrvRemoteSettings did NOT received!");
    return nullptr;
  }
  return _settings.Find(key);
}

// A key whose value is null counts as present, although the getters return the default for it.
bool KelGmRemoteSettings::HasKey(const std::string& key) const { return Lookup(key) != nullptr; }

int KelGmRemoteSettings::GetInt(const std::string& key, int defaultValue) const {
  const JsonValue* v = Lookup(key);
  if (!v) return defaultValue;
  std::optional<std::string> text = ValueText(*v);
  if (!text) return defaultValue;
  // A double 2.5 arrives here as "2.5", which is no whole integer, so the result is 0 and not 2.
  return ParseInt(*text).value_or(0);
}

float KelGmRemoteSettings::GetFloat(const std::string& key, float defaultValue) const {
  const JsonValue* v = Lookup(key);
  if (!v) return defaultValue;
  std::optional<std::string> text = ValueText(*v);
  if (!text) return defaultValue;
  return ParseFloat(*text).value_or(0.0f);
}

bool KelGmRemoteSettings::GetBool(const std::string& key, bool defaultValue) const {
  const JsonValue* v = Lookup(key);
  if (!v) return defaultValue;
  std::optional<std::string> text = ValueText(*v);
  if (!text) return defaultValue;
  return ParseBool(*text).value_or(false);
}

std::string KelGmRemoteSettings::GetString(const std::string& key, const std::string& defaultValue) const {
  const JsonValue* v = Lookup(key);
  if (!v) return defaultValue;
  return ValueText(*v).value_or(defaultValue);
}

JsonDict KelGmRemoteSettings::GetObject(const std::string& key, const JsonDict& defaultValue) const {
  const JsonValue* v = Lookup(key);
  if (v && v->IsDict()) return *v->AsDict();
  return defaultValue;
}

std::vector<std::string> KelGmRemoteSettings::GetArray(const std::string& key,
                                                       const std::vector<std::string>& defaultValue) const {
  const JsonValue* v = Lookup(key);
  if (!v) return defaultValue;
  if (!v->IsList()) {
    Log.Error("Incoming object is NOT list!!!!");
    return defaultValue;
  }
  std::vector<std::string> out;
  for (const JsonValue& e : *v->AsList())
    if (std::optional<std::string> t = ValueText(e)) out.push_back(std::move(*t));
  // Null and nested elements were skipped, so positions can shift; a list with nothing usable, or
  // an empty one, gives the default.
  return out.empty() ? defaultValue : out;
}

// ---- variables

RemoteVariable::RemoteVariable(std::string key) : RemoteKey(std::move(key)) {}

RemoteVariable::~RemoteVariable() {
  // The lock fails for a constant and for a provider already gone; in both cases there is nothing
  // to remove.
  if (std::shared_ptr<KelRemoteSettingsProvider> p = _provider.lock()) p->RemoteSettingsReceived.Remove(_token);
}

void RemoteVariable::Attach() {
  if (RemoteKey.empty()) return;  // a constant
  // The provider must exist before a keyed variable is constructed, since p is used directly
  // below.
  std::shared_ptr<KelRemoteSettingsProvider> p = KelGm::RemoteSettingsShared();
  _provider = p;
  TryUpdateValue(false);
  _token = p->RemoteSettingsReceived.Add([this](bool received) { TryUpdateValue(received); });
}

void RemoteVariable::TryUpdateValue(bool) {
  std::shared_ptr<KelRemoteSettingsProvider> p = _provider.lock();
  // The flag is read from the provider, not the argument: Attach passes false even when settings
  // have already arrived.
  if (!p || !p->IsRemoteSettingsReceived) return;
  // This check protects the declared default, because UpdateValue falls back to 0, false or "" and
  // not to DefaultValue.
  if (!p->HasKey(RemoteKey)) {
    _log.Error("Key: '" + RemoteKey + "' does not exist in OrvRemoteSettings.");
    return;
  }
  UpdateValue(*p);
  IsUpdated = true;
  ValueUpdated.Raise();
}

RemoteInt::~RemoteInt() = default;
RemoteBool::~RemoteBool() = default;
RemoteFloat::~RemoteFloat() = default;
RemoteString::~RemoteString() = default;

std::string RemoteInt::ConvertToString() const { return std::to_string(Value); }
std::string RemoteFloat::ConvertToString() const { return ShortestText(Value); }

}  // namespace KelvoGM::RemoteSettings
