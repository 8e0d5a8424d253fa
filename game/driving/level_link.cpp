/*
 * Answers the driving code's questions about the game flow through the current world's LevelLink.
 * A member function that has been filled in takes precedence; an empty one falls through to the
 * live flow.
 */
#include "game/driving/level_link.h"

#include "engine/core/world_local.h"
#include "game/flow/in_game_controller.h"
#include "game/flow/level_behaviour.h"
#include "game/flow/player_data.h"

namespace Game::Scripts::Driving {

namespace {
// Searches again on each call, so no pointer to an earlier level is kept. A missing current world
// also gives nullptr.
LevelBehaviour* FindLevelBehaviour() {
  engine::World* w = engine::World::Current();
  return w ? w->FindObjectOfType<LevelBehaviour>() : nullptr;
}
}  // namespace

LevelLink& LevelLink::Current() { return engine::WorldLocal<LevelLink>::Get(); }

engine::Transform* LevelLink::FindLevel() {
  LevelLink& l = Current();
  if (l.findLevel) return l.findLevel();
  LevelBehaviour* level = FindLevelBehaviour();
  return level ? &level->transform() : nullptr;
}

// Without a hook and without a level the call does nothing.
void LevelLink::Complete(bool success, float delay) {
  LevelLink& l = Current();
  if (l.complete) {
    l.complete(success, delay);
  } else if (LevelBehaviour* level = FindLevelBehaviour()) {
    level->Complete(success, delay);
  }
}

int LevelLink::PlayerLevel() {
  LevelLink& l = Current();
  return l.playerLevel ? l.playerLevel() : PlayerData::Instance().PlayerLevel();
}

engine::EventSink<bool> LevelLink::GameEndedSink() {
  LevelLink& l = Current();
  return l.gameEnded ? l.gameEnded() : InGameController::GameEnded();
}

}  // namespace Game::Scripts::Driving
