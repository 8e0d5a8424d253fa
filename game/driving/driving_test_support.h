#pragma once
// A small world for the driving tests: the shipped content, the cargo pool, a level root and the
// flow's links (level, game end, player level) filled in by the fixture.

#include <gtest/gtest.h>

#include "engine/builtin/engine_components.h"
#include "engine/content/content_service.h"
#include "engine/core/world.h"
#include "engine/physics/physics_world.h"
#include "game/driving/driving_components.h"
#include "game/driving/level_link.h"
#include "game/driving/stack_object_pool.h"
#include "game/ui/tutorial_controller.h"

namespace Game::Scripts::Driving {

class DrivingWorld : public ::testing::Test {
 protected:
  DrivingWorld() {
    world.GetService<engine::PhysicsWorld>();
    content = &world.GetService<engine::ContentService>();
    content->Configure({VARNHOLD_SOURCE_DIR "/content"});
    engine::RegisterEngineComponents(content->registry());
    RegisterDrivingComponents(content->registry());
    UI::Tutorials::RegisterTutorialComponents(content->registry());
    engine::GameObject* pools = content->Instantiate("Pools/Pools");
    pool = pools ? pools->GetComponentInChildren<StackObjectPool>() : nullptr;
    level = world.CreateObject("Level");
    LevelLink& link = LevelLink::Current();
    link.findLevel = [this]() -> engine::Transform* { return levelPresent ? &level->transform() : nullptr; };
    link.complete = [this](bool success, float) {
      ++completions;
      lastSuccess = success;
      completedAt = world.time().unscaledTime;
    };
    link.playerLevel = [this] { return playerLevel; };
    link.gameEnded = [this] { return gameEnded.Sink(); };
  }

  // Runs whole physics steps with frames of one step each.
  void Steps(int n) { world.RunFrames(n, world.time().fixedDeltaTime); }

  engine::World world;
  engine::ContentService* content = nullptr;
  StackObjectPool* pool = nullptr;
  engine::GameObject* level = nullptr;
  bool levelPresent = true;
  int playerLevel = 3;
  int completions = 0;
  bool lastSuccess = true;
  double completedAt = -1;
  engine::Event<bool> gameEnded;
};

}  // namespace Game::Scripts::Driving
