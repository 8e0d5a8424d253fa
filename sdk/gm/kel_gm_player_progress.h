#pragma once
// Player progress: how long the player spends on named steps ("GameStart", "L001", ...) and how
// each ended, aggregated per step and outcome and sent to "updatePlayerProgress" until the
// backend takes them.
//
// Nothing finished is held only in memory: "gmPlayerProgress" holds every finished step not yet
// delivered (the finalized ones and those waiting for a send in flight) and is rewritten whenever
// a step finishes, after a send's answer, and after waiting steps are merged. In persistent mode
// "gmNonFinalizedPlayerProgress" follows the running steps: rewritten on pause, after a stop and
// after an accepted send.
//
// The queue goes out oldest first, in batches bounded by ProgressBatchLimits; an answer about a
// batch concerns only its steps, and the next batch follows one physics step after an answer that
// took one. A batch answered 413 (too large for the server) is sent again as smaller ones: the step
// bound halves for the rest of the run, and a step that is too large even alone is dropped with an
// error line, as is one over the body bound before it is ever sent.
//
// A send is retried every 10 s of real time when the answer says nothing about the data: no
// answer, a body that is not a JSON object, "ServerReturnCode" -1, an HTTP 5xx or 429. Any other
// answer (HTTP 200 or another 4xx, with a code other than -1) is the server's verdict, and the
// sent steps are dropped.
//
// A level's stop can be one change with the game's own: StopProgress(status, batch) adds the
// finished step and the next level counter to the caller's batch, and the send starts once the
// caller has committed it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/routine.h"
#include "engine/core/stopwatch.h"
#include "engine/net/form_fields.h"
#include "engine/serial/record.h"
#include "sdk/support/log/kel_log.h"
#include "sdk/support/net/json.h"
#include "sdk/support/utils/serializable_dictionary.h"

namespace engine::storage {
class WriteBatch;
}

namespace KelvoGM {

// One step: a running attempt, or finished attempts aggregated.
class PlayerProgress {
 public:
  // Timer stopped (records read back from storage).
  PlayerProgress() = default;
  // Timer running.
  explicit PlayerProgress(std::string name);

  std::string stepName;
  int stepCount = 0;
  int stepDuration = 0;  // whole seconds
  int status = 0;

  // stepName followed by status ("L0031").
  std::string Key() const { return stepName + std::to_string(status); }
  void Pause() { _stopwatch.Stop(); }
  void Resume() { _stopwatch.Start(); }
  bool IsRunning() const { return _stopwatch.IsRunning(); }
  // Stops the timer and moves its seconds (rounded, halves to even) into stepDuration.
  void SaveDuration();
  // stepCount 1, status, then SaveDuration.
  void Finalize(int targetStatus);
  // stepDuration plus the running timer's seconds, without touching the timer.
  int DurationSoFar() const;

  // Written as {"stepName":..,"stepCount":..,"stepDuration":..,"status":..}.
  static constexpr auto SerialMembers() {
    return engine::serial::Members(engine::serial::Member("stepName", &PlayerProgress::stepName),
                                   engine::serial::Member("stepCount", &PlayerProgress::stepCount),
                                   engine::serial::Member("stepDuration", &PlayerProgress::stepDuration),
                                   engine::serial::Member("status", &PlayerProgress::status));
  }

 private:
  engine::Stopwatch _stopwatch;
};

// Bounds of one "updatePlayerProgress" request.
struct ProgressBatchLimits {
  std::size_t maxSteps = 50;              // steps, oldest first
  std::size_t maxBodyBytes = 256 * 1024;  // the whole encoded form body, bytes
};

class KelGmPlayerProgress {
 public:
  using ProgressDictionary = KelvoUtils::SerializableDictionary::SerializableDictionary<std::string, PlayerProgress>;

  static constexpr const char* PlayerProgressKey = "gmPlayerProgress";
  static constexpr const char* NonFinalizedPlayerProgressKey = "gmNonFinalizedPlayerProgress";
  static constexpr const char* RetryCoroutineKey = "gmRetrySendProgress";
  static constexpr const char* SendCoroutineKey = "gmSendProgress";
  static constexpr const char* GameStartKey = "gmProgressGameStart";
  static constexpr const char* ProgressLevel = "gmProgressLevel";
  static constexpr float RetryInterval = 10;
  static constexpr const char* StopStatusMessage =
      "Stop progress could not be initiated. Please send one of the following options as status parameter:\n"
      "- 0: Player failed the level.\n- 1: Player succeeded the level.\n"
      "- 2: Player failed the level, but still increase the player's level in GM.";

  explicit KelGmPlayerProgress(bool persistentProgressEnabled);
  ~KelGmPlayerProgress();
  KelGmPlayerProgress(const KelGmPlayerProgress&) = delete;
  KelGmPlayerProgress& operator=(const KelGmPlayerProgress&) = delete;

  // Starts a step; an existing one resumes in persistent mode and is an error otherwise.
  void StartProgress(const std::string& stepName);
  // Starts "L" + level (three digits at least); the first level start closes "GameStart".
  void StartProgress(int level);
  // Starts the tracker's current level.
  void StartProgress();
  // Stops a step with status 0 (failed), 1 (succeeded) or 2 (failed, level still advances).
  void StopProgress(const std::string& stepName, int status);
  void StopProgress(int level, int status);
  void StopProgress(int status);
  // Stops the current level as StopProgress(status) does, with its writes (the finished step in
  // the queue, the level counter) added to `batch`; the send starts once the batch is committed.
  void StopProgress(int status, engine::storage::WriteBatch& batch);
  // Sets the level counter to the game's player level when it differs (logged); true when it did.
  bool RealignLevel(int playerLevel);
  void PauseProgress(const std::string& stepName);
  void PauseProgress(int level);
  void PauseProgress();
  void ResumeProgress(const std::string& stepName);
  void ResumeProgress(int level);
  void ResumeProgress();
  void PauseAllProgresses();
  void ResumeAllProgresses();

  // Queues a finished step: merged now, or held while a send is in flight.
  void SendProgress(PlayerProgress record);
  // Sends the oldest finalized steps, as many as the batch limits allow; the rest follow.
  void SendProgress();
  // Bounds of the requests started from now on; also undoes a bound lowered by a 413 answer.
  void SetBatchLimits(const ProgressBatchLimits& limits);

  // The finalized steps in dictionary order.
  std::vector<PlayerProgress> GetPlayerProgressList() const;
  const std::vector<PlayerProgress>& WaitingList() const { return _waitingToBeSentProgressList; }
  const ProgressDictionary& RunningSteps() const { return _nonFinalizedProgressDictionary; }
  // The level number the level-less operations use.
  int CurrentLevel() const;

  void OnPauseStateChanged(bool paused);
  void OnFocusStateChanged(bool focused);

  // The JSON form of a dictionary: {"keys":[...],"values":[{step},...]}.
  static std::string DictionaryToJson(const ProgressDictionary& dictionary, bool withRunningTime);
  static bool DictionaryFromJson(std::string_view text, ProgressDictionary& out);

 private:
  // The steps of one request as they were sent, and the request's form.
  struct Batch {
    std::vector<PlayerProgress> steps;
    engine::net::FormFields form;
  };

  static engine::Routine SendProgressRoutine(KelGmPlayerProgress* self, std::weak_ptr<int> alive, Batch batch);
  // The oldest steps that fit the limits; drops (with an error line) a leading step too large alone.
  Batch NextBatch();
  // Removes what `sent` delivered from the finalized steps (attempts merged since then stay).
  void TakeAway(const std::vector<PlayerProgress>& sent);
  // After a 413: halves the step bound, or drops the batch's one step.
  void OnBatchTooLarge(const Batch& batch);
  static void AddProgressToFinalizedDictionary(ProgressDictionary& dictionary, const PlayerProgress& record);
  PlayerProgress* GetNonFinalizedProgress(const std::string& stepName, const char* prefix);
  static std::string LevelStepName(int level);
  // The steps below write to the store at once, or into `batch` when one is given.
  void StopLevel(int level, int status, engine::storage::WriteBatch* batch);
  void StopStep(const std::string& stepName, int status, engine::storage::WriteBatch* batch);
  void QueueProgress(PlayerProgress record, engine::storage::WriteBatch* batch);
  void SaveProgress(engine::storage::WriteBatch* batch = nullptr);
  void SaveNonFinalizedProgress();
  void WriteNonFinalizedProgress(engine::storage::WriteBatch* batch = nullptr);
  void DeleteProgress();
  bool GameStartTracked() const;
  void SetGameStartTracked(bool value);
  void SetCurrentLevel(int level, engine::storage::WriteBatch* batch = nullptr);
  void ArmSendAfterInitialized();

  KelvoLog::KelLog Log{"KelGm", KelvoLog::DebugLevels::Debug};
  ProgressDictionary _nonFinalizedProgressDictionary;
  ProgressDictionary _finalizedPlayerProgressDictionary;
  std::vector<PlayerProgress> _waitingToBeSentProgressList;
  bool _isTrackProgressActive = false;
  bool _isPersistent = false;
  bool _sendAfterInitializedArmed = false;
  ProgressBatchLimits _batchLimits;
  std::size_t _batchStepLimit = _batchLimits.maxSteps;  // lowered by 413 answers
  std::vector<std::uint64_t> _initializedTokens;
  std::uint64_t _pauseToken = 0;
  std::uint64_t _focusToken = 0;
  // Delayed actions and the send routine check this before touching the tracker.
  std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace KelvoGM
