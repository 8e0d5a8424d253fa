/*
 * Times named steps, keeps their totals on disk and posts them until the backend's answer settles
 * them. A started step lives in the running dictionary; stopping it moves it to the finalized
 * dictionary, or to a waiting list while a send is in flight, and SaveProgress stores both as one.
 * SendProgress copies the front of the finalized dictionary into a batch for a coroutine, which
 * handles the answer and then merges the waiting list. Store writes go out directly or into a
 * caller's batch, and in the second case the send waits for the commit.
 */
#include "sdk/gm/kel_gm_player_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/storage/key_value_store.h"
#include "engine/storage/write_batch.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/gm/kel_gm_controller.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace KelvoGM {

using KelvoCoroutine::CoroutineController;
using KelvoUtils::JsonValue;

namespace {

engine::storage::KeyValueStore& Store() { return engine::storage::KeyValueStore::Default(); }

// A write to the store at once, or into the caller's batch.
void PutString(engine::storage::WriteBatch* batch, const char* key, std::string_view value) {
  // A null batch means "write now". The Stop and Save methods pass their batch pointer down to
  // these three helpers unchanged, so one code path serves both ways of writing.
  if (batch) {
    batch->Plain().SetString(key, value);
  } else {
    Store().SetString(key, value);
  }
}
void PutInt(engine::storage::WriteBatch* batch, const char* key, int value) {
  if (batch) {
    batch->Plain().SetInt(key, value);
  } else {
    Store().SetInt(key, value);
  }
}
void Remove(engine::storage::WriteBatch* batch, const char* key) {
  if (batch) {
    batch->Plain().DeleteKey(key);
  } else {
    Store().DeleteKey(key);
  }
}

// Seconds rounded to the nearest whole number, halves to even.
int RoundSeconds(double seconds) { return static_cast<int>(std::nearbyint(seconds)); }

}  // namespace

// ---- PlayerProgress

PlayerProgress::PlayerProgress(std::string name) : stepName(std::move(name)) { _stopwatch.Start(); }

void PlayerProgress::SaveDuration() {
  _stopwatch.Stop();
  // The span is rounded on each call, so spans of 2.4 s and 3.4 s add 2 + 3 = 5 seconds. The reset
  // must come after this read; without it the next call would add the same seconds again.
  stepDuration += RoundSeconds(_stopwatch.ElapsedSeconds());
  _stopwatch.Reset();
}

void PlayerProgress::Finalize(int targetStatus) {
  stepCount = 1;
  status = targetStatus;
  SaveDuration();
}

int PlayerProgress::DurationSoFar() const { return stepDuration + RoundSeconds(_stopwatch.ElapsedSeconds()); }

// ---- dictionary form

// The stored form of a dictionary: its keys and values as two parallel lists.
struct StoredDictionary {
  // keys[i] belongs to values[i]. The lists follow the dictionary's order, which is how "oldest
  // first" survives a restart.
  std::vector<std::string> keys;
  std::vector<PlayerProgress> values;
  static constexpr auto SerialMembers() {
    return engine::serial::Members(engine::serial::Member("keys", &StoredDictionary::keys),
                                   engine::serial::Member("values", &StoredDictionary::values));
  }
};

std::string KelGmPlayerProgress::DictionaryToJson(const ProgressDictionary& dictionary, bool withRunningTime) {
  StoredDictionary stored;
  for (const auto& [key, record] : dictionary) {
    stored.keys.push_back(key);
    // The running time goes into a copy, so a snapshot leaves the live record and its timer as
    // they were.
    PlayerProgress copy = record;
    if (withRunningTime) copy.stepDuration = record.DurationSoFar();
    stored.values.push_back(std::move(copy));
  }
  // Nothing here can be NaN or infinite, so writing cannot fail.
  return engine::serial::ToJson(stored).value;
}

bool KelGmPlayerProgress::DictionaryFromJson(std::string_view text, ProgressDictionary& out) {
  engine::Result<StoredDictionary> stored = engine::serial::FromJson<StoredDictionary>(text);
  // Lists of different length would pair keys with the wrong records, so such text is refused as a
  // whole. The result is built in a local dictionary and moved to `out` last; on failure `out`
  // keeps what it held.
  if (!stored.ok() || stored.value.keys.size() != stored.value.values.size()) return false;
  ProgressDictionary d;
  for (std::size_t i = 0; i < stored.value.keys.size(); ++i) d.Set(stored.value.keys[i], stored.value.values[i]);
  out = std::move(d);
  return true;
}

// ---- tracker

KelGmPlayerProgress::KelGmPlayerProgress(bool persistentProgressEnabled) : _isPersistent(persistentProgressEnabled) {
  if (KelGm::IsInitialized()) {
    _isTrackProgressActive = KelGm::GameSettings().TrackProgress();
  } else {
    // The handler has to remove itself by its token, but the token is known only after Add
    // returns. The shared holder is filled by then and read when the event fires. The copy in
    // _initializedTokens lets the destructor remove a handler whose event never came.
    auto token = std::make_shared<engine::EventToken>(0);
    *token = KelGm::Initialized().Add([this, token](const KelvoUtils::JsonDict&, KelGmGameSettings& settings) {
      KelGm::Initialized().Remove(*token);
      _isTrackProgressActive = settings.TrackProgress();
    });
    _initializedTokens.push_back(*token);
  }
  KelGmControllerEvents& events = KelGm::ControllerEvents();
  _pauseToken = events.PauseStateChanged.Add([this](bool paused) { OnPauseStateChanged(paused); });
  _focusToken = events.FocusStateChanged.Add([this](bool focused) { OnFocusStateChanged(focused); });

  // "GameStart" runs from the creation of the tracker until the first level start, which sets the
  // stored flag; later launches then skip it.
  if (!GameStartTracked()) StartProgress("GameStart");
  // SaveProgress deletes this key when nothing is left to deliver, so a readable value normally
  // holds at least one step and the send has something to take.
  if (Store().HasKey(PlayerProgressKey)) {
    if (DictionaryFromJson(Store().GetString(PlayerProgressKey), _finalizedPlayerProgressDictionary)) {
      SendProgress();
    } else {
      // Left in place: a later save replaces it, but nothing here throws it away unread.
      Log.Error("Stored player progress can NOT be read", "KelGmPlayerProgress");
    }
  }
  // Restored steps carry their saved seconds with the timer stopped. StartProgress under the same
  // name, or a resume, sets the timer going again and the new time is added to the old.
  if (_isPersistent && Store().HasKey(NonFinalizedPlayerProgressKey)) {
    if (!DictionaryFromJson(Store().GetString(NonFinalizedPlayerProgressKey), _nonFinalizedProgressDictionary))
      Log.Error("Stored running progress can NOT be read", "KelGmPlayerProgress");
  }
}

KelGmPlayerProgress::~KelGmPlayerProgress() {
  // Called while the client's state (which owns these events) still stands.
  for (engine::EventToken t : _initializedTokens) KelGm::Initialized().Remove(t);
  // These two handlers capture a bare `this` and have no _alive check, so they must be gone before
  // the tracker is.
  KelGmControllerEvents& events = KelGm::ControllerEvents();
  events.PauseStateChanged.Remove(_pauseToken);
  events.FocusStateChanged.Remove(_focusToken);
}

std::string KelGmPlayerProgress::LevelStepName(int level) {
  // The padding is a minimum width: 7 gives "L007" and 1234 gives "L1234". The longest positive
  // int has ten digits, which with the "L" and the terminator takes 12 of the 16 bytes.
  char buf[16];
  std::snprintf(buf, sizeof buf, "L%03d", level);
  return buf;
}

bool KelGmPlayerProgress::GameStartTracked() const { return Store().GetInt(GameStartKey, 0) == 1; }
void KelGmPlayerProgress::SetGameStartTracked(bool v) { Store().SetInt(GameStartKey, v ? 1 : 0); }
// Without a stored value the counter is 1, the lowest level the level methods accept.
int KelGmPlayerProgress::CurrentLevel() const { return Store().GetInt(ProgressLevel, 1); }
void KelGmPlayerProgress::SetCurrentLevel(int level, engine::storage::WriteBatch* batch) {
  PutInt(batch, ProgressLevel, level);
}

bool KelGmPlayerProgress::RealignLevel(int playerLevel) {
  const int counter = CurrentLevel();
  // Level numbers below 1 are ignored, because the level-less calls would then refuse every step.
  // With the counter at 4 and a player level of 6, 6 is stored and true returned; a step already
  // running as "L004" keeps its name.
  if (playerLevel < 1 || counter == playerLevel) return false;
  // Steps are named after this counter: apart from the game's level, every later step would be
  // reported under another level's name.
  Log.Warning("Progress level " + std::to_string(counter) + " differs from the player level " +
                  std::to_string(playerLevel) + "; realigned to the player level",
              "RealignLevel");
  SetCurrentLevel(playerLevel);
  return true;
}

void KelGmPlayerProgress::StartProgress(const std::string& stepName) {
  PlayerProgress record(stepName);
  Log.Debug("Progress Started: " + stepName);
  // Find gives a const pointer, but the dictionary itself is not const, so the record may be
  // changed in place. In persistent mode an existing entry is expected, since it may have come
  // from the previous run; its collected time is kept and the new record is discarded.
  if (PlayerProgress* existing = const_cast<PlayerProgress*>(_nonFinalizedProgressDictionary.Find(stepName))) {
    if (_isPersistent) {
      existing->Resume();
    } else {
      Log.Error("Same progress with key: " + stepName + "is ALREADY being tracked!");
    }
    return;
  }
  _nonFinalizedProgressDictionary.Set(stepName, std::move(record));
}

void KelGmPlayerProgress::StartProgress(int level) {
  if (level <= 0) {
    Log.Error("Level can NOT be lower than 1!");
    return;
  }
  if (!GameStartTracked()) {
    // The flag is stored before the step is stopped, so a run that ends between the two does not
    // start "GameStart" afresh at the next launch. The stop uses status 1 but leaves the level
    // counter alone, because the name has no capital L.
    SetGameStartTracked(true);
    StopProgress("GameStart", 1);
  }
  StartProgress(LevelStepName(level));
}

void KelGmPlayerProgress::StartProgress() { StartProgress(CurrentLevel()); }

// The returned pointer leads into the running dictionary and is good only until that entry is
// removed. Null means the name is not running, which has then been logged under both this method's
// name and the caller's.
PlayerProgress* KelGmPlayerProgress::GetNonFinalizedProgress(const std::string& stepName, const char* prefix) {
  auto* p = const_cast<PlayerProgress*>(_nonFinalizedProgressDictionary.Find(stepName));
  if (!p) {
    const std::string message = "Player progress with key " + stepName + " does NOT exist!";
    Log.Error(message, "GetNonFinalizedProgress");
    Log.Error(message, prefix);
  }
  return p;
}

void KelGmPlayerProgress::StopProgress(const std::string& stepName, int status) { StopStep(stepName, status, nullptr); }

void KelGmPlayerProgress::StopStep(const std::string& stepName, int status, engine::storage::WriteBatch* batch) {
  PlayerProgress* found = GetNonFinalizedProgress(stepName, "StopProgress");
  if (!found) return;
  Log.Debug("Progress Stopped.Name:" + stepName + " Status:" + std::to_string(status));
  found->stepCount = 1;
  // Status 2 is recorded as 0, so it shares a key with plain failures: both end up under "L0030"
  // for level 3. The argument itself stays unchanged for the level check at the end.
  found->status = status == 1 ? 1 : 0;
  found->SaveDuration();
  // `found` points into the dictionary, so the record has to be copied out before Remove.
  PlayerProgress record = *found;
  _nonFinalizedProgressDictionary.Remove(stepName);
  // The running state on disk must no longer hold the stopped step.
  if (_isPersistent) WriteNonFinalizedProgress(batch);
  QueueProgress(std::move(record), batch);
  // Only names with a capital L move the counter, and it moves from its own value, not from the
  // level in the name: stopping level 3 with status 2 while the counter is 1 stores 2.
  // CurrentLevel reads the store, where writes still pending in the batch do not show.
  if ((status == 1 || status == 2) && stepName.find('L') != std::string::npos) SetCurrentLevel(CurrentLevel() + 1, batch);
}

void KelGmPlayerProgress::StopProgress(int level, int status) { StopLevel(level, status, nullptr); }

void KelGmPlayerProgress::StopLevel(int level, int status, engine::storage::WriteBatch* batch) {
  // Checked before anything is touched, so a wrong status or level leaves the step running and the
  // store unchanged.
  if (status < 0 || status > 2) {
    Log.Error(StopStatusMessage);
    return;
  }
  if (level <= 0) {
    Log.Error("Level can NOT be lower than 1!");
    return;
  }
  StopStep(LevelStepName(level), status, batch);
}

void KelGmPlayerProgress::StopProgress(int status) { StopProgress(CurrentLevel(), status); }

void KelGmPlayerProgress::StopProgress(int status, engine::storage::WriteBatch& batch) {
  StopLevel(CurrentLevel(), status, &batch);
}

void KelGmPlayerProgress::PauseProgress(const std::string& stepName) {
  if (PlayerProgress* p = GetNonFinalizedProgress(stepName, "PauseProgress")) p->Pause();
}
void KelGmPlayerProgress::PauseProgress(int level) {
  if (level < 1) {
    Log.Error("Level can NOT be lower than 1!");
    return;
  }
  PauseProgress(LevelStepName(level));
}
void KelGmPlayerProgress::PauseProgress() { PauseProgress(CurrentLevel()); }

void KelGmPlayerProgress::ResumeProgress(const std::string& stepName) {
  if (PlayerProgress* p = GetNonFinalizedProgress(stepName, "ResumeProgress")) p->Resume();
}
void KelGmPlayerProgress::ResumeProgress(int level) {
  if (level < 1) {
    Log.Error("Level can NOT be lower than 1!");
    return;
  }
  ResumeProgress(LevelStepName(level));
}
void KelGmPlayerProgress::ResumeProgress() { ResumeProgress(CurrentLevel()); }

void KelGmPlayerProgress::OnPauseStateChanged(bool paused) {
  if (paused) {
    PauseAllProgresses();
  } else {
    ResumeAllProgresses();
  }
}
void KelGmPlayerProgress::OnFocusStateChanged(bool focused) {
  if (!focused) {
    PauseAllProgresses();
  } else {
    ResumeAllProgresses();
  }
}

void KelGmPlayerProgress::PauseAllProgresses() {
  // Saving comes first and moves the elapsed seconds into stepDuration. Without persistence they
  // simply stay in the stopped stopwatch, and the next resume counts on from there. A pause
  // followed by a focus loss is harmless: the second save finds a reset stopwatch and adds 0.
  if (_isPersistent) SaveNonFinalizedProgress();
  for (const auto& [name, record] : _nonFinalizedProgressDictionary) const_cast<PlayerProgress&>(record).Pause();
}

void KelGmPlayerProgress::ResumeAllProgresses() {
  for (const auto& [name, record] : _nonFinalizedProgressDictionary) const_cast<PlayerProgress&>(record).Resume();
}

void KelGmPlayerProgress::SaveNonFinalizedProgress() {
  // Unlike WriteNonFinalizedProgress, this stops and resets each timer, so it fits only a pause;
  // the steps stay stopped until they are resumed.
  for (const auto& [name, record] : _nonFinalizedProgressDictionary) const_cast<PlayerProgress&>(record).SaveDuration();
  Store().SetString(NonFinalizedPlayerProgressKey, DictionaryToJson(_nonFinalizedProgressDictionary, false));
}

void KelGmPlayerProgress::WriteNonFinalizedProgress(engine::storage::WriteBatch* batch) {
  // A snapshot that leaves the timers running: the seconds so far are written, none moved.
  PutString(batch, NonFinalizedPlayerProgressKey, DictionaryToJson(_nonFinalizedProgressDictionary, true));
}

void KelGmPlayerProgress::AddProgressToFinalizedDictionary(ProgressDictionary& d, const PlayerProgress& record) {
  // The key includes the status, so wins and failures of one step are totalled apart. Three failed
  // attempts of 5 s at level 3 become one record with count 3 and 15 seconds.
  const std::string key = record.Key();
  if (const PlayerProgress* stored = d.Find(key)) {
    PlayerProgress merged = *stored;
    merged.stepCount += record.stepCount;
    merged.stepDuration += record.stepDuration;
    d.Set(key, std::move(merged));
  } else {
    d.Set(key, record);
  }
}

void KelGmPlayerProgress::SaveProgress(engine::storage::WriteBatch* batch) {
  // Every finished step not yet delivered: the finalized ones and those waiting for the send.
  ProgressDictionary all = _finalizedPlayerProgressDictionary;
  for (const PlayerProgress& w : _waitingToBeSentProgressList) AddProgressToFinalizedDictionary(all, w);
  if (all.Count() == 0) {
    Remove(batch, PlayerProgressKey);
    return;
  }
  PutString(batch, PlayerProgressKey, DictionaryToJson(all, false));
}

void KelGmPlayerProgress::DeleteProgress() {
  Store().DeleteKey(PlayerProgressKey);
  if (_isPersistent) Store().DeleteKey(NonFinalizedPlayerProgressKey);
}

void KelGmPlayerProgress::SendProgress(PlayerProgress record) { QueueProgress(std::move(record), nullptr); }

void KelGmPlayerProgress::QueueProgress(PlayerProgress record, engine::storage::WriteBatch* batch) {
  // No send is started here, even for a batch: the routine in flight merges the waiting list when
  // its answer arrives and then arranges the next send itself.
  if (CoroutineController::IsCoroutineRunning(SendCoroutineKey)) {
    _waitingToBeSentProgressList.push_back(std::move(record));
    SaveProgress(batch);
    return;
  }
  // In memory the step counts at once, also with a batch; only the write and the send wait for the
  // commit.
  AddProgressToFinalizedDictionary(_finalizedPlayerProgressDictionary, record);
  SaveProgress(batch);
  if (!batch) {
    SendProgress();
    return;
  }
  // Sent once the caller's batch is committed: the backend never hears of a step before the
  // change it belongs to is written.
  std::weak_ptr<int> alive = _alive;
  batch->OnCommitted([this, alive] {
    if (!alive.expired()) SendProgress();
  });
}

std::vector<PlayerProgress> KelGmPlayerProgress::GetPlayerProgressList() const {
  return _finalizedPlayerProgressDictionary.Values();
}

void KelGmPlayerProgress::SendProgress() {
  if (_finalizedPlayerProgressDictionary.Count() == 0) {
    Log.Error("PlayerProgressCollection is EMPTY", "SendProgress");
    return;
  }
  // NextBatch may remove steps from the finalized dictionary, so the count checked above no longer
  // says whether there is something to send.
  Batch batch = NextBatch();
  if (batch.steps.empty()) return;  // every step left was too large to send
  // The batch is a snapshot, and the answer is applied to exactly those steps. QueueProgress looks
  // for this coroutine key to decide whether a send is in flight.
  CoroutineController::StartCoroutine(SendProgressRoutine(this, _alive, std::move(batch)), SendCoroutineKey, false);
}

void KelGmPlayerProgress::SetBatchLimits(const ProgressBatchLimits& limits) {
  _batchLimits = limits;
  _batchStepLimit = limits.maxSteps;
}

KelGmPlayerProgress::Batch KelGmPlayerProgress::NextBatch() {
  Batch batch;
  batch.form = KelGm::CreateRequest();
  batch.form.Add("playerId", std::to_string(KelGm::PlayerId()));
  engine::net::FormFields empty = batch.form;
  // The size of the whole encoded body with an empty list. The brackets are counted here once, so
  // each step below adds only its own encoded text and a separator.
  const std::size_t frameBytes = empty.Add("progress", "[]").Encode().size();
  // A limit of 0 still lets one step through; otherwise the queue could never move.
  const std::size_t maxSteps = std::max<std::size_t>(1, _batchStepLimit);
  constexpr std::size_t kSeparatorBytes = 3;  // "," encoded
  std::size_t bytes = frameBytes;
  std::string json = "[";
  std::vector<std::string> tooLarge;
  for (const auto& [key, record] : _finalizedPlayerProgressDictionary) {
    if (batch.steps.size() == maxSteps) break;
    const std::string text = engine::serial::ToJson(record).value;
    const std::size_t encoded = engine::net::UrlEncode(text).size();
    // Only a step at the head of the batch is judged alone. One that is too large further back
    // ends the batch at the check below and is judged once it has become the head.
    if (batch.steps.empty() && frameBytes + encoded > _batchLimits.maxBodyBytes) {
      tooLarge.push_back(key);
      continue;
    }
    const std::size_t added = encoded + (batch.steps.empty() ? 0 : kSeparatorBytes);
    // With a limit of 1000, a frame of 200 and steps of 300 bytes each, the sum goes 500, then
    // 803; a third step would make 1106, so two are sent.
    if (bytes + added > _batchLimits.maxBodyBytes) break;
    bytes += added;
    if (!batch.steps.empty()) json += ',';
    json += text;
    batch.steps.push_back(record);
  }
  json += ']';
  batch.form.Add("progress", std::move(json));
  // The removal waits until here because the loop above is still walking the dictionary.
  for (const std::string& key : tooLarge) {
    Log.Error("Progress step " + key + " can NOT be sent: a request of it alone exceeds " +
              std::to_string(_batchLimits.maxBodyBytes) + " bytes. It is dropped.");
    _finalizedPlayerProgressDictionary.Remove(key);
  }
  if (!tooLarge.empty()) SaveProgress();
  return batch;
}

void KelGmPlayerProgress::TakeAway(const std::vector<PlayerProgress>& sent) {
  for (const PlayerProgress& step : sent) {
    const std::string key = step.Key();
    const PlayerProgress* now = _finalizedPlayerProgressDictionary.Find(key);
    if (!now) continue;
    PlayerProgress rest = *now;
    // Subtracting instead of erasing keeps attempts that were not in the request: a record of 3
    // attempts and 15 s, less 2 sent attempts and 10 s, stays as 1 attempt and 5 s. At a count of
    // 0 the record goes.
    rest.stepCount -= step.stepCount;
    rest.stepDuration -= step.stepDuration;
    if (rest.stepCount > 0) {
      _finalizedPlayerProgressDictionary.Set(key, std::move(rest));
    } else {
      _finalizedPlayerProgressDictionary.Remove(key);
    }
  }
}

void KelGmPlayerProgress::OnBatchTooLarge(const Batch& batch) {
  const std::string bytes = std::to_string(batch.form.Encode().size());
  if (batch.steps.size() > 1) {
    // Halves the size that was really sent, not the configured limit: 11 steps give 5. More than
    // one step went out, so the result is at least 1, and repeated 413 answers end at single
    // steps. Nothing is removed, so the same steps lead the next batch.
    _batchStepLimit = batch.steps.size() / 2;
    Log.Warning("UpdatePlayerProgress request of " + std::to_string(batch.steps.size()) + " steps (" + bytes +
                " bytes) is too large for the server; sending at most " + std::to_string(_batchStepLimit) +
                " steps a request");
    return;
  }
  Log.Error("Progress step " + batch.steps.front().Key() + " can NOT be sent: a request of it alone (" + bytes +
            " bytes) is too large for the server. It is dropped.");
  TakeAway(batch.steps);
}

void KelGmPlayerProgress::ArmSendAfterInitialized() {
  // Several steps can finish before the client is initialized, and each tries to send; one handler
  // is enough for them all.
  if (_sendAfterInitializedArmed) return;
  _sendAfterInitializedArmed = true;
  std::weak_ptr<int> alive = _alive;
  auto token = std::make_shared<engine::EventToken>(0);
  *token = KelGm::Initialized().Add([this, token, alive](const KelvoUtils::JsonDict&, KelGmGameSettings&) {
    KelGm::Initialized().Remove(*token);
    // The token needs no tracker, but the two lines after this do, so the check stands between
    // them.
    if (alive.expired()) return;
    _sendAfterInitializedArmed = false;
    SendProgress();
  });
  _initializedTokens.push_back(*token);
}

// Static, with its arguments taken by value: the coroutine frame then owns the batch and the weak
// pointer even if the tracker is destroyed during the wait.
engine::Routine KelGmPlayerProgress::SendProgressRoutine(KelGmPlayerProgress* self, std::weak_ptr<int> alive,
                                                         Batch batch) {
  if (!KelGm::IsInitialized()) {
    self->Log.Error("KelGm is NOT Initialized yet!");
    self->ArmSendAfterInitialized();
    self->SaveProgress();
    co_return;
  }
  if (!self->_isTrackProgressActive) {
    self->Log.Error("Player Progress is disabled in GM. Please enable it.");
    // With tracking switched off, running, finished and waiting steps are all discarded, in memory
    // first and then on disk, so the next launch finds nothing to send.
    self->_waitingToBeSentProgressList.clear();
    self->_nonFinalizedProgressDictionary.Clear();
    self->_finalizedPlayerProgressDictionary.Clear();
    self->DeleteProgress();
    co_return;
  }
  std::shared_ptr<engine::net::HttpRequest> request = KelGm::Post("updatePlayerProgress", batch.form, 30, false);
  self->Log.Debug("Sending UpdatePlayerProgress request");
  co_yield std::make_shared<engine::net::WaitForRequest>(request);
  // The tracker may have been destroyed while the request was out; `self` must not be used before
  // this check.
  if (alive.expired()) co_return;

  std::optional<KelvoUtils::JsonDict> result;
  KelGmHelper::GetServerResult(request->body(), result);
  const std::int64_t status = request->responseCode();
  const JsonValue* code = result ? result->Find("ServerReturnCode") : nullptr;
  std::optional<std::string> codeText = code ? RemoteSettings::ValueText(*code) : std::nullopt;
  const bool codeMinusOne = codeText && RemoteSettings::ParseInt(*codeText) == -1;
  // 413 says nothing about the steps, only that the request was too large; whatever its body,
  // they go again in smaller requests.
  const bool tooLarge = status == 413;
  // Only HTTP 200 or another 4xx is the server speaking about the data; 5xx and 429 are the
  // server failing, and the steps stay to be sent again.
  const bool verdict = status == 200 || (status >= 400 && status < 500 && status != 429);
  // Examples: 200 with code 4 is taken, 400 with a JSON object is taken, 500 with a JSON object is
  // retried, and 400 with an HTML page is retried because there is no result to read.
  const bool retry = !tooLarge && (!result || codeMinusOne || !verdict);
  const bool taken = !tooLarge && !retry;
  const std::string rejected = "UpdatePlayerProgress REJECTED! responseCode: " + std::to_string(status) +
                               " errorCode: " + request->body();
  if (tooLarge) {
    self->Log.Error(rejected);
    self->OnBatchTooLarge(batch);
  } else if (retry) {
    self->Log.Error(rejected);
    std::weak_ptr<int> a = alive;
    CoroutineController::DoAfterGivenTime(
        RetryInterval,
        [self, a] {
          if (!a.expired()) self->SendProgress();
        },
        RetryCoroutineKey, true);
  } else {
    if (status != 200) self->Log.Error(rejected);
    self->TakeAway(batch.steps);
  }
  // Merged only after the batch has been dealt with, and whatever the answer was, so the waiting
  // steps take part in the next send or retry.
  for (const PlayerProgress& waiting : self->_waitingToBeSentProgressList) {
    self->Log.Debug("Adding Waiting Progress: " + waiting.Key() + " to Finalized Dictionary");
    AddProgressToFinalizedDictionary(self->_finalizedPlayerProgressDictionary, waiting);
  }
  // Must be cleared before SaveProgress, which adds the waiting list to the finalized steps;
  // otherwise the steps just merged would be stored with double counts.
  self->_waitingToBeSentProgressList.clear();
  // What is left to deliver is on disk, and the running steps' saved state is current.
  self->SaveProgress();
  if (taken && self->_isPersistent) self->WriteNonFinalizedProgress();
  // The next batch, or the steps that waited, go out without waiting for a retry.
  if (!retry && self->_finalizedPlayerProgressDictionary.Count() > 0) {
    std::weak_ptr<int> a = alive;
    CoroutineController::DoAfterFixedUpdate([self, a] {
      if (!a.expired()) self->SendProgress();
    });
  }
}

}  // namespace KelvoGM
