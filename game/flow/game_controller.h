#pragma once
// The game controller: boots the game (stats store, single touch, loading panel) once the backend
// client is ready, runs one level cycle after the other behind the crossfade, reports progress to
// the backend and saves the stats when the application pauses or quits.
//
// One cycle: cover the screen -> load the level -> GameStarted (progress starts) -> uncover ->
// play -> game-over panel -> GameEnded (first-level report, progress stops, level up on success,
// level destroyed, panel closed) -> the next cycle.

#include <functional>

#include "engine/core/event.h"
#include "sdk/support/utils/singleton_behaviour.h"

namespace Game::Scripts {

class GameController : public KelvoUtils::SingletonBehaviour<GameController> {
 public:
  // Raised by InsufficientFunds (the coin counter listens); when IsInitialized changes.
  static engine::EventSink<> InsufficientFundOccured();
  static engine::EventSink<bool> Initialized();

  bool IsInitialized() const { return _isInitialized; }
  // Stores a new value and raises Initialized with it; the same value does nothing.
  void SetIsInitialized(bool value);

  // Marks the game initialised and starts the first cycle.
  void InitializeGame();
  // Starts one level cycle.
  void LoadMiniGame();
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
  bool _isInitialized = false;
  engine::ScopedConnection _startedLink;
  engine::ScopedConnection _endedLink;
};

}  // namespace Game::Scripts
