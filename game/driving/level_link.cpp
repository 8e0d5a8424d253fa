#include "game/driving/level_link.h"

#include "engine/core/world_local.h"

namespace Game::Scripts::Driving {

LevelLink& LevelLink::Current() { return engine::WorldLocal<LevelLink>::Get(); }

engine::Transform* LevelLink::FindLevel() {
  LevelLink& l = Current();
  return l.findLevel ? l.findLevel() : nullptr;
}

void LevelLink::Complete(bool success, float delay) {
  LevelLink& l = Current();
  if (l.complete) l.complete(success, delay);
}

int LevelLink::PlayerLevel() {
  LevelLink& l = Current();
  return l.playerLevel ? l.playerLevel() : 1;
}

}  // namespace Game::Scripts::Driving
