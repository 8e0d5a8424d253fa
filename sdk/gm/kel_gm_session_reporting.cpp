#include "sdk/gm/kel_gm_session_reporting.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/net/form_fields.h"
#include "engine/net/http_client.h"
#include "engine/storage/key_value_store.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/gm/kel_gm_controller.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace KelvoGM {

using KelvoCoroutine::CoroutineController;
using KelvoUtils::Models::AdFormat;

namespace {

engine::storage::KeyValueStore& Store() { return engine::storage::KeyValueStore::Default(); }

const char* FormatName(AdFormat f) {
  switch (f) {
    case AdFormat::None: return "None";
    case AdFormat::Banner: return "Banner";
    case AdFormat::Interstitial: return "Interstitial";
    case AdFormat::RewardedVideo: return "RewardedVideo";
    case AdFormat::Native: return "Native";
  }
  return "Unknown";
}

// Puts args[0] in place of "{0}", args[1] in place of "{1}" and so on. Only the first occurrence
// of a mark is replaced, and an argument without a mark is ignored.
std::string Fill(std::string pattern, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string mark = "{" + std::to_string(i) + "}";
    if (std::size_t at = pattern.find(mark); at != std::string::npos) pattern.replace(at, mark.size(), args[i]);
  }
  return pattern;
}

SentSessionDataContainer ReadPending(const std::string& text, const KelvoLog::KelLog& log) {
  engine::Result<SentSessionDataContainer> r = engine::serial::FromJson<SentSessionDataContainer>(text);
  if (!r) log.Error("Stored session data can NOT be read: " + r.ErrorText());
  return r.value;
}

// Reverses JoinKeys and skips empty parts. For "42_100,42_101" the comma is found at 6, giving
// "42_100"; the search goes on at 7, finds no comma and takes the rest up to 13. An empty text
// gives no keys.
std::vector<std::string> SplitKeys(const std::string& joined) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= joined.size() && !joined.empty()) {
    std::size_t comma = joined.find(',', start);
    if (comma == std::string::npos) comma = joined.size();
    if (comma > start) out.push_back(joined.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

std::string JoinKeys(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& k : keys) out += (out.empty() ? "" : ",") + k;
  return out;
}

}  // namespace

KelGmSessionReporting::KelGmSessionReporting() {
  // Impressions an earlier run stored and never reported are kept: the next write includes them.
  if (Store().HasKey(_rawImpressionDataKey)) {
    engine::Result<ImpressionDataContainer> stored =
        engine::serial::FromJson<ImpressionDataContainer>(Store().GetString(_rawImpressionDataKey));
    if (stored) {
      for (const ImpressionData& i : stored.value.impressionDataList) _impressionDataCollection.Set(i.n + "_" + i.f, i);
    } else {
      _log.Error("Stored impressions can NOT be read: " + stored.ErrorText());
    }
  }
  _statusConnection = KelGmIDFAController::AuthorizationStatusChanged().Connect(
      [this](Models::IDFAAuthorizationStatus s) { OnAuthorizationStatusChanged(s); });
  _nativePromptConnection = KelGmIDFAController::IDFANativeUiAuthorizationInitiated().Connect(
      [this](bool atStart, bool isInitial, int count) { OnIDFANativeUiAuthorizationInitiated(atStart, isInitial, count); });
  _quitConnection = KelGm::ControllerEvents().ApplicationQuit.Connect([this] { OnApplicationQuit(); });
  std::weak_ptr<int> alive = _alive;
  KelGmControllerBase::DoAfterInitialized([this, alive] {
    if (!alive.expired()) OnClientReady();
  });
  KelGm::DoAfterInitialized([this, alive] {
    if (!alive.expired()) OnHandshake();
  });
}

// Only the interval routine is stopped here. A report or confirmation still waiting for its answer
// finds _alive expired when it resumes and returns without using the object.
KelGmSessionReporting::~KelGmSessionReporting() {
  if (_isIntervalRunning && CoroutineController::IsCoroutineRunning(IntervalRoutineKey))
    CoroutineController::StopCoroutine(std::string(IntervalRoutineKey));
}

// Pause and focus are followed only from here on, and the play time starts to count here, which
// can be before the handshake is done.
void KelGmSessionReporting::OnClientReady() {
  KelGmControllerEvents& events = KelGm::ControllerEvents();
  _pauseConnection = events.PauseStateChanged.Connect([this](bool paused) { OnPauseStateChanged(paused); });
  _focusConnection = events.FocusStateChanged.Connect([this](bool focused) { OnFocusStateChanged(focused); });
  _stopwatch.Start();
}

void KelGmSessionReporting::OnHandshake() {
  // Legacy marketing keeps no pending records or keys and runs without the interval, so its
  // reports come from pause and focus changes.
  if (KelGm::GameSettings().LegacyMarketingEnabled()) return;
  if (!SentSessionDataText().empty()) {
    ReportSession(0, false);
  } else if (!UpdatedSessionDataKeyString().empty()) {
    NotifyServerWithKeys();
  }
  StartIntervalRoutine();
}

// ---- persisted values

std::string KelGmSessionReporting::RawImpressionData() const { return Store().GetString(_rawImpressionDataKey, "{}"); }
void KelGmSessionReporting::SetRawImpressionData(const std::string& json) { Store().SetString(_rawImpressionDataKey, json); }
std::string KelGmSessionReporting::SentSessionDataText() const { return Store().GetString(_sentImpressionDataKey, "{}"); }
void KelGmSessionReporting::SetSentSessionDataText(const std::string& json) {
  Store().SetString(_sentImpressionDataKey, json);
}
std::string KelGmSessionReporting::UpdatedSessionDataKeyString() const {
  return Store().GetString(_updatedSessionDataKeys, "");
}
void KelGmSessionReporting::SetUpdatedSessionDataKeyString(const std::string& keys) {
  Store().SetString(_updatedSessionDataKeys, keys);
}
int KelGmSessionReporting::Duration() const { return Store().GetInt(_durationKey, 0); }
void KelGmSessionReporting::SetDuration(int seconds) { Store().SetInt(_durationKey, seconds); }
std::int64_t KelGmSessionReporting::LastSessionKeySeconds() const {
  const std::string text = Store().GetString(_lastSessionKeySecondsKey, "0");
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() ? v : 0;
}

std::string KelGmSessionReporting::NextSessionKey(const SentSessionDataContainer& pending) {
  const std::string player = std::to_string(KelGm::PlayerId()) + "_";
  std::int64_t seconds = std::max(KelGm::ServerTimeNow().ToUnixTimeSeconds(), LastSessionKeySeconds() + 1);
  // Pending reports of a run before the last key was remembered may hold later seconds.
  auto taken = [&](const std::string& key) {
    for (const SentSessionData& s : pending.impressionDataList)
      if (s.k == key) return true;
    return false;
  };
  while (taken(player + std::to_string(seconds))) ++seconds;
  // Stored before the record that uses it: a stop in between skips a second and reuses none.
  Store().SetString(_lastSessionKeySecondsKey, std::to_string(seconds));
  return player + std::to_string(seconds);
}

// ---- impressions

void KelGmSessionReporting::SaveAdWatched(const ImpressionData& impression) {
  const std::string key = impression.n + "_" + impression.f;
  if (const ImpressionData* stored = _impressionDataCollection.Find(key)) {
    ImpressionData merged = *stored;
    merged.c += impression.c;
    merged.r += impression.r;
    _impressionDataCollection.Set(key, merged);
  } else {
    _impressionDataCollection.Set(key, impression);
  }
  StoreImpressions();
}

// Counts the view twice over: in the counter that the legacy report sends, and as an impression
// without revenue for the other kind of report.
void KelGmSessionReporting::SaveAdWatched(AdFormat format) {
  switch (format) {
    case AdFormat::Banner: ++_bannerCountInCurrentSession; break;
    case AdFormat::RewardedVideo: ++_rewardedCountInCurrentSession; break;
    case AdFormat::Interstitial: ++_interstitialCountInCurrentSession; break;
    default:
      _log.Error(std::string("Enter a valid AdFormat! Current AdFormat: ") + FormatName(format));
      // Returns before anything is saved, so a format without a counter leaves no impression
      // either.
      return;
  }
  // The format is left empty, so views of all three formats share the entry "NaN_"; three views
  // give c 3 and r 0.
  SaveAdWatched(ImpressionData{"", "NaN", "", 1, 0});
  _log.Debug("Ad Watch is count");
}

// Writes the complete collection each time. If that fails, the store keeps its earlier text and
// the entries stay in memory for the next write.
void KelGmSessionReporting::StoreImpressions() {
  ImpressionDataContainer container;
  container.impressionDataList = _impressionDataCollection.Values();
  engine::Result<std::string> json = engine::serial::ToJson(container);
  if (!json) {
    _log.Error("Impressions can NOT be written: " + json.ErrorText());
    return;
  }
  SetRawImpressionData(json.value);
}

// Collection, stored text and duration have to go together, since a report takes them together;
// any one left behind would be counted again in the next report.
void KelGmSessionReporting::ClearImpressionData() {
  _impressionDataCollection.Clear();
  SetRawImpressionData("{}");
  SetDuration(0);
}

// ---- timer

int KelGmSessionReporting::ElapsedRounded() const { return static_cast<int>(std::nearbyint(_stopwatch.ElapsedSeconds())); }

void KelGmSessionReporting::RestartTimer() { _stopwatch.Restart(); }

// The state of the stopwatch keeps this to one report per break. When pause and focus loss arrive
// together, the second finds the stopwatch stopped and does nothing; the same holds for the two
// events on return.
void KelGmSessionReporting::HandleTimerAndReportSession(bool shouldStop) {
  if (shouldStop && _stopwatch.IsRunning()) {
    _stopwatch.Stop();
    const int seconds = ElapsedRounded();
    // Reported seconds leave the stopwatch, so no later report counts them again.
    _stopwatch.Reset();
    ReportSession(seconds, true);
  } else if (!shouldStop && !_stopwatch.IsRunning()) {
    RestartTimer();
  }
}

void KelGmSessionReporting::OnApplicationQuit() {
  _stopwatch.Stop();
  const int seconds = ElapsedRounded();
  _stopwatch.Reset();
  // Nothing can be sent any more: the seconds wait in the store for the next run's report.
  if (seconds > 0) SetDuration(Duration() + seconds);
}

void KelGmSessionReporting::OnPauseStateChanged(bool paused) { HandleTimerAndReportSession(paused); }
void KelGmSessionReporting::OnFocusStateChanged(bool focused) { HandleTimerAndReportSession(!focused); }
void KelGmSessionReporting::OnAuthorizationStatusChanged(Models::IDFAAuthorizationStatus) {
  HandleTimerAndReportSession(false);
}
void KelGmSessionReporting::OnIDFANativeUiAuthorizationInitiated(bool atStart, bool, int) {
  if (atStart) _stopwatch.Stop();
}

// ---- interval

bool KelGmSessionReporting::IsIntervalRoutineRunning() const {
  return _isIntervalRunning && CoroutineController::IsCoroutineRunning(IntervalRoutineKey);
}

// Stops a running routine first, so there is only one and its wait begins anew.
void KelGmSessionReporting::StartIntervalRoutine() {
  StopIntervalRoutine();
  _isIntervalRunning = true;
  CoroutineController::StartCoroutine(SendSessionDataInInterval(this, _alive), IntervalRoutineKey, true);
}

// The flag keeps this object from stopping a routine under the shared key when it has not started
// one itself.
void KelGmSessionReporting::StopIntervalRoutine() {
  if (_isIntervalRunning && CoroutineController::IsCoroutineRunning(IntervalRoutineKey))
    CoroutineController::StopCoroutine(std::string(IntervalRoutineKey));
  _isIntervalRunning = false;
}

engine::Routine KelGmSessionReporting::SendSessionDataInInterval(KelGmSessionReporting* self, std::weak_ptr<int> alive) {
  while (true) {
    co_yield engine::WaitForSeconds{_sendSessionDataInterval};
    if (alive.expired()) co_return;
    // A stopped stopwatch means the game is paused or unfocused, and that report went out already.
    if (!self->_stopwatch.IsRunning()) continue;
    self->_log.Debug("Interval arrived. Send Session Data!");
    self->_stopwatch.Stop();
    const int seconds = self->ElapsedRounded();
    // Restarted before the report begins, so the time the report takes already counts towards the
    // next one.
    self->RestartTimer();
    self->ReportSession(seconds, true);
  }
}

// ---- reports

void KelGmSessionReporting::ReportSession(int duration, bool updateDuration) {
  if (updateDuration) SetDuration(Duration() + duration);
  if (!KelGm::IsInitialized()) return;
  if (KelGm::GameSettings().LegacyMarketingEnabled()) {
    ReportSessionForLegacyMarketing();
    return;
  }
  if (_isSessionDataUpdateInProgress) {
    _log.Error("Task Is Already Running!");
    return;
  }
  _isSessionDataUpdateInProgress = true;
  ReportSessionForImpressionBasedMarketing(updateDuration);
}

// Does not wait for the answer: counters, impressions and duration start from zero as soon as the
// request is posted.
void KelGmSessionReporting::ReportSessionForLegacyMarketing() {
  if (!KelGm::IsInitialized()) {
    _log.Error("Kelvo GM is NOT initialized yet!");
    return;
  }
  const int d = Duration();
  if (d <= 0) {
    _log.Error("Duration can NOT be lower than 1!");
    return;
  }
  engine::net::FormFields form = KelGm::CreateRequest();
  form.Add("playerId", std::to_string(KelGm::PlayerId()));
  form.Add("duration", std::to_string(d));
  form.Add("rewardedWatched", std::to_string(_rewardedCountInCurrentSession));
  form.Add("interstitialWatched", std::to_string(_interstitialCountInCurrentSession));
  form.Add("bannerWatched", std::to_string(_bannerCountInCurrentSession));
  KelGm::Post("updateSession", std::move(form), 0, false);
  _rewardedCountInCurrentSession = 0;
  _interstitialCountInCurrentSession = 0;
  _bannerCountInCurrentSession = 0;
  ClearImpressionData();
}

void KelGmSessionReporting::ReportSessionForImpressionBasedMarketing(bool updateDuration) {
  _isSessionDataUpdateInProgress = true;
  CoroutineController::StartCoroutine(ImpressionBasedReport(this, _alive, updateDuration), ReportRoutineKey, false);
}

engine::Routine KelGmSessionReporting::ImpressionBasedReport(KelGmSessionReporting* self, std::weak_ptr<int> alive,
                                                             bool updateDuration) {
  struct ClearFlag {
    KelGmSessionReporting* self;
    std::weak_ptr<int> alive;
    ~ClearFlag() {
      if (!alive.expired()) self->_isSessionDataUpdateInProgress = false;
    }
  } clearFlag{self, alive};

  if (!KelGm::IsInitialized()) {
    self->_log.Error("Kelvo GM is NOT initialized yet!");
    co_return;
  }
  const int d = self->Duration();
  if (updateDuration && d <= 0) {
    self->_log.Error("Duration can NOT be lower than 1!");
    co_return;
  }
  // A retry (or the handshake's resend) leaves the interval alone: restarted by every retry, it
  // would never reach its 30 s during an outage and the play time would stay in the stopwatch.
  const bool ownsInterval = updateDuration;
  if (ownsInterval) self->StopIntervalRoutine();
  SentSessionDataContainer pending = ReadPending(self->SentSessionDataText(), self->_log);
  const std::string raw = self->RawImpressionData();
  if (d > 0 || raw != "{}") {
    // Two reports with one key would be one to the backend, which keeps the first it got.
    pending.impressionDataList.push_back(SentSessionData{self->NextSessionKey(pending), d, raw});
    self->_log.Debug(Fill("NewSessionData: Duration: {0}, ImpressionData: {1} ", {std::to_string(d), raw}));
    self->SetSentSessionDataText(engine::serial::ToJson(pending).value);
    self->ClearImpressionData();
  }
  std::vector<std::string> keys;
  for (const SentSessionData& s : pending.impressionDataList) keys.push_back(s.k);
  if (keys.empty()) {
    if (ownsInterval) self->StartIntervalRoutine();
    co_return;
  }
  const std::string json = self->SentSessionDataText();
  self->_log.Debug(Fill("Sending Session Data:\n{0}", {json}));
  engine::net::FormFields form = KelGm::CreateRequest();
  form.Add("playerId", std::to_string(KelGm::PlayerId()));
  form.Add("sessionData", json);
  std::shared_ptr<engine::net::HttpRequest> request =
      KelGm::Post("updateSessionData", std::move(form), _requestTimeout, false);
  co_yield std::make_shared<engine::net::WaitForRequest>(request);
  if (alive.expired()) co_return;

  if (request->responseCode() != 200) {
    self->_log.Error(Fill("ReportSessionForNewMarketing FAILED!\nresponseCode: {0}\nerror: {1}\ntext: {2}",
                          {std::to_string(request->responseCode()), request->error(), request->body()}));
    std::weak_ptr<int> a = alive;
    CoroutineController::DoAfterGivenTime(
        _retryInterval,
        [self, a, d] {
          if (!a.expired()) self->ReportSession(d, false);
        },
        _retrySessionDataKey, false);
    if (ownsInterval) self->StartIntervalRoutine();
    co_return;
  }
  // Records added while the request was out stay pending; only the sent ones leave.
  SentSessionDataContainer now = ReadPending(self->SentSessionDataText(), self->_log);
  for (const std::string& k : keys) {
    auto& list = now.impressionDataList;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (it->k == k) {
        list.erase(std::next(it).base());
        break;
      }
    }
  }
  self->SetSentSessionDataText(now.impressionDataList.empty() ? "{}" : engine::serial::ToJson(now).value);
  const std::string earlier = self->UpdatedSessionDataKeyString();
  self->SetUpdatedSessionDataKeyString((earlier.empty() ? "" : earlier + ",") + JoinKeys(keys));
  self->NotifyServerWithKeys();
  if (ownsInterval || !self->IsIntervalRoutineRunning()) self->StartIntervalRoutine();
}

// ---- confirmation

void KelGmSessionReporting::NotifyServerWithKeys() {
  if (UpdatedSessionDataKeyString().empty()) {
    _log.Error("No keys to notify server!", "NotifyServer");
    return;
  }
  // A confirmation in flight sends the keys added meanwhile itself once it is answered.
  if (CoroutineController::IsCoroutineRunning(NotifyRoutineKey)) return;
  CoroutineController::StartCoroutine(NotifyServerWithKeysRoutine(this, _alive), NotifyRoutineKey, false);
}

// Sends a copy of the stored keys and removes just those when the answer is 200. On failure the
// list stays untouched and the retry sends it as it is by then.
engine::Routine KelGmSessionReporting::NotifyServerWithKeysRoutine(KelGmSessionReporting* self,
                                                                   std::weak_ptr<int> alive) {
  if (!KelGm::IsInitialized()) {
    self->_log.Error("Kelvo GM is NOT initialized yet!");
    co_return;
  }
  const std::string keys = self->UpdatedSessionDataKeyString();
  self->_log.Debug("Sending UpdateSessionDataSuccess with: " + keys);
  engine::net::FormFields form = KelGm::CreateRequest();
  form.Add("keys", keys);
  std::shared_ptr<engine::net::HttpRequest> request =
      KelGm::Post("updateSessionDataSuccess", std::move(form), _requestTimeout, false);
  co_yield std::make_shared<engine::net::WaitForRequest>(request);
  if (alive.expired()) co_return;
  std::weak_ptr<int> a = alive;
  if (request->responseCode() == 200) {
    self->_log.Debug("UpdateSessionDataSuccess successful");
    // Only the confirmed keys leave; keys accepted while this was in flight are confirmed next.
    std::vector<std::string> left = SplitKeys(self->UpdatedSessionDataKeyString());
    for (const std::string& k : SplitKeys(keys)) {
      if (auto it = std::find(left.begin(), left.end(), k); it != left.end()) left.erase(it);
    }
    self->SetUpdatedSessionDataKeyString(JoinKeys(left));
    if (!left.empty()) {
      // This routine still holds its key until it returns.
      CoroutineController::DoAfterCondition([] { return !CoroutineController::IsCoroutineRunning(NotifyRoutineKey); },
                                            [self, a] {
                                              if (!a.expired()) self->NotifyServerWithKeys();
                                            });
    }
  } else {
    self->_log.Error(Fill("NotifyServer FAILED!\nresponseCode: {0}\nerror: {1}\ntext: {2}",
                          {std::to_string(request->responseCode()), request->error(), request->body()}));
    CoroutineController::DoAfterGivenTime(
        _retryInterval,
        [self, a] {
          if (!a.expired()) self->NotifyServerWithKeys();
        },
        _retrySessionSuccessDataKey, false);
  }
}

}  // namespace KelvoGM
