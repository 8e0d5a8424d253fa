#pragma once
// Live quality tuning: picks a quality level 1 (lowest) .. 10 (highest) so the game runs near its
// target frame rate, and reports the outcome to "performance". The level comes from the store
// ("qualitySetting", from an earlier completed tuning), from the handshake, or from measuring:
// a two-second quick guess at start, then snapshot/apply steps the host may drive. The controller
// turns each applied level into the render scale (level + 8) / 18 of the resolution at start.
//
// The sampler ignores frames without a positive duration (a paused or stalled clock), so a rate
// is never infinite; a level ends the search once, with one report.

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "sdk/support/log/kel_log.h"
#include "sdk/support/net/json.h"

namespace KelvoGM {

class KelGmFpsSampler {
 public:
  static constexpr const char* SampleRoutineKey = "KelGmFpsSampler<SampleRoutine>";

  KelGmFpsSampler();
  ~KelGmFpsSampler();

  // Takes sampleCount frame rates, one every 1 / sampleRate s of real time, then calls
  // onComplete with their average without outliers. No call when no sample was taken.
  void TakeSample(int sampleCount, int sampleRate, std::function<void(float average)> onComplete);
  // Adds the rate of one frame of `frameSeconds` (real seconds); false, nothing added, for <= 0.
  bool AddFrameTime(float frameSeconds);
  // The samples kept within k population deviations of their mean, order preserved.
  template <class T, class Selector>
  static std::vector<T> SkipOutliers(const std::vector<T>& values, double k, Selector selector);
  // Population standard deviation of the selected values; 0 for none.
  template <class T, class Selector>
  static double StandardDeviation(const std::vector<T>& values, Selector selector);
  // The mean without outliers (1 deviation), or the plain mean when the filter keeps none.
  static float Average(const std::vector<float>& samples);
  const std::vector<float>& Snapshots() const { return _snapshots; }

 private:
  static engine::Routine SampleRoutine(KelGmFpsSampler* self, std::weak_ptr<int> alive, int sampleCount,
                                       int sampleRate, std::function<void(float)> onComplete);

  std::vector<float> _snapshots;
  KelvoLog::KelLog Log{"KelGmFpsSampler", KelvoLog::DebugLevels::Info};
  std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

class KelGmLiveTune {
 public:
  enum class LiveTuneSource { None = 0, Remote = 1, Runtime = 2 };

  static constexpr int SampleRate = 10;
  static constexpr const char* QualitySettingKey = "qualitySetting";
  static constexpr const char* LiveTuneEnabledKey = "LiveTuneEnabled";
  static constexpr const char* PerformanceRoutineKey = "KelGmLiveTune<PerformanceReport>";

  // Arms the start-up step for the handshake's success.
  KelGmLiveTune();
  virtual ~KelGmLiveTune();
  KelGmLiveTune(const KelGmLiveTune&) = delete;
  KelGmLiveTune& operator=(const KelGmLiveTune&) = delete;

  // Raised each time a quality level (1..10) is applied.
  engine::Event<int> QualitySettingsApplied;
  // Raised when the search ends: (level, frames per second, source).
  engine::Event<int, int, LiveTuneSource> TuningCompleted;
  bool IsTuningCompleted = false;

  // True when the local switch ("LiveTuneEnabled", default on) and the backend setting are on.
  bool IsLiveTuneEnabled();
  void SetIsLiveTuneEnabled(bool value);
  // The screen resolution captured when tuning starts, pixels.
  int InitialWidth() const { return _initialWidth; }
  int InitialHeight() const { return _initialHeight; }
  void SetInitialResolution(int width, int height) {
    _initialWidth = width;
    _initialHeight = height;
  }

  // The start-up step: reads the backend switch, captures the resolution, loads a level.
  void StartUp(bool liveTuneEnabledFromGameSettings);
  void LoadConfig();
  bool ApplyLocalConfig();
  bool ApplyRemoteConfig(const KelvoUtils::JsonDict& parameters);
  bool ApplyConfig(int level);
  bool CanBeTuned();
  // A two-second measurement; lowers the level when well under the target.
  void QuickTune();
  // Measures `duration` seconds at SampleRate; ApplyResult judges it.
  void TakeSnapshot(int duration);
  void ApplyResult();
  // clamp(round(avg * 9 / target + 1), 1, 10), halves to even.
  static int CalculateQualitySetting(float averageFps, float targetFps);
  virtual void SetQualitySetting(int level);
  void ApplyQualitySetting(int level);
  void SetFinalQualitySetting(int level);
  void RecordSample(int level, float averageFps);
  void ReportPerformance(int level, int initialFps, int finalFps);

  int CurrentQualitySetting() const { return _currentQualitySetting; }
  int PreviousQualitySetting() const { return _previousQualitySetting; }
  int TargetFps() const { return _targetFps; }
  LiveTuneSource Source() const { return _source; }
  int InitialFps() const { return _initialFps; }
  bool WaitingForApplyResult() const { return _waitingForApplyResult; }
  KelGmFpsSampler& FpsSampler() { return _fpsSampler; }

 private:
  static engine::Routine PerformanceReport(KelGmLiveTune* self, std::weak_ptr<int> alive, int level, int initialFps,
                                           int finalFps);

  int _isLiveTuneEnabled = -1;
  bool _isLiveTuneEnabledFromGameSettings = false;
  LiveTuneSource _source = LiveTuneSource::None;
  int _receivedQualitySetting = 0;
  int _targetFps = 60;
  // Average rate per level, in the order measured (the earliest wins a tie).
  std::vector<std::pair<int, float>> _previousSamples;
  KelGmFpsSampler _fpsSampler;
  int _initialWidth = 0;
  int _initialHeight = 0;
  int _initialFps = -1;
  float _fpsOnPreviousSnapshot = -1;
  float _fpsOnlastSnapshot = -1;
  bool _waitingForApplyResult = false;
  bool _isConfigApplied = false;
  int _previousQualitySetting = 10;
  int _currentQualitySetting = 10;
  int _minInitialFpsLimit = 20;
  KelvoLog::KelLog Log{"KelGmLiveTune", KelvoLog::DebugLevels::Debug};
  std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

// ---- templates

template <class T, class Selector>
double KelGmFpsSampler::StandardDeviation(const std::vector<T>& values, Selector selector) {
  if (values.empty()) return 0;
  double mean = 0;
  for (const T& v : values) mean += static_cast<double>(selector(v));
  mean /= static_cast<double>(values.size());
  double sum = 0;
  for (const T& v : values) {
    const double d = static_cast<double>(selector(v)) - mean;
    sum += d * d;
  }
  return std::sqrt(sum / static_cast<double>(values.size()));
}

template <class T, class Selector>
std::vector<T> KelGmFpsSampler::SkipOutliers(const std::vector<T>& values, double k, Selector selector) {
  std::vector<T> kept;
  if (values.empty()) return kept;
  double mean = 0;
  for (const T& v : values) mean += static_cast<double>(selector(v));
  mean /= static_cast<double>(values.size());
  const double limit = k * StandardDeviation(values, selector);
  for (const T& v : values)
    if (std::abs(static_cast<double>(selector(v)) - mean) <= limit) kept.push_back(v);
  return kept;
}

}  // namespace KelvoGM
