#pragma once
// One level template played on its own, as the game loads it, on a manual clock: the game's
// components and pools, the input catcher a pilot's presses land on, the see-through tracker, the
// caption and the main camera a player looks through, and the flow's links. Tests and tools use
// it to measure a level and to let a pilot drive it.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/world.h"
#include "game/driving/vehicle_anim_controller.h"

namespace engine {
class Camera;
class ContentService;
}  // namespace engine

namespace varnhold {

class LevelTrial {
 public:
  // `contentRoot`: the content folder; `dataDir`: an empty folder for the player's stats.
  LevelTrial(const std::filesystem::path& contentRoot, const std::filesystem::path& dataDir);
  ~LevelTrial();
  LevelTrial(const LevelTrial&) = delete;
  LevelTrial& operator=(const LevelTrial&) = delete;

  // Builds "Levels/Level_" + `name`; false when it does not load or holds no truck.
  bool Load(const std::string& name);
  // Waits `delay` seconds (the cross traffic moves on), then calls `drive` after every frame of
  // 1/60 s until the level ends or `limit` seconds have passed; the outcome and, on a loss, what
  // ended it: "success", "failure: ...", "not finished after ... s".
  std::string Play(float delay, const std::function<void(engine::World&)>& drive, double limit = 120);
  // Seconds from the truck's start (its first frame on the road) to the level's end; -1 before.
  double PlayedSeconds() const { return playedSeconds_; }
  // Metres the truck has come along its road; -1 without one.
  float Distance() const;

  engine::World world;
  engine::ContentService* content = nullptr;
  engine::GameObject* level = nullptr;
  engine::Camera* camera = nullptr;
  Game::Scripts::Driving::VehicleAnimController* vehicle = nullptr;
  engine::Event<bool> gameEnded;
  bool finished = false;
  bool success = false;

 private:
  double playedSeconds_ = -1;
};

// The level list of the boot scene under `contentRoot`, in play order; empty when it has none.
std::vector<std::string> LevelList(const std::filesystem::path& contentRoot);

}  // namespace varnhold
