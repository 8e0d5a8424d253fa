// Frames of the game while the autoplay plays the boot scene's level cycle headless: level loads,
// the drive, the end sequences, the game-over panel and its reward, the next level. Each
// iteration is one frame; a run covers several finished levels (it fails when fewer finish).
// BM_AutoplayFrameLogic is the game's own work (the physics step and the draw-list build taken
// out); BM_AutoplayFrameFull is the whole headless frame, physics and the null renderer included.
// Both report frame_fraction, the share of a 20 ms frame one frame takes on average, and
// worst_frame_fraction, the slowest frame's share.
// BM_AutoplayFrameDrawn draws the first 600 frames through OpenGL offscreen at 540 x 1170 and
// reports the draw calls (draws_max, draws_mean), triangles_mean and ms_mean (the whole frame,
// drawing finished); BM_AutoplayFrameDrawnPlain the same frames with shadows, the ground's terrain
// and surface detail switched off. Every
// frame is drawn both ways one after the other, so the first's `ratio` (its time over the plain
// one's) is measured side by side.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/varnhold/autoplay.h"
#include "app/varnhold/game_components.h"
#include "engine/builtin/terrain.h"
#include "engine/camera/camera_brain.h"
#include "engine/content/content_service.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/window.h"
#include "engine/render/gl_backend.h"
#include "engine/render/render_settings.h"
#include "engine/render/renderer.h"
#include "engine/storage/default_stores.h"
#include "engine/storage/test_temp_dir.h"
#include "engine/ui/screen.h"
#include "sdk/support/analytics/vendor_sdks.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameSeconds = 0.020;
constexpr double kStep = 1.0 / 60.0;            // the simulated clock of --fast runs
constexpr int kFrames = 60 * 150;               // 150 s of game time: several levels with their panels
constexpr int kMinLevels = 3;                   // finished levels a measured run must reach
constexpr std::uint32_t kSeed = 5;

// Time spent inside one world event, bracketed by a handler added before and one after the
// service's own.
struct Bracket {
  double seconds = 0;
  Clock::time_point start;
};

struct Session {
  engine::storage::testing::TempDir data;  // saves and the analytics log, never the user's
  int errors = 0;
  // The game's progress messages are not printed (their writes would be timed with the frame);
  // warnings and errors are, and an error fails the run.
  engine::LogSink previousSink = engine::log::SetSink([this](engine::LogChannel channel, std::string_view line) {
    if (channel == engine::LogChannel::Message) return;
    errors += channel == engine::LogChannel::Error ? 1 : 0;
    std::fprintf(stderr, "%s%.*s\n", channel == engine::LogChannel::Error ? "[error] " : "[warning] ",
                 static_cast<int>(line.size()), line.data());
  });
  engine::World world;
  Bracket physics, render;
  varnhold::Autoplay autoplay{varnhold::AutoplayDef{.pilot = {}, .levels = 0, .out = [](const std::string&) {}}};

  ~Session() {
    engine::storage::DefaultStores::Use(nullptr);
    engine::log::SetSink(previousSink);
  }

  template <class Service, class... Args>
  void Measured(engine::Event<Args...>& event, Bracket& b) {
    event.Add([&b](Args...) { b.start = Clock::now(); });
    world.GetService<Service>();
    event.Add([&b](Args...) { b.seconds += std::chrono::duration<double>(Clock::now() - b.start).count(); });
  }

  bool Load() {
    engine::storage::DefaultStores::SetDataDirectory(data.path());
    KelvoAnalytics::Vendors::VendorCallLog::SetDirectory(data.path());
    engine::Random::InitState(kSeed);
    world.GetService<engine::Screen>().SetSize(540, 1170);
    Measured<engine::PhysicsWorld>(world.onPhysicsStep, physics);
    Measured<engine::Renderer>(world.onRender, render);
    world.GetService<engine::CameraBrain>();
    engine::ContentService& content = world.GetService<engine::ContentService>();
    content.Configure({std::filesystem::path(VARNHOLD_SOURCE_DIR) / "content"});
    varnhold::RegisterGameComponents(content.registry());
    varnhold::StartGameControllers();
    return content.LoadSceneImmediate("Scenes/Boot");
  }
  void Frame() {
    world.Step(kStep);
    autoplay.Play(world);
  }
};

void Measure(benchmark::State& state, bool whole) {
  auto game = std::make_unique<Session>();
  if (!game->Load()) {
    state.SkipWithError("the boot scene did not load");
    return;
  }
  double total = 0, worst = 0;
  for (auto _ : state) {
    game->physics.seconds = game->render.seconds = 0;
    auto start = Clock::now();
    game->Frame();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!whole) seconds -= game->physics.seconds + game->render.seconds;
    state.SetIterationTime(seconds);
    total += seconds;
    worst = std::max(worst, seconds);
  }
  if (game->errors > 0) {
    state.SkipWithError((std::to_string(game->errors) + " errors logged during the run").c_str());
    return;
  }
  if (game->autoplay.finished() < kMinLevels) {
    state.SkipWithError(("only " + std::to_string(game->autoplay.finished()) + " levels finished").c_str());
    return;
  }
  state.counters["frame_fraction"] = benchmark::Counter(total / kFrameSeconds, benchmark::Counter::kAvgIterations);
  state.counters["worst_frame_fraction"] = worst / kFrameSeconds;
  state.counters["levels"] = game->autoplay.finished();
}

// The plain frames leave out what costs drawing time beyond the meshes themselves.
void SetPlain(engine::World& world, bool plain) {
  engine::RenderSettings& settings = world.GetService<engine::RenderSettings>();
  settings.shadows = plain ? engine::ShadowMode::Off : engine::ShadowMode::Map;
  settings.terrain = !plain;
  settings.surfaceDetail = !plain;
  // The plain picture is drawn again without a frame between: the ground must go now, not at the
  // next frame's late update.
  for (engine::Terrain* terrain : world.FindObjectsOfType<engine::Terrain>()) terrain->FollowRenderSettings();
}

constexpr int kDrawnFrames = 600;

struct DrawnFigures {
  double seconds = 0;
  int drawsMax = 0;
  double draws = 0, triangles = 0;
  void Add(double s, const engine::DrawPlan& plan) {
    seconds += s;
    drawsMax = std::max(drawsMax, plan.draws);
    draws += plan.draws;
    triangles += static_cast<double>(plan.triangles);
  }
  void Report(benchmark::State& state) const {
    state.counters["draws_max"] = drawsMax;
    state.counters["draws_mean"] = draws / kDrawnFrames;
    state.counters["triangles_mean"] = triangles / kDrawnFrames;
    state.counters["ms_mean"] = seconds / kDrawnFrames * 1000.0;
  }
};

// Plays kDrawnFrames frames drawn offscreen. Each frame is drawn twice, side by side: as the game
// draws it, then plain; a plain frame's time is the frame's time with the first drawing swapped
// for the plain one, so a busy machine weighs on both alike. The iteration time is the plain
// frame's (plain) or the whole one's.
void PlayDrawn(benchmark::State& state, bool plain) {
  engine::PlatformDef pd;
  pd.mode = engine::PlatformMode::Offscreen;
  pd.width = 540;
  pd.height = 1170;
  std::string error;
  std::unique_ptr<engine::Platform> platform = engine::Platform::Create(pd, error);
  if (!platform || !platform->hasGl()) return state.SkipWithError(("no offscreen OpenGL context: " + error).c_str());
  auto game = std::make_unique<Session>();
  // The frame's drawing, finished, between two handlers around the renderer's own.
  Bracket drawing;
  game->world.onRender.Add([&drawing] { drawing.start = Clock::now(); });
  engine::Renderer& renderer = game->world.GetService<engine::Renderer>();
  game->world.onRender.Add([&drawing, &renderer] {
    renderer.backend().Finish();
    drawing.seconds += std::chrono::duration<double>(Clock::now() - drawing.start).count();
  });
  platform->Attach(game->world);
  std::unique_ptr<engine::RenderBackend> backend = engine::CreateGlRenderBackend(&error);
  if (!backend) return state.SkipWithError(("no OpenGL backend: " + error).c_str());
  renderer.Configure({.contentRoot = std::filesystem::path(VARNHOLD_SOURCE_DIR) / "content"});
  renderer.SetBackend(std::move(backend));
  if (!game->Load()) {
    renderer.SetBackend(nullptr);
    return state.SkipWithError("the boot scene did not load");
  }
  DrawnFigures drawn, flat;
  for (auto _ : state) {
    SetPlain(game->world, false);
    drawing.seconds = 0;
    auto start = Clock::now();
    game->Frame();
    double whole = std::chrono::duration<double>(Clock::now() - start).count();
    drawn.Add(whole, renderer.lastFrame().plan);
    SetPlain(game->world, true);
    start = Clock::now();
    renderer.Render();
    renderer.backend().Finish();
    double plainDrawing = std::chrono::duration<double>(Clock::now() - start).count();
    double plainWhole = whole - drawing.seconds + plainDrawing;
    flat.Add(plainWhole, renderer.lastFrame().plan);
    state.SetIterationTime(plain ? plainWhole : whole);
  }
  renderer.SetBackend(nullptr);  // its GL objects go while the context is there
  if (game->errors > 0)
    return state.SkipWithError((std::to_string(game->errors) + " errors logged during the run").c_str());
  (plain ? flat : drawn).Report(state);
  if (!plain) state.counters["ratio"] = drawn.seconds / flat.seconds;
}

void BM_AutoplayFrameDrawn(benchmark::State& state) { PlayDrawn(state, false); }
void BM_AutoplayFrameDrawnPlain(benchmark::State& state) { PlayDrawn(state, true); }

void BM_AutoplayFrameLogic(benchmark::State& state) { Measure(state, false); }
void BM_AutoplayFrameFull(benchmark::State& state) { Measure(state, true); }

BENCHMARK(BM_AutoplayFrameLogic)->UseManualTime()->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AutoplayFrameFull)->UseManualTime()->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AutoplayFrameDrawn)->UseManualTime()->Iterations(kDrawnFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AutoplayFrameDrawnPlain)->UseManualTime()->Iterations(kDrawnFrames)->Unit(benchmark::kMicrosecond);

}  // namespace
