#pragma once
// The level controller: loads the level of the player's current level from the cyclic list of
// level templates, raises GameStarted, turns the level's completion into the game-over panel one
// second (game time) later, and raises GameEnded when that panel is done.

#include <functional>
#include <string>
#include <vector>

#include "engine/content/template_ref.h"
#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "game/flow/level_behaviour.h"
#include "sdk/support/utils/singleton_behaviour.h"

namespace Game::Scripts {

class InGameController : public KelvoUtils::SingletonBehaviour<InGameController> {
 public:
  // Resource path of a level template: this prefix followed by a name of the level list.
  static constexpr const char* LevelPathPrefix = "Levels/Level_";
  // Game seconds between the level's end and the game-over panel.
  static constexpr float GameOverDelaySeconds = 1;
  // Coins earned by a level: from this value up to (not including) the upper one.
  static constexpr int MinEarnedCoin = 100;
  static constexpr int MaxEarnedCoinExclusive = 200;

  // Raised when a level starts playing; when its game-over panel is done (argument: success).
  static engine::EventSink<> GameStarted();
  static engine::EventSink<bool> GameEnded();
  // Raised when no template of the level list can be played (each reason logged before): the
  // list is empty, or every template is missing, broken or has no vehicle to drive.
  static engine::EventSink<> NoLevelToPlay();

  // The names of the level templates, in play order.
  const std::vector<std::string>& Levels() const { return _levelList; }
  // The level in play (null before the first load and after Dispose).
  LevelBehaviour* CurrentLevel() const { return _currentLevel.get(); }

  // Loads and starts the level of the player's current level; callback (may be empty) runs once
  // it is started.
  void Initialize(std::function<void()> callback);
  // Listens for the level's completion, then raises GameStarted.
  void StartGame();
  void OnLevelCompleted(bool isSuccess);
  // Stops listening and shows the game-over panel after the wait.
  void EndGame(bool success);
  // The template path for a player level (1 and up): the list repeats cyclically. Empty when
  // the list is empty.
  std::string GetLevelToLoad(int playerLevel) const;
  // Disposes of the level in play and destroys its object.
  void Dispose();
  void RegisterEvents();
  void UnRegisterEvents();

  // Designer field.
  std::vector<std::string> _levelList;

 protected:
  void OnAwake() override {}

 private:
  engine::Routine EndGameRoutine(bool success);
  // Instantiates the template for the player level, trying the next names of the list when one
  // is missing, broken or has no vehicle to drive (each failure logged with its path); null when
  // none can be played.
  LevelBehaviour* InstantiateLevel(int playerLevel);

  engine::Handle<LevelBehaviour> _currentLevel;
  engine::ScopedConnection _completedLink;
};

}  // namespace Game::Scripts
