/*
 * Runs the handshake with the backend and keeps its outcome in one KelGmState per world, which the
 * static accessors read. Initialize picks the moment to start, InitializeRoutine sends the form
 * and waits for the answer, and HandshakeAnswer::Parse checks that answer before anything is
 * stored. A failure books another Initialize, so the cycle goes on until one succeeds. A non-zero
 * player id is the mark of success that IsInitialized tests, which makes the order of the final
 * assignments matter. Create and SetKelGmTrackerUrl belong before Initialize, because the
 * handshake updates the stored settings and posts to the stored address.
 */
#include "sdk/gm/kel_gm.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/core/world.h"
#include "engine/core/world_local.h"
#include "engine/net/http_client.h"
#include "engine/platform/device.h"
#include "sdk/gm/kel_gm_live_tune.h"
#include "sdk/gm/kel_gm_player_progress.h"
#include "sdk/gm/kel_gm_reporting.h"
#include "sdk/gm/remote_settings.h"
#include "sdk/support/net/internet_connection_controller.h"
#include "sdk/support/routines/coroutine_controller.h"
#include "sdk/support/utils/date_time_extensions.h"

namespace KelvoGM {

using KelvoCoroutine::CoroutineController;
using KelvoUtils::JsonDict;
using KelvoUtils::JsonValue;

namespace {

// What the client holds for one world. Members go in reverse order: the sub-objects, which
// unsubscribe from the events above them, go first.
struct KelGmState {
  IsolatedEvent<const JsonDict&, KelGmGameSettings&> initialized;
  engine::Event<InitializationStatus> statusChanged;
  // Writing a non-zero value here is what turns IsInitialized true; `status` follows later and is
  // only informative.
  std::int64_t playerId = 0;
  InitializationStatus status = InitializationStatus::NotStarted;
  // Set by the first failure and not cleared afterwards, so each later attempt uses the longer
  // timeout.
  bool failedOnce = false;
  JsonDict parameters;
  KelGmGameSettings gameSettings;
  // Device clock minus server clock: positive when the device runs ahead.
  engine::TimeSpan serverClientTimeDiff;
  engine::DateTime serverTime;
  std::string trackerUrl = KelGm::DefaultTrackerUrl;
  int simulatePlatform = 0;
  std::shared_ptr<KelGmConfig> config;
  KelGmControllerEvents controllerEvents;
  std::unique_ptr<KelGmLiveTune> liveTune;
  std::unique_ptr<KelGmReporting> reporting;
  std::shared_ptr<RemoteSettings::KelGmRemoteSettings> remoteSettings;
  std::unique_ptr<KelGmPlayerProgress> playerProgress;
};

KelGmState& State() { return engine::WorldLocal<KelGmState>::Get(); }

// A 32-bit integer member given as a JSON integer or as a decimal string.
bool ReadInt32(const JsonValue& v, std::int32_t& out) {
  std::int64_t i = 0;
  if (v.IsInt()) {
    i = v.AsInt();
  } else if (std::optional<int> parsed = v.IsString() ? RemoteSettings::ParseInt(v.AsString()) : std::nullopt) {
    i = *parsed;
  } else {
    return false;
  }
  if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) return false;
  out = static_cast<std::int32_t>(i);
  return true;
}

// Inserted text is not scanned again, so a server body that contains "{0}" is logged as it stands.
// A placeholder without an argument vanishes, and any other brace is copied.
std::string Format(const char* pattern, std::initializer_list<std::string> args) {
  // "{0}".."{9}" placeholders, the log formats' own notation.
  std::string out;
  std::vector<std::string> a(args);
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '{' && p[1] >= '0' && p[1] <= '9' && p[2] == '}') {
      std::size_t i = static_cast<std::size_t>(p[1] - '0');
      if (i < a.size()) out += a[i];
      // Two steps here and one from the loop skip the three characters of the placeholder.
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

// Gives the shortest text that reads back as the same number, with a point whatever the locale:
// 1.2 becomes "1.2" and 3.0 becomes "3". Form fields rely on this as well as log lines.
std::string FloatText(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

}  // namespace

// ---- WaitUntilWithTimeout

bool KelGm::WaitUntilWithTimeout::keepWaiting() {
  // Each call takes off one frame's time, so the wait is only right when polled once per frame.
  // With 0.25 s and frames of 0.1 s the third call ends it. Time is tested first, so the predicate
  // is not asked on the call that runs out; without a predicate the full time passes.
  _timeout -= engine::Time::deltaTime();
  if (_timeout <= 0) return false;
  return !(_predicate && _predicate());
}

// ---- answer parsing

bool HandshakeAnswer::Parse(const JsonDict& response, HandshakeAnswer& out, std::string& error) {
  // Filled apart from `out`, which is assigned only after the last check, so a fault leaves the
  // caller's record unchanged.
  HandshakeAnswer a;
  const JsonValue* id = response.Find("playerId");
  // Zero is refused because it would read as "not initialized" after being stored. Unlike the A/B
  // numbers, the id is not accepted as a string.
  if (!id || !id->IsInt() || id->AsInt() == 0) {
    error = "\"playerId\" is missing or not a non-zero integer";
    return false;
  }
  a.playerId = id->AsInt();
  // For the optional members an explicit null means the same as a missing member. The group is
  // looked at only inside this branch, so a group without a test id is ignored, even a malformed
  // one.
  if (const JsonValue* v = response.Find("abTestId"); v && !v->IsNull()) {
    std::int32_t i = 0;
    if (!ReadInt32(*v, i)) {
      error = "\"abTestId\" is not a 32-bit integer";
      return false;
    }
    a.abTestId = i;
    if (const JsonValue* g = response.Find("abTestGroup"); g && !g->IsNull()) {
      if (!ReadInt32(*g, i)) {
        error = "\"abTestGroup\" is not a 32-bit integer";
        return false;
      }
      a.abTestGroup = i;
    }
  }
  // The settings travel as JSON text inside a string, hence the second decoding; a plain nested
  // object is refused. Text that fails to parse leaves `decoded` without a dictionary and so ends
  // in the same error.
  if (const JsonValue* v = response.Find(KelGm::GameSettingsKey); v && !v->IsNull()) {
    JsonValue decoded;
    if (v->IsString()) {
      try {
        decoded = KelvoUtils::Json::Deserialize(v->AsString());
      } catch (const KelvoUtils::JsonException&) {
      }
    }
    if (!decoded.IsDict()) {
      error = "\"gameSettings\" is not the text of a settings object";
      return false;
    }
    a.gameSettings = KelGmGameSettings::FromJson(*decoded.AsDict(), a.settingsFaults);
  }
  if (const JsonValue* v = response.Find(KelGm::ServerTimeKey); v && !v->IsNull()) {
    // Unix milliseconds up to the last representable date-time.
    constexpr std::int64_t kMaxMs = (engine::DateTime::MaxTicks - engine::DateTime::UnixEpochTicks) / 10'000;
    // A tick is 100 ns, so 10,000 make a millisecond. The upper bound keeps the conversion below
    // within what a DateTime can hold.
    if (!v->IsInt() || v->AsInt() <= 0 || v->AsInt() > kMaxMs) {
      error = "\"serverTime\" is not a Unix time in milliseconds";
      return false;
    }
    a.serverTime = KelvoUtils::DateTimeExtensions::FromUnixTimestamp(static_cast<std::int64_t>(v->AsInt()));
  }
  out = std::move(a);
  return true;
}

// Parse faults and error codes are both logged here, so callers need only the result. On false,
// `result` may still hold the object, for example when the code is 5; on true it surely does,
// which lets the handshake dereference it.
bool KelGmHelper::GetServerResult(const std::string& response, std::optional<JsonDict>& result) {
  static const KelvoLog::KelLog log("KelGmHelper", KelvoLog::DebugLevels::Info);
  result.reset();
  try {
    JsonValue parsed = KelvoUtils::Json::Deserialize(response);
    if (parsed.IsDict()) result = std::move(*parsed.AsDict());
  } catch (const std::exception&) {
    log.Error("Response CAN NOT be parsed: " + response);
    result.reset();
    return false;
  }
  // Stays -1 when the code is missing or is not an integer, so none of these cases can pass for
  // the success code 0.
  int code = -1;
  const JsonValue* value = result ? result->Find("ServerReturnCode") : nullptr;
  std::optional<std::string> text = value ? RemoteSettings::ValueText(*value) : std::nullopt;
  if (text) {
    if (std::optional<int> parsed = RemoteSettings::ParseInt(*text)) code = *parsed;
    if (code == 0 && RemoteSettings::ParseInt(*text)) return true;
  }
  std::string line = "Server Error! ServerReturnCode: " + std::to_string(code);
  if (value) line += " result[\"ServerReturnCode\"] = " + text.value_or("");
  log.Error(line);
  return false;
}

// ---- facade

const KelvoLog::KelLog& KelGm::Log() {
  static const KelvoLog::KelLog log("KelGm", KelvoLog::DebugLevels::Debug);
  return log;
}

// Touches only the settings, the progress tracker and the reporters; the player id, status and
// config of a running client stay.
void KelGm::Create(const KelGmGameSettings& gameSettings) {
  KelGmState& s = State();
  s.gameSettings = gameSettings;
  // Resetting first destroys the old tracker before the new one is built. A plain assignment would
  // construct the new one while the old still lives. The reporter below follows the same order.
  s.playerProgress.reset();
  s.playerProgress = std::make_unique<KelGmPlayerProgress>(gameSettings.PersistentProgressEnabled);
  s.reporting.reset();
  s.reporting = std::make_unique<KelGmReporting>();
}

IsolatedEvent<const JsonDict&, KelGmGameSettings&>& KelGm::Initialized() { return State().initialized; }
KelGmControllerEvents& KelGm::ControllerEvents() { return State().controllerEvents; }
engine::Event<InitializationStatus>& KelGm::StatusChanged() { return State().statusChanged; }
std::int64_t KelGm::PlayerId() {
  // Uses Find and answers 0 when there is no state, so IsInitialized can be asked before the
  // client has been set up.
  const KelGmState* s = engine::WorldLocal<KelGmState>::Find();
  return s ? s->playerId : 0;
}
InitializationStatus KelGm::Status() { return State().status; }
engine::DateTime KelGm::ServerTime() { return State().serverTime; }
const JsonDict& KelGm::Parameters() { return State().parameters; }
KelGmGameSettings& KelGm::GameSettings() { return State().gameSettings; }
// The bare pointer is good only until Initialize stores another config; code that waits across
// frames should hold ConfigShared instead.
KelGmConfig* KelGm::Config() { return State().config.get(); }
std::shared_ptr<KelGmConfig> KelGm::ConfigShared() { return State().config; }
KelGmPlayerProgress* KelGm::PlayerProgress() { return State().playerProgress.get(); }
KelGmReporting* KelGm::Reporting() { return State().reporting.get(); }
KelGmSessionReporting* KelGm::SessionReporting() {
  KelGmReporting* r = State().reporting.get();
  return r ? &r->SessionReporting() : nullptr;
}
bool KelGm::IsBackendReachable() {
  // The loopback exception depends on the tracker address, so a local address must be set before
  // Initialize asks.
  if (KelvoUtils::InternetConnectionController::HasConnection()) return true;
  engine::World* w = engine::World::Current();
  return w && engine::net::IsLoopbackUrl(KelGmTrackerUrl()) && w->GetService<engine::DeviceFacts>().LoopbackReachable();
}
const std::string& KelGm::KelGmTrackerUrl() { return State().trackerUrl; }
// Give the address without a trailing slash, since Post adds its own. Post reads it afresh, so a
// change applies from the next request.
void KelGm::SetKelGmTrackerUrl(std::string url) { State().trackerUrl = std::move(url); }
int KelGm::SimulatePlatform() { return State().simulatePlatform; }
void KelGm::SetSimulatePlatform(int platform) { State().simulatePlatform = platform; }

KelGmLiveTune& KelGm::LiveTune() {
  KelGmState& s = State();
  if (!s.liveTune) s.liveTune = std::make_unique<KelGmLiveTune>();
  return *s.liveTune;
}

std::shared_ptr<RemoteSettings::KelRemoteSettingsProvider> KelGm::RemoteSettingsShared() {
  KelGmState& s = State();
  if (!s.remoteSettings) s.remoteSettings = std::make_shared<RemoteSettings::KelGmRemoteSettings>();
  return s.remoteSettings;
}
RemoteSettings::KelRemoteSettingsProvider& KelGm::RemoteSettings() { return *RemoteSettingsShared(); }

engine::DateTime KelGm::ServerTimeNow() {
  const engine::DateTime now = engine::DateTime::UtcNow();
  // With the device at 12:00:05 when the server said 12:00:00, the difference is 5 s, and at
  // device time 12:01:05 this gives 12:01:00.
  return IsInitialized() ? now - State().serverClientTimeDiff : now;
}

void KelGm::SetStatus(InitializationStatus status) {
  KelGmState& s = State();
  if (s.status == status) return;
  // Stored before the event, so a subscriber that reads Status sees the new value. Setting the
  // same status again raises nothing.
  s.status = status;
  s.statusChanged.Raise(status);
}

void KelGm::SetServerTime(engine::DateTime value) {
  KelGmState& s = State();
  s.serverTime = value;
  // Must come before the log line, which prints the corrected time. That correction also needs the
  // player id in place, so the handshake stores the id first.
  s.serverClientTimeDiff = engine::DateTime::UtcNow() - value;
  Log().Info("Server Time is set to " + ServerTimeNow().ToString("G") + " Time Difference is " +
             FloatText(std::trunc(s.serverClientTimeDiff.TotalSeconds())));
}

void KelGm::DoAfterInitialized(InitializedHandler action) {
  if (IsInitialized()) {
    if (action) action(State().parameters, State().gameSettings);
    return;
  }
  auto& event = State().initialized;
  // The handler needs its own token, but Add returns it only after the handler is built; the
  // shared cell is filled in afterwards.
  auto token = std::make_shared<engine::EventToken>(0);
  *token = event.Add([&event, token, action = std::move(action)](const JsonDict& p, KelGmGameSettings& g) {
    // Unsubscribing first makes the action run once even if it throws. The raise walks a snapshot
    // of the list, so this handler stays alive while it removes itself.
    event.Remove(*token);
    if (action) action(p, g);
  });
}

void KelGm::DoAfterInitialized(std::function<void()> action) {
  DoAfterInitialized(InitializedHandler([action = std::move(action)](const JsonDict&, KelGmGameSettings&) {
    if (action) action();
  }));
}

engine::net::FormFields KelGm::CreateRequest() {
  // Without a config the frame still has all three fields, with an empty key and game id 0.
  const KelGmConfig* config = Config();
  engine::net::FormFields form;
  form.Add("clientApiVersion", FloatText(_clientApiVersion));
  form.Add("secretKey", config ? config->SecretKey : std::string());
  form.Add("gameId", std::to_string(config ? config->GameId : 0));
  return form;
}

std::shared_ptr<engine::net::HttpRequest> KelGm::Post(const std::string& endpoint, engine::net::FormFields form,
                                                      double timeoutSeconds, bool chunkedTransfer) {
  // Needs a current world, whose HTTP service carries the request.
  engine::World* w = engine::World::Current();
  engine::net::HttpRequestDef def;
  def.url = KelGmTrackerUrl() + "/" + endpoint;
  def.form = std::move(form);
  def.timeoutSeconds = timeoutSeconds;
  def.chunkedTransfer = chunkedTransfer;
  def.useExpectContinue = false;
  return w->GetService<engine::net::HttpService>().Post(def);
}

void KelGm::OpenStorePage() {
  // Neither Android nor iOS: the App Store page prefix.
  const std::string url = "https://apps.apple.com/app/id" + GameSettings().AppStoreId().value_or("");
  if (engine::World* w = engine::World::Current()) w->GetService<engine::DeviceFacts>().OpenUrl(url);
}

void KelGm::Initialize(std::shared_ptr<KelGmConfig> config) {
  if (IsInitialized()) {
    Log().Error("Already initialized!", "Initialize");
    return;
  }
  KelGmState& s = State();
  // Stored before the check because a retry and the routine read the config from the state. A
  // refused config changes no status and books no retry.
  s.config = std::move(config);
  if (!s.config || s.config->GameId == 0) {
    Log().Error("Please change default gameId to a valid value!");
    return;
  }
  // Captures nothing, so it can run long after this call returns, when the connection appears.
  auto start = [] {
    Log().Debug("Initialization is started");
    SetStatus(InitializationStatus::Initializing);
    CoroutineController::StartCoroutine(InitializeRoutine());
  };
  // The connection monitor looks past loopback interfaces; a backend on this machine needs none.
  if (!KelvoUtils::InternetConnectionController::HasConnection() && IsBackendReachable()) {
    start();
    return;
  }
  if (!KelvoUtils::InternetConnectionController::HasConnection()) SetStatus(InitializationStatus::WaitingToConnectInternet);
  KelvoUtils::InternetConnectionController::DoAfterConnectionAvailable(start);
}

engine::Routine KelGm::InitializeRoutine() {
  // Asked again because the start may have been put off, and another handshake may have succeeded
  // since Initialize looked.
  if (IsInitialized()) {
    Log().Error("Already initialized!", "InitializeRoutine");
    co_return;
  }
  // The routine's own share keeps this config alive across the wait, even if the state gets
  // another one meanwhile.
  std::shared_ptr<KelGmConfig> config = State().config;
  const std::optional<std::string> advertisingId = config->AdvertisingId();
  Log().Debug(Format("Initialize: \nGameId:{0}\nSecretKey:{1}\nPlatform:{2}\nDeviceId:{3}\nAdvertisingId:{4}\n"
                     "UserAge:{5}\nLang:{6}\nDeviceModel:{7}\nDeviceOs:{8}",
                     {std::to_string(config->GameId), KelGmConfig::SecretKeyMask(),
                      std::to_string(config->PlatformId()), config->DeviceId, advertisingId.value_or(""),
                      std::to_string(config->UserAge()), config->Language, config->DeviceModel, config->DeviceOs}));

  engine::net::FormFields form = CreateRequest();
  form.Add("platform", std::to_string(config->PlatformId()));
  form.Add("environment", std::to_string(config->Environment()));
  form.Add("deviceId", config->DeviceId);
  form.Add("userAge", std::to_string(config->UserAge()));
  form.Add("lang", config->Language);
  form.Add("deviceModel", config->DeviceModel);
  form.Add("deviceOs", config->DeviceOs);
  form.Add("clientVersion", FloatText(config->ClientVersion()));
  // Remembered across the wait so that the id is marked as updated only if this very request
  // carried it.
  const bool advertiserSent = advertisingId && !advertisingId->empty();
  if (advertiserSent) form.Add("advertiserId", *advertisingId);
  form.Add("refSource", KelGmConfig::GetNonEmptyRefSource());
  form.Add("adjustId", "NotIntegrated");

  // The first attempt gets 5 s; after a failure each attempt gets 10 s and its status moves on
  // from Initializing to the retrying one.
  double timeout = 5;
  if (State().failedOnce) {
    SetStatus(InitializationStatus::RetryingToSolveConnectionProblems);
    timeout = 10;
  }
  std::shared_ptr<engine::net::HttpRequest> request = Post("initialize", std::move(form), timeout, false);
  Log().Debug("Sending INITIALIZATION request to server: " + KelGmTrackerUrl());
  co_yield std::make_shared<engine::net::WaitForRequest>(request);

  Log().Debug("Received initialization response.");
  std::optional<JsonDict> result;
  HandshakeAnswer answer;
  std::string fault;
  // The body is parsed only for status 200. Success here means `result` holds an object, which the
  // next check relies on.
  bool ok = request->responseCode() == 200 && KelGmHelper::GetServerResult(request->body(), result);
  if (ok && !HandshakeAnswer::Parse(*result, answer, fault)) {
    Log().Error("Initialization answer is malformed: " + fault, "InitializeRoutine");
    ok = false;
  }
  if (!ok) {
    Log().Error(Format("Initialization FAILED!\nresponseCode: {0}\nerror: {1}\ntext: {2}",
                       {std::to_string(request->responseCode()), request->error(), request->body()}));
    OnInitializationFailed();
    co_return;
  }

  // Everything is known to be good: apply, then make the client initialized and tell everyone.
  KelGmState& s = State();
  // Absent numbers leave the config's own values alone.
  if (answer.abTestId) {
    config->AbTestId = *answer.abTestId;
    if (answer.abTestGroup) config->AbTestGroup = *answer.abTestGroup;
  }
  if (advertiserSent) config->SetIsAdvertisingIdUpdated(true);
  for (const std::string& fault : answer.settingsFaults)
    Log().Warning("Game setting " + fault + "; it keeps its default", "InitializeRoutine");
  // Copies into the existing record, so references handed out by GameSettings stay valid.
  if (answer.gameSettings) s.gameSettings.CopyFrom(*answer.gameSettings);
  // Empties `result`, so it has to follow the parsing above.
  s.parameters = std::move(*result);
  // From here IsInitialized is true. It precedes the event so that a handler calling
  // DoAfterInitialized runs its action at once instead of subscribing to a raise already under
  // way.
  s.playerId = answer.playerId;
  if (answer.serverTime) SetServerTime(*answer.serverTime);
  // Handlers get the stored settings by reference, so what one changes the next one sees. Status
  // still shows the attempt in progress while they run.
  s.initialized.Raise(Log(), s.parameters, s.gameSettings);
  SetStatus(InitializationStatus::Initialized);
  Log().Debug("Initialization to GM server completed! PlayerId: " + std::to_string(s.playerId), "InitializeRoutine");
}

void KelGm::OnInitializationFailed() {
  KelGmState& s = State();
  s.failedOnce = true;
  // Booked before Failed is announced, so the retry does not depend on what status subscribers do.
  // The config is read when the delay ends, so one stored in between is used, and Initialize
  // checks the connection anew.
  CoroutineController::DoAfterGivenTime(RetryIntervalInSeconds, [] { Initialize(State().config); });
  SetStatus(InitializationStatus::Failed);
}

}  // namespace KelvoGM
