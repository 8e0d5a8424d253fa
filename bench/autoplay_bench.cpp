// One frame of the game while the autoplay drives the boot scene's level, headless with no
// drawing: the game's own logic alone (the physics step's time taken out), and the whole frame
// with physics. Both report frame_fraction: the share of a 20 ms frame one frame takes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "app/varnhold/autoplay.h"
#include "engine/builtin/engine_components.h"
#include "engine/camera/camera_brain.h"
#include "engine/content/content_service.h"
#include "engine/core/world.h"
#include "engine/physics/physics_world.h"
#include "game/driving/driving_components.h"
#include "game/driving/vehicle_anim_controller.h"
#include "game/flow/flow_components.h"
#include "game/ui/tutorial_controller.h"
#include "sdk/gm/kel_gm_controller.h"
#include "sdk/navigation/navigation_components.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameSeconds = 0.020;
constexpr double kStep = 1.0 / 60.0;

struct Session {
  engine::World world;
  double physicsSeconds = 0;  // spent in physics steps since the last reset
  Clock::time_point physicsStart;
  varnhold::Autoplay autoplay{varnhold::AutoplayDef{.pilot = {}, .levels = 0, .out = [](const std::string&) {}}};

  bool Load() {
    // Brackets around the physics step: the first runs before it, the second after it.
    world.onPhysicsStep.Add([this](float) { physicsStart = Clock::now(); });
    world.GetService<engine::PhysicsWorld>();
    world.onPhysicsStep.Add(
        [this](float) { physicsSeconds += std::chrono::duration<double>(Clock::now() - physicsStart).count(); });
    world.GetService<engine::CameraBrain>();
    engine::ContentService& content = world.GetService<engine::ContentService>();
    content.Configure({std::filesystem::path(VARNHOLD_SOURCE_DIR) / "content"});
    engine::RegisterEngineComponents(content.registry());
    KelvoNavigation::RegisterNavigationComponents(content.registry());
    KelvoGM::RegisterGmComponents(content.registry());
    Game::Scripts::RegisterFlowComponents(content.registry());
    Game::Scripts::Driving::RegisterDrivingComponents(content.registry());
    Game::Scripts::UI::Tutorials::RegisterTutorialComponents(content.registry());
    if (!content.LoadSceneImmediate("Scenes/Boot")) return false;
    for (int i = 0; i < 180; ++i) Frame();  // the level loaded, the truck started and on its way
    auto* truck = world.FindObjectOfType<Game::Scripts::Driving::VehicleAnimController>();
    return truck && truck->IsStarted();
  }
  void Frame() {
    world.Step(kStep);
    autoplay.Play(world);
  }
};

void Measure(benchmark::State& state, bool withPhysics) {
  auto game = std::make_unique<Session>();
  if (!game->Load()) {
    state.SkipWithError("the boot scene did not load or its truck did not start");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    game->physicsSeconds = 0;
    auto start = Clock::now();
    game->Frame();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!withPhysics) seconds -= game->physicsSeconds;
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.counters["frame_fraction"] =
      benchmark::Counter(total / kFrameSeconds, benchmark::Counter::kAvgIterations);
}

void BM_AutoplayFrameLogic(benchmark::State& state) { Measure(state, false); }
void BM_AutoplayFrameFull(benchmark::State& state) { Measure(state, true); }

BENCHMARK(BM_AutoplayFrameLogic)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AutoplayFrameFull)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
