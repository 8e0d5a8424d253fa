#pragma once
// What the driving components ask of the game flow: the level in play, ending it, the player's
// level and the game-end event. Each query goes to the flow (the scene's LevelBehaviour,
// PlayerData, InGameController.GameEnded) unless a test fills in its member with a fixture.

#include <functional>

#include "engine/core/event.h"
#include "engine/core/game_object.h"

namespace Game::Scripts::Driving {

struct LevelLink {
  // The root transform of the level in play, or nullptr when no level is loaded.
  std::function<engine::Transform*()> findLevel;
  // Ends the level in play (LevelBehaviour.Complete): success, delay in seconds.
  std::function<void(bool, float)> complete;
  // The player's level, 1 and up.
  std::function<int()> playerLevel;
  // InGameController.GameEnded(success).
  std::function<engine::EventSink<bool>()> gameEnded;

  // The current world's link.
  static LevelLink& Current();
  // The level root of the current world, or nullptr.
  static engine::Transform* FindLevel();
  static void Complete(bool success, float delay);
  // The player's level, 1 and up.
  static int PlayerLevel();
  // InGameController.GameEnded, or the fixture's.
  static engine::EventSink<bool> GameEndedSink();
  // Subscribes to the game end.
  template <class... A>
  static engine::ScopedConnection ConnectGameEnded(A&&... a) {
    return GameEndedSink().Connect(std::forward<A>(a)...);
  }
};

}  // namespace Game::Scripts::Driving
