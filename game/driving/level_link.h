#pragma once
// What the driving components ask of the game flow: the level in play, ending it, the player's
// level and the game-end event. The flow module fills these in for the world it runs; a test
// fills them with its own fixture. Every member may be left empty: a query then answers "none".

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
  // 1 when nothing tells.
  static int PlayerLevel();
  // Subscribes to the game end; an empty connection when there is none to follow.
  template <class... A>
  static engine::ScopedConnection ConnectGameEnded(A&&... a) {
    LevelLink& l = Current();
    if (!l.gameEnded) return {};
    return l.gameEnded().Connect(std::forward<A>(a)...);
  }
};

}  // namespace Game::Scripts::Driving
