#pragma once
// The game controller: boots the game (stats store, single touch, loading panel) once the backend
// client is ready, runs one level cycle after the other behind the crossfade, reports progress to
// the backend and saves the stats when the application pauses or quits.
//
// One cycle: cover the screen -> load the level -> GameStarted (progress starts) -> uncover ->
// play -> game-over panel -> the reward is paid: the level's outcome is written -> GameEnded
// (first-level report, level destroyed, panel closed) -> the next cycle.
//
// A level's outcome is one durable change: its coins, the next player level on success, the
// backend client's finished step and its level counter go into the store in one transaction at
// the moment the reward is paid (CommitLevelOutcome), so a kill at any moment leaves the level
// either wholly credited or not at all (then it is played again). What follows is presentation.

#include <cstdint>
#include <functional>

#include "engine/core/event.h"
#include "sdk/support/utils/singleton_behaviour.h"

namespace Game::Scripts {

class GameController : public KelvoUtils::SingletonBehaviour<GameController> {
 public:
  // Raised by InsufficientFunds (the coin counter listens); when IsInitialized changes.
  static engine::EventSink<> InsufficientFundOccured();
  static engine::EventSink<bool> Initialized();
  // Raised with the level's result once its outcome is written (CommitLevelOutcome).
  static engine::EventSink<bool> LevelOutcomeCommitted();

  // Writes the outcome of the level in play as one change: `coins` credited, the next player
  // level on success, the backend's finished step (status 1 or 0) and its level counter; then
  // raises LevelOutcomeCommitted. Once per level: without a level in play or when its outcome is
  // already written, only the coins are credited. True when it wrote the outcome.
  static bool CommitLevelOutcome(bool success, std::int64_t coins);
  // For this world: once the backend client is ready, the game's start is handed to `hold`, which
  // runs it when it will (a replay at the recorded frame); empty: the start runs at once.
  static void HoldStart(std::function<void(std::function<void()> start)> hold);

  bool IsInitialized() const { return _isInitialized; }
  // Stores a new value and raises Initialized with it; the same value does nothing.
  void SetIsInitialized(bool value);

  // Marks the game initialised and starts the first cycle.
  void InitializeGame();
  // Starts one level cycle.
  void LoadMiniGame() { RunCycle(nullptr); }
  // Runs action now when initialised, else once when it becomes initialised.
  void DoAfterInitialized(std::function<void()> action);
  void OnGameStarted();
  void OnGameEnded(bool success);
  // Raises InsufficientFundOccured.
  void InsufficientFunds();

 protected:
  void OnAwake() override;
  void OnApplicationPause(bool pauseStatus) override;
  void OnApplicationQuit() override;

 private:
  // Covers the screen, runs `underCover` (may be empty), loads the level and uncovers it.
  void RunCycle(std::function<void()> underCover);

  bool _isInitialized = false;
  bool _levelInPlay = false;        // from GameStarted to GameEnded
  bool _outcomeCommitted = false;   // the outcome of the level in play is written
  engine::ScopedConnection _startedLink;
  engine::ScopedConnection _endedLink;
};

}  // namespace Game::Scripts
