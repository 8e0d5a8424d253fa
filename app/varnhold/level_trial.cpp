/*
 * Sets up a world that plays a single level template outside the game's own flow, and turns the
 * run into an outcome string. The constructor builds the surroundings and points the flow's links
 * at this object, Load then adds the level and finds its truck, and Play steps the clock until the
 * completion link or the caller's callback sets `finished`. Nothing here sets `finished` or
 * `success` back, so each run needs a fresh trial. LevelList stands apart and reads only the boot
 * scene's JSON.
 */
#include "app/varnhold/level_trial.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/varnhold/game_components.h"
#include "engine/camera/camera.h"
#include "engine/camera/camera_brain.h"
#include "engine/content/content_service.h"
#include "engine/physics/physics_world.h"
#include "engine/spline/spline_follower.h"
#include "engine/storage/database.h"
#include "engine/storage/default_stores.h"
#include "engine/ui/screen.h"
#include "game/driving/input_test_support.h"
#include "game/driving/level_link.h"
#include "game/driving/see_through.h"
#include "game/flow/level_behaviour.h"
#include "game/flow/player_data.h"
#include "game/flow/stats/player_stats.h"
#include "game/traffic/obstacle_car_behaviour.h"
#include "game/ui/play_panels.h"

namespace varnhold {

namespace {
constexpr int kScreenWidth = 540, kScreenHeight = 1170;  // the phone's portrait screen
}  // namespace

LevelTrial::LevelTrial(const std::filesystem::path& contentRoot, const std::filesystem::path& dataDir) {
  // The store must be in place before the stats are initialised, so that they are kept in
  // `dataDir`.
  engine::storage::DefaultStores::Use(engine::storage::Database::OpenInDirectory(dataDir));
  Orvanta::Plugins::OrvStats::PlayerStats::Initialize(Game::Scripts::PlayerData::Stats());
  world.GetService<engine::PhysicsWorld>();
  world.GetService<engine::Screen>().SetSize(kScreenWidth, kScreenHeight);
  world.GetService<engine::CameraBrain>();
  content = &world.GetService<engine::ContentService>();
  content->Configure({contentRoot.string()});
  RegisterGameComponents(content->registry());
  content->Instantiate("Pools/Pools");
  content->Instantiate("Pools/ObstacleCars");
  Game::Scripts::Driving::testing::MakeFullScreenInput(world);
  world.CreateObject("Transparency")->AddComponent<Game::Scripts::Driving::TransparencyController>();
  // The caption's state without its panel: what decides whether "Slow Down!!!" shows.
  world.CreateObject("Notification")->AddComponent<Game::Scripts::UINotification>();
  engine::GameObject* eye = world.CreateObject("MainCamera");
  eye->SetTag(engine::Camera::kMainCameraTag);
  camera = eye->AddComponent<engine::Camera>();
  camera->SetPixelSize(kScreenWidth, kScreenHeight);
  auto& link = Game::Scripts::Driving::LevelLink::Current();
  // Reads `level` at the time of the call, so the link can be set before Load. The links hold
  // `this`, so the trial must stay at one address.
  link.findLevel = [this]() -> engine::Transform* { return level ? &level->transform() : nullptr; };
  link.complete = [this](bool won, float) {
    // The first ending decides the outcome; a later call cannot turn a loss into a win.
    if (!finished) success = won;
    finished = true;
  };
  link.playerLevel = [] { return 3; };  // past the tutorials
  link.gameEnded = [this] { return gameEnded.Sink(); };
}

std::vector<std::string> LevelList(const std::filesystem::path& contentRoot) {
  std::ifstream in(contentRoot / "Scenes" / "Boot.json");
  // Parses without exceptions and skips comments; a missing or malformed file comes back discarded
  // and gives an empty list.
  nlohmann::json boot = nlohmann::json::parse(in, nullptr, false, true);
  if (boot.is_discarded()) return {};
  for (const auto& root : boot.value("roots", nlohmann::json::array()))
    for (const auto& c : root.value("components", nlohmann::json::array()))
      if (c.value("type", "") == "InGameController") return c["fields"]["_levelList"].get<std::vector<std::string>>();
  return {};
}

// Runs before the members are destroyed, so the default store is already unset while the world is
// torn down.
LevelTrial::~LevelTrial() { engine::storage::DefaultStores::Use(nullptr); }

bool LevelTrial::Load(const std::string& name) {
  level = content->Instantiate("Levels/Level_" + name);
  if (!level) return false;
  vehicle = level->GetComponentInChildren<Game::Scripts::Driving::VehicleAnimController>();
  if (auto* behaviour = level->GetComponent<Game::Scripts::LevelBehaviour>()) behaviour->Initialize(nullptr);
  world.Step(0.02);
  // A level without a truck has still been built and stepped by now, and stays in `level`.
  return vehicle != nullptr;
}

float LevelTrial::Distance() const {
  engine::SplineFollower* f = vehicle ? vehicle->SplineController() : nullptr;
  return f ? f->distance() : -1;
}

std::string LevelTrial::Play(float delay, const std::function<void(engine::World&)>& drive, double limit) {
  const double frame = 1.0 / 60;
  // Whole frames only, without calling `drive`: a delay of 2.9 s runs 174 frames, which do not
  // count towards `limit`.
  world.RunFrames(static_cast<int>(delay * 60), frame);
  double startedAt = -1, t = 0;
  for (; t < limit && !finished; t += frame) {
    world.Step(frame);
    if (startedAt < 0 && vehicle && vehicle->IsStarted()) startedAt = t;
    drive(world);
  }
  // The last frame counts: a start seen at t = 1 and an end in the step at t = 11 give 10 s plus
  // 1/60. A run that hits the limit is timed too, while one that never started keeps -1.
  if (startedAt >= 0) playedSeconds_ = t - startedAt;
  if (!finished) return "not finished after " + std::to_string(limit) + " s";
  if (success) return "success";
  // The link reports no cause, so a crashed car is looked for first and a roll-over is what
  // remains. A callback that sets `finished` itself also ends up here, and should ignore the text.
  for (auto* car : world.FindObjectsOfType<Game::Scripts::Traffic::ObstacleCarBehaviour>())
    if (car->IsCrashed()) return "failure: a car hit the truck at road metre " + std::to_string(Distance());
  return "failure: rolled over at road metre " + std::to_string(Distance());
}

}  // namespace varnhold
