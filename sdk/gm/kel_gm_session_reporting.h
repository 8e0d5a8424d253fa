#pragma once
// Session reporting: foreground play time and ad impressions, sent to the backend.
//
// Impression-based mode (game setting "legacyMarketingEnabled" false): every 30 s of play and on a
// pause or focus loss the play time and the aggregated impressions become one pending record
// ("gmSentImpressionData"); all pending records go to "updateSessionData" together, and the keys
// the backend took are confirmed to "updateSessionDataSuccess" ("gmUpdatedSessionDataKeys" holds
// them until then). Both steps retry every 10 s of real time, and survive restarts.
// Legacy mode: on a pause or focus loss the play time and three per-format counters go once to
// "updateSession", unanswered.
//
// Each second of play is reported once: the stopwatch starts again from zero after every report,
// and the interval skips while it is stopped (the game is paused or unfocused). At the
// application's quit the seconds since the last report go into the stored total
// ("gmSessionDuration"), which the next run reports. Report keys are unique per install: each
// takes a server second later than the last key's ("gmLastSessionKeySeconds").

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "engine/core/stopwatch.h"
#include "engine/serial/record.h"
#include "sdk/gm/kel_gm_idfa_controller.h"
#include "sdk/support/log/kel_log.h"
#include "sdk/support/utils/ad_format.h"
#include "sdk/support/utils/serializable_dictionary.h"

namespace KelvoGM {

// Impressions of one network and format, aggregated.
struct ImpressionData {
  std::string g;  // ad group type
  std::string n;  // ad network
  std::string f;  // ad unit format
  int c = 0;      // impressions aggregated
  double r = 0;   // revenue summed over them

  const std::string& AdGroupType() const { return g; }
  const std::string& AdNetwork() const { return n; }
  const std::string& AdUnitFormat() const { return f; }
  int WatchCount() const { return c; }
  double AdRevenue() const { return r; }

  static constexpr auto SerialMembers() {
    using engine::serial::Member;
    return engine::serial::Members(Member("g", &ImpressionData::g), Member("n", &ImpressionData::n),
                                   Member("f", &ImpressionData::f), Member("c", &ImpressionData::c),
                                   Member("r", &ImpressionData::r));
  }
};

struct ImpressionDataContainer {
  std::vector<ImpressionData> impressionDataList;
  static constexpr auto SerialMembers() {
    return engine::serial::Members(engine::serial::Member("impressionDataList", &ImpressionDataContainer::impressionDataList));
  }
};

// One pending report.
struct SentSessionData {
  std::string k;  // player id "_" server Unix seconds at creation
  int d = 0;      // play seconds covered
  std::string i;  // the period's raw impressions JSON text

  const std::string& Key() const { return k; }
  int Duration() const { return d; }
  const std::string& ImpressionData() const { return i; }

  static constexpr auto SerialMembers() {
    using engine::serial::Member;
    return engine::serial::Members(Member("k", &SentSessionData::k), Member("d", &SentSessionData::d),
                                   Member("i", &SentSessionData::i));
  }
};

struct SentSessionDataContainer {
  // Holds session records; the member keeps the name the backend reads.
  std::vector<SentSessionData> impressionDataList;
  std::vector<SentSessionData>& SentImpressionDataList() { return impressionDataList; }
  static constexpr auto SerialMembers() {
    return engine::serial::Members(engine::serial::Member("impressionDataList", &SentSessionDataContainer::impressionDataList));
  }
};

// The "updateSessionData" answer's shape (its body is not read).
struct UpdateSessionResponseDTO {
  std::vector<std::string> Keys;
  static constexpr auto SerialMembers() {
    return engine::serial::Members(engine::serial::Member("Keys", &UpdateSessionResponseDTO::Keys));
  }
};

class KelGmSessionReporting {
 public:
  static constexpr float _retryInterval = 10;
  static constexpr float _sendSessionDataInterval = 30;
  static constexpr const char* _retrySessionDataKey = "RetrySessionData";
  static constexpr const char* _retrySessionSuccessDataKey = "RetrySessionSuccess";
  static constexpr const char* _rawImpressionDataKey = "gmRawImpressionData";
  static constexpr const char* _sentImpressionDataKey = "gmSentImpressionData";
  static constexpr const char* _updatedSessionDataKeys = "gmUpdatedSessionDataKeys";
  static constexpr const char* _durationKey = "gmSessionDuration";
  // The server second of the last report key this install made (decimal text): a key is never
  // made twice, even for reports in one second or across a restart.
  static constexpr const char* _lastSessionKeySecondsKey = "gmLastSessionKeySeconds";
  static constexpr double _requestTimeout = 10;
  // Routine keys: one interval, one report and one confirmation at a time.
  static constexpr const char* IntervalRoutineKey = "KelGmSessionReporting<SendSessionDataInInterval>";
  static constexpr const char* ReportRoutineKey = "KelGmSessionReporting<ReportSessionForImpressionBasedMarketing>";
  static constexpr const char* NotifyRoutineKey = "KelGmSessionReporting<NotifyServerWithKeysRoutine>";

  // Subscribes to tracking authorization now, to pause and focus at client readiness; loads the
  // impressions an earlier run left unreported.
  KelGmSessionReporting();
  ~KelGmSessionReporting();
  KelGmSessionReporting(const KelGmSessionReporting&) = delete;
  KelGmSessionReporting& operator=(const KelGmSessionReporting&) = delete;

  // Adds an impression to its network-and-format group and stores the collection.
  void SaveAdWatched(const ImpressionData& impression);
  // Counts one Banner, Interstitial or RewardedVideo impression; other formats are refused.
  void SaveAdWatched(KelvoUtils::Models::AdFormat format);
  // Adds `duration` seconds to the stored total when updateDuration, then reports when possible.
  void ReportSession(int duration, bool updateDuration);

  void OnPauseStateChanged(bool paused);
  void OnFocusStateChanged(bool focused);
  // Keeps the play seconds not yet reported in the stored total, for the next run to report.
  void OnApplicationQuit();
  void OnAuthorizationStatusChanged(Models::IDFAAuthorizationStatus status);
  void OnIDFANativeUiAuthorizationInitiated(bool atStart, bool isInitial, int count);

  void ReportSessionForLegacyMarketing();
  // Starts the asynchronous impression-based report.
  void ReportSessionForImpressionBasedMarketing(bool updateDuration);
  // Confirms the accepted keys ("gmUpdatedSessionDataKeys").
  void NotifyServerWithKeys();
  void StartIntervalRoutine();
  void StopIntervalRoutine();
  void RestartTimer();
  // shouldStop: stop and report a running stopwatch; otherwise start a stopped one from zero.
  void HandleTimerAndReportSession(bool shouldStop);
  // Empties the impressions (memory and store) and the stored seconds.
  void ClearImpressionData();

  std::string RawImpressionData() const;
  void SetRawImpressionData(const std::string& json);
  std::string SentSessionDataText() const;
  void SetSentSessionDataText(const std::string& json);
  std::string UpdatedSessionDataKeyString() const;
  void SetUpdatedSessionDataKeyString(const std::string& keys);
  // Play seconds not yet in a pending report.
  int Duration() const;
  void SetDuration(int seconds);
  // The server second of the last key made; 0 when none was.
  std::int64_t LastSessionKeySeconds() const;

  bool IsIntervalRoutineRunning() const;
  bool IsSessionDataUpdateInProgress() const { return _isSessionDataUpdateInProgress; }
  const engine::Stopwatch& Stopwatch() const { return _stopwatch; }
  int RewardedCount() const { return _rewardedCountInCurrentSession; }
  int InterstitialCount() const { return _interstitialCountInCurrentSession; }
  int BannerCount() const { return _bannerCountInCurrentSession; }

 private:
  static engine::Routine SendSessionDataInInterval(KelGmSessionReporting* self, std::weak_ptr<int> alive);
  static engine::Routine ImpressionBasedReport(KelGmSessionReporting* self, std::weak_ptr<int> alive,
                                               bool updateDuration);
  static engine::Routine NotifyServerWithKeysRoutine(KelGmSessionReporting* self, std::weak_ptr<int> alive);
  void StoreImpressions();
  // A key for a new report: this second or the first later one no earlier key took; remembered.
  std::string NextSessionKey(const SentSessionDataContainer& pending);
  void OnClientReady();
  void OnHandshake();
  int ElapsedRounded() const;

  KelvoLog::KelLog _log{"KelGmSessionReporting", KelvoLog::DebugLevels::Debug};
  bool _isSessionDataUpdateInProgress = false;
  bool _isIntervalRunning = false;
  int _rewardedCountInCurrentSession = 0;
  int _interstitialCountInCurrentSession = 0;
  int _bannerCountInCurrentSession = 0;
  engine::Stopwatch _stopwatch;
  KelvoUtils::SerializableDictionary::SerializableDictionary<std::string, ImpressionData> _impressionDataCollection;
  std::shared_ptr<int> _alive = std::make_shared<int>(0);
  engine::ScopedConnection _statusConnection;
  engine::ScopedConnection _nativePromptConnection;
  engine::ScopedConnection _pauseConnection;
  engine::ScopedConnection _focusConnection;
  engine::ScopedConnection _quitConnection;
};

}  // namespace KelvoGM
