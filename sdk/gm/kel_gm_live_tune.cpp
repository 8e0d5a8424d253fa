/*
 * Measures frame rates and searches for the quality level that keeps the game near its target
 * rate. Once the handshake succeeds, StartUp defers to LoadConfig, which tries a stored level,
 * then one from the server, and otherwise measures with QuickTune. The finer search alternates:
 * TakeSnapshot records a rate and sets a waiting flag, then ApplyResult clears it and picks the
 * next level or ends the search. Level changes go through SetQualitySetting, and the end of a
 * search through SetFinalQualitySetting, which stores and reports the level. Work that runs later
 * holds a weak token and stops if its object is gone.
 */
#include "sdk/gm/kel_gm_live_tune.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/core/world.h"
#include "engine/net/form_fields.h"
#include "engine/net/http_client.h"
#include "engine/render/display_settings.h"
#include "engine/storage/key_value_store.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/gm/remote_settings.h"
#include "sdk/support/net/internet_connection_controller.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace KelvoGM {

using KelvoCoroutine::CoroutineController;

namespace {

engine::storage::KeyValueStore& Store() { return engine::storage::KeyValueStore::Default(); }

// Writes the shortest text that reads back as the same float, independent of locale; 32 characters
// are enough for any float in this form.
std::string FloatText(float v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// Null while there is no current world, so callers test the result before use.
engine::DisplaySettings* Display() {
  engine::World* w = engine::World::Current();
  return w ? &w->GetService<engine::DisplaySettings>() : nullptr;
}

}  // namespace

// ---- sampler

KelGmFpsSampler::KelGmFpsSampler() = default;
KelGmFpsSampler::~KelGmFpsSampler() = default;

bool KelGmFpsSampler::AddFrameTime(float frameSeconds) {
  // A frame without duration has no rate; 1 / 0 would poison the mean and the deviation.
  if (!(frameSeconds > 0)) return false;
  // A frame of 0.02 s is stored as 50 frames per second. The negated test above also refuses NaN.
  _snapshots.push_back(1.0f / frameSeconds);
  return true;
}

float KelGmFpsSampler::Average(const std::vector<float>& samples) {
  if (samples.empty()) return 0;
  auto id = [](float v) { return v; };
  // For 60, 60, 60, 10 the mean is 47.5 and the deviation about 21.7, so the 10 is dropped and the
  // result is 60: one hitch does not pull the average down.
  std::vector<float> kept = SkipOutliers(samples, 1.0, id);
  // Rounding can leave every sample a hair outside its own deviation: then all of them count.
  const std::vector<float>& use = kept.empty() ? samples : kept;
  double sum = 0;
  for (float v : use) sum += v;
  return static_cast<float>(sum / static_cast<double>(use.size()));
}

void KelGmFpsSampler::TakeSample(int sampleCount, int sampleRate, std::function<void(float)> onComplete) {
  _snapshots.clear();
  CoroutineController::StartCoroutine(SampleRoutine(this, _alive, sampleCount, sampleRate, std::move(onComplete)),
                                      SampleRoutineKey, false);
}

// Static, with the owner passed as a pointer beside a weak token, because the sampler may be
// destroyed during a wait.
engine::Routine KelGmFpsSampler::SampleRoutine(KelGmFpsSampler* self, std::weak_ptr<int> alive, int sampleCount,
                                               int sampleRate, std::function<void(float)> onComplete) {
  // A rate of zero or less falls back to ten samples a second instead of dividing by zero.
  const float wait = sampleRate > 0 ? 1.0f / static_cast<float>(sampleRate) : 0.1f;
  // Counts stored samples, not waits: frames refused by AddFrameTime make the sampling last
  // longer.
  while (static_cast<int>(self->_snapshots.size()) < sampleCount) {
    co_yield engine::WaitForSecondsRealtime{wait};
    // Must come before self is touched again after the wait.
    if (alive.expired()) co_return;
    // Samples the single frame on which the routine resumes, not the average over the wait.
    self->AddFrameTime(engine::Time::unscaledDeltaTime());
  }
  // The loop can end with nothing stored only when sampleCount is zero or less; the caller's
  // callback is then not run.
  if (self->_snapshots.empty()) {
    self->Log.Warning("No samples taken");
    co_return;
  }
  if (onComplete) onComplete(Average(self->_snapshots));
}

// ---- tuner

KelGmLiveTune::KelGmLiveTune() {
  // The callback may outlive this object, so it tests the token before using the captured pointer.
  std::weak_ptr<int> alive = _alive;
  KelGm::DoAfterInitialized([this, alive](const KelvoUtils::JsonDict&, KelGmGameSettings& settings) {
    if (!alive.expired()) StartUp(settings.LiveTuneEnabled());
  });
}

KelGmLiveTune::~KelGmLiveTune() = default;

bool KelGmLiveTune::IsLiveTuneEnabled() {
  // -1 means the switch has not been read yet. The store is then read once and the value cached; a
  // missing key counts as on.
  if (_isLiveTuneEnabled == -1) _isLiveTuneEnabled = Store().GetInt(LiveTuneEnabledKey, 1);
  return _isLiveTuneEnabled == 1 && _isLiveTuneEnabledFromGameSettings;
}

void KelGmLiveTune::SetIsLiveTuneEnabled(bool value) {
  // The cache is updated along with the store, or IsLiveTuneEnabled would go on answering with the
  // old value.
  _isLiveTuneEnabled = value ? 1 : 0;
  Store().SetInt(LiveTuneEnabledKey, _isLiveTuneEnabled);
}

void KelGmLiveTune::StartUp(bool liveTuneEnabledFromGameSettings) {
  _isLiveTuneEnabledFromGameSettings = liveTuneEnabledFromGameSettings;
  if (!IsLiveTuneEnabled()) return;
  // The resolution is captured before LoadConfig can apply a level, since applied levels are
  // scaled from the size at start.
  if (engine::DisplaySettings* d = Display()) SetInitialResolution(d->windowWidth(), d->windowHeight());
  _source = LiveTuneSource::None;
  std::weak_ptr<int> alive = _alive;
  CoroutineController::DoAfterFixedUpdate([this, alive] {
    if (!alive.expired()) LoadConfig();
  });
}

void KelGmLiveTune::LoadConfig() {
  if (ApplyLocalConfig()) {
    // ApplyResult reads this flag: after a loaded level it needs two snapshots before it judges.
    _isConfigApplied = true;
    return;
  }
  if (!KelGm::IsBackendReachable()) {
    QuickTune();
    return;
  }
  _isConfigApplied = ApplyRemoteConfig(KelGm::Parameters());
  if (!_isConfigApplied) QuickTune();
}

bool KelGmLiveTune::ApplyLocalConfig() {
  const int level = Store().GetInt(QualitySettingKey, -1);
  if (!Store().HasKey(QualitySettingKey) || level < 0) return false;
  // A stored level is the outcome of an earlier search, so this closes the new one: CanBeTuned and
  // ApplyResult refuse from here on.
  IsTuningCompleted = true;
  _receivedQualitySetting = level;
  Log.Debug("Local Config will be applied. QualitySetting: " + std::to_string(level));
  ApplyConfig(level);
  return true;
}

bool KelGmLiveTune::ApplyRemoteConfig(const KelvoUtils::JsonDict& parameters) {
  const KelvoUtils::JsonValue* value = parameters.Find(QualitySettingKey);
  if (!value) {
    Log.Debug("Server did NOT return any QualitySetting");
    return false;
  }
  std::optional<std::string> text = RemoteSettings::ValueText(*value);
  std::optional<int> level = text ? RemoteSettings::ParseInt(*text) : std::nullopt;
  if (!level) {
    Log.Error("Server returned MALFORMED QualitySetting");
    return false;
  }
  _source = LiveTuneSource::Remote;
  // Kept so that SetFinalQualitySetting can tell whether the search ended on the level received or
  // moved away from it.
  _receivedQualitySetting = *level;
  Log.Debug("Received QualitySetting from Server. QualitySetting: " + std::to_string(*level));
  ApplyConfig(*level);
  return true;
}

bool KelGmLiveTune::ApplyConfig(int level) {
  Log.Info("Config will be applied. QualitySetting: " + std::to_string(level));
  SetQualitySetting(level);
  return true;
}

bool KelGmLiveTune::CanBeTuned() {
  if (!IsLiveTuneEnabled()) {
    Log.Debug("LiveTune is DISABLED");
    return false;
  }
  if (IsTuningCompleted) {
    Log.Debug("Tuning is already completed");
    return false;
  }
  // A second snapshot before ApplyResult would push the unjudged rate into the "previous" slot, so
  // the two steps must alternate.
  if (_waitingForApplyResult) {
    Log.Warning("There is unapplied results. Snapshot will NOT be taken");
    return false;
  }
  return true;
}

int KelGmLiveTune::CalculateQualitySetting(float averageFps, float targetFps) {
  // Maps 0 to the target rate linearly onto levels 1 to 10. At 30 of 60 fps this gives 30 * 9 / 60
  // + 1 = 5.5, which rounds to the even 6.
  const float raw = averageFps * 9.0f / targetFps + 1.0f;
  const float rounded = std::nearbyint(raw);
  if (!(rounded >= 1.0f)) return 1;  // NaN included
  // The limits are applied before the cast, because converting an out-of-range float to int is
  // undefined.
  return rounded > 10.0f ? 10 : static_cast<int>(rounded);
}

void KelGmLiveTune::QuickTune() {
  if (!CanBeTuned()) return;
  Log.Debug("QuickTune is started. Taking sample");
  std::weak_ptr<int> alive = _alive;
  // 30 samples at 15 per second make the two seconds.
  _fpsSampler.TakeSample(30, 15, [this, alive](float avg) {
    if (alive.expired()) return;
    RecordSample(_currentQualitySetting, avg);
    // With a target of 60, an average above 45 keeps the level. At 45 or less the computed level
    // is 8 at most.
    if (avg / static_cast<float>(_targetFps) > 0.75f) {
      Log.Debug("Average FPS: " + FloatText(avg) + ", No need to QuickTune!");
      return;
    }
    _initialFps = static_cast<int>(avg);
    const int level = CalculateQualitySetting(avg, static_cast<float>(_targetFps));
    Log.Debug("QuickTune is finished. Average FPS: " + FloatText(avg) + ", QualitySetting: " + std::to_string(level));
    SetQualitySetting(level);
  });
}

void KelGmLiveTune::TakeSnapshot(int duration) {
  if (!CanBeTuned()) return;
  Log.Debug("Taking Snapshot");
  std::weak_ptr<int> alive = _alive;
  _fpsSampler.TakeSample(duration * SampleRate, SampleRate, [this, alive](float avg) {
    if (alive.expired()) return;
    Log.Debug("## Average FPS: " + FloatText(avg));
    RecordSample(_currentQualitySetting, avg);
    // True only while no positive rate has been stored by a snapshot (the field starts at -1). The
    // second test keeps a value that QuickTune has already set.
    if (_fpsOnlastSnapshot < std::numeric_limits<float>::min() && _initialFps == -1) {
      _initialFps = static_cast<int>(avg);
      Log.Debug("Initial FPS: " + std::to_string(_initialFps));
    }
    _waitingForApplyResult = true;
    _fpsOnPreviousSnapshot = _fpsOnlastSnapshot;
    _fpsOnlastSnapshot = avg;
  });
}

void KelGmLiveTune::ApplyResult() {
  if (IsTuningCompleted) {
    Log.Debug("Tuning is already completed");
    return;
  }
  if (!_waitingForApplyResult) {
    Log.Debug("No Snapshot to Apply");
    return;
  }
  // With a loaded level the first snapshot serves only as a baseline. Clearing the flag lets the
  // next one be taken, and that one has a real rate to compare with.
  if (_isConfigApplied && _fpsOnPreviousSnapshot < 0) {
    Log.Debug("Config applied but previous snapshot is NOT available. Wait for next capture.");
    _waitingForApplyResult = false;
    return;
  }
  _waitingForApplyResult = false;
  const float last = _fpsOnlastSnapshot;
  const float prev = _fpsOnPreviousSnapshot;
  // Slow devices aim for 30 instead, and nothing here raises the target again. At level 5, 38 fps
  // is under the limit of 40, so the ratio becomes 38 / 30 = 1.27 and not 0.63.
  if (last <= static_cast<float>(_minInitialFpsLimit) ||
      (_currentQualitySetting <= 5 && last <= static_cast<float>(2 * _minInitialFpsLimit)))
    _targetFps = 30;
  const float toTarget = last / static_cast<float>(_targetFps);
  // Before a second snapshot prev is -1, so the increase is about last / target and the first
  // judgement normally counts as "got better" unless the target is already met.
  const float increase = (last - prev) / static_cast<float>(_targetFps);
  Log.Debug("FpsToTarget: " + FloatText(toTarget) + ",\nIncreaseInLastTry: " + FloatText(increase) +
            ",\nFpsOnPreviousSnapshot: " + FloatText(prev) + ",\nCurrentQualitySetting: " +
            std::to_string(_currentQualitySetting));
  const double t = toTarget, inc = increase;
  const int current = _currentQualitySetting;
  // Halves round to even: levels 7 and 8 give 7.5, hence 8, which equals the current level. The
  // branches below then step by one so that the search still moves.
  const int middle = static_cast<int>(std::nearbyint((_previousQualitySetting + current) * 0.5));
  // Example: level 10 ran at 30 fps and level 6 runs at 58. The gain is 28 / 60 = 0.47, so quality
  // was probably cut too far and level 8 is tried next.
  if (toTarget > 0.9f && t > 0.95 && inc > 0.3 && prev >= 0) {
    Log.Debug("Target FPS is reached. But There was too big difference try higher value");
    SetQualitySetting(middle == current ? current + 1 : middle);
  } else if (toTarget > 0.9f) {
    Log.Debug("Target FPS is reached");
    SetFinalQualitySetting(current);
  } else if (std::abs(inc) < 0.05) {
    Log.Debug("Nothing changed on last try, stay! targetFrameRate:" + FloatText(last));
    // Less than 5% of the target gained or lost: another level is unlikely to help, so the search
    // ends here.
    SetFinalQualitySetting(current);
  } else if (inc < -0.2) {
    Log.Debug("Gone too bad, try lower value");
    // Continuing from level 6 at 58 fps: level 8 at 40 loses 18 / 60 = 0.3, so level 7, halfway
    // back, is tried.
    SetQualitySetting(middle == current ? current - 1 : middle);
  } else if (inc < -0.05) {
    Log.Debug("Gone a little bad, go back and stay");
    SetQualitySetting(_previousQualitySetting);
    // Going back to a level already measured ends the search in that call; end it only once.
    if (!IsTuningCompleted) SetFinalQualitySetting(_currentQualitySetting);
  } else {
    Log.Debug("Got better");
    const int c = CalculateQualitySetting(last, static_cast<float>(_targetFps));
    // Goes down by at least one level, even when the formula suggests the current level or a
    // higher one.
    SetQualitySetting(c < current ? c : current - 1);
  }
}

void KelGmLiveTune::SetQualitySetting(int level) {
  // Clamping comes first, so ApplyResult may pass current + 1 or current - 1 without checking the
  // ends of the range.
  level = std::clamp(level, 1, 10);
  if (level == _currentQualitySetting) {
    // Listeners are notified again, but the previous level and the samples stay as they were.
    ApplyQualitySetting(_currentQualitySetting);
    return;
  }
  bool finish = false;
  auto seen = std::find_if(_previousSamples.begin(), _previousSamples.end(),
                           [level](const auto& s) { return s.first == level; });
  // Returning to a measured level would make the search circle, so it settles on the level with
  // the highest recorded rate, which may differ from the one asked for.
  if (seen != _previousSamples.end()) {
    Log.Debug("We are in a loop, choose best sample and continue");
    auto best = _previousSamples.begin();
    for (auto it = _previousSamples.begin(); it != _previousSamples.end(); ++it)
      if (it->second > best->second) best = it;
    Log.Debug("## BEST SAMPLE: QualitySetting: " + std::to_string(best->first) + ", FPS: " + FloatText(best->second));
    level = best->first;
    // The frame cap and the report read this field, so it must hold the rate of the chosen level,
    // not of the last one measured.
    _fpsOnlastSnapshot = best->second;
    finish = true;
  }
  Log.Debug("Set QualitySetting: " + std::to_string(level));
  // Saved before the current level is overwritten; ApplyResult uses the pair to find the middle or
  // to go back.
  _previousQualitySetting = _currentQualitySetting;
  _currentQualitySetting = level;
  ApplyQualitySetting(level);
  if (finish) SetFinalQualitySetting(level);
}

void KelGmLiveTune::ApplyQualitySetting(int level) {
  if (engine::DisplaySettings* d = Display()) {
    d->SetTargetFrameRate(_targetFps);
    d->SetVSyncCount(0);
  }
  // Raised even when there is no display to set.
  QualitySettingsApplied.Raise(level);
}

// Keeps the first rate measured for a level and ignores later ones, so the list holds one entry
// per level.
void KelGmLiveTune::RecordSample(int level, float averageFps) {
  for (const auto& s : _previousSamples) {
    if (s.first == level) {
      Log.Warning("Sample is ALREADY recorded");
      return;
    }
  }
  _previousSamples.emplace_back(level, averageFps);
}

void KelGmLiveTune::SetFinalQualitySetting(int level) {
  IsTuningCompleted = true;
  Log.Info("Best value for Quality Setting is: " + std::to_string(level) +
           ", best FPS available: " + FloatText(_fpsOnlastSnapshot));
  // ApplyLocalConfig finds this at the next start and skips measuring.
  Store().SetInt(QualitySettingKey, level);
  const int finalFps = static_cast<int>(_fpsOnlastSnapshot);
  // A cap of zero or less would mean "no cap" to the display, not the rate measured.
  if (engine::DisplaySettings* d = Display(); d && finalFps > 0) d->SetTargetFrameRate(finalFps);
  // The received level starts at 0, which is no valid level, so a search with nothing received is
  // always marked Runtime.
  if (level != _receivedQualitySetting) _source = LiveTuneSource::Runtime;
  ReportPerformance(level, _initialFps, finalFps);
  TuningCompleted.Raise(level, finalFps, _source);
}

void KelGmLiveTune::ReportPerformance(int level, int initialFps, int finalFps) {
  CoroutineController::StartCoroutine(PerformanceReport(this, _alive, level, initialFps, finalFps),
                                      PerformanceRoutineKey, false);
}

engine::Routine KelGmLiveTune::PerformanceReport(KelGmLiveTune* self, std::weak_ptr<int> alive, int level,
                                                 int initialFps, int finalFps) {
  if (!KelGm::IsInitialized()) {
    self->Log.Error("KelGm is NOT Initialized yet!");
    co_return;
  }
  // The config may be null; the report is then sent with empty device texts.
  const KelGmConfig* config = KelGm::Config();
  self->Log.Debug("PerformanceReport:\nplayerId:" + std::to_string(KelGm::PlayerId()) +
                  "\ngameId: " + std::to_string(config ? config->GameId : 0) + "\nqualitySetting: " +
                  std::to_string(level) + "\ninitialFps: " + std::to_string(initialFps) +
                  "\nfinalFps: " + std::to_string(finalFps));
  engine::net::FormFields form = KelGm::CreateRequest();
  form.Add("deviceModel", config ? config->DeviceModel : std::string());
  form.Add("deviceOs", config ? config->DeviceOs : std::string());
  form.Add("qualitySetting", std::to_string(level));
  form.Add("initialFps", std::to_string(initialFps));
  form.Add("finalFps", std::to_string(finalFps));
  std::shared_ptr<engine::net::HttpRequest> request = KelGm::Post("performance", std::move(form), 0, false);
  co_yield std::make_shared<engine::net::WaitForRequest>(request);
  // The owner may have gone while the request was running, so this precedes the next use of self.
  if (alive.expired()) co_return;
  if (request->responseCode() != 200) {
    self->Log.Error("Performance report REJECTED! responseCode: " + std::to_string(request->responseCode()) +
                    " errorCode: " + request->body());
    co_return;
  }
  std::optional<KelvoUtils::JsonDict> result;
  // Status 200 alone is not success: the body must also pass GetServerResult before the report is
  // logged as sent.
  if (KelGmHelper::GetServerResult(request->body(), result)) self->Log.Info("Performance report is sent!");
}

}  // namespace KelvoGM
