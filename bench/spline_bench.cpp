// Spline queries and followers, against a frame of components that do trivial work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/core/world.h"
#include "engine/spline/road_mesh.h"
#include "engine/spline/spline.h"
#include "engine/spline/spline_follower.h"

namespace {

// A road that winds as it falls: x swings within 10 of the centre, while each point lies 0.5 lower
// and 20 further along z than the one before. With 100 points the last is at y = -49.5, z = 1980.
std::vector<engine::Vector3> Road(int points) {
  std::vector<engine::Vector3> out;
  for (int i = 0; i < points; ++i) {
    float f = static_cast<float>(i);
    out.push_back({10.0f * std::sin(f * 0.7f), -0.5f * f, 20.0f * f});
  }
  return out;
}

engine::Spline* MakeRoad(engine::World& world, int points) {
  engine::SplineDef def;
  def.points = Road(points);
  return world.CreateObject("road")->AddComponent<engine::Spline>(def);
}

// Baseline: a component that moves its object a little each frame.
struct Mover : engine::Component {
  void Update() override { transform().Translate({0, 0, engine::Time::deltaTime()}); }
};

void BM_Baseline_Frame1000Movers(benchmark::State& state) {
  engine::World world;
  for (int i = 0; i < 1000; ++i) world.CreateObject("m")->AddComponent<Mover>();
  // One untimed frame, so that what components do only on their first frame stays out of the
  // figure.
  world.Step(0.016);
  for (auto _ : state) world.Step(0.016);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Baseline_Frame1000Movers);

// Same object count and time step as the baseline, so the gap between the two figures is what
// following a spline costs.
void BM_Frame1000Followers(benchmark::State& state) {
  engine::World world;
  engine::Spline* road = MakeRoad(world, 100);
  engine::SplineFollowerDef def;
  def.speed = 0.001f;  // never reaches the end during the run
  for (int i = 0; i < 1000; ++i) world.CreateObject("f")->AddComponent<engine::SplineFollower>(def, road);
  world.Step(0.016);
  for (auto _ : state) world.Step(0.016);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Frame1000Followers);

void BM_PointAndRotationAtDistance(benchmark::State& state) {
  engine::World world;
  engine::Spline* road = MakeRoad(world, 100);
  float len = road->length();
  float d = 0;
  for (auto _ : state) {
    d += 7.31f;
    // One subtraction is enough to wrap, since a step of 7.31 is far shorter than the road. As
    // 7.31 does not divide the spacing of 20, the queries land at varying places between the
    // points.
    if (d > len) d -= len;
    benchmark::DoNotOptimize(road->GetPointAtDistance(d));
    benchmark::DoNotOptimize(road->GetRotationAtDistance(d));
  }
}
BENCHMARK(BM_PointAndRotationAtDistance);

void BM_NearestRelativePosition(benchmark::State& state) {
  engine::World world;
  engine::Spline* road = MakeRoad(world, 100);
  // Near the middle of the road: point 45 is about (0.8, -22.5, 900), some 3.3 away from the
  // probe.
  engine::Vector3 probe{3, -20, 900};
  for (auto _ : state) benchmark::DoNotOptimize(road->GetNearestRelativePosition(probe));
}
BENCHMARK(BM_NearestRelativePosition);

void BM_RebuildTableAfterMove(benchmark::State& state) {
  engine::World world;
  engine::Spline* road = MakeRoad(world, 100);
  float x = 0;
  for (auto _ : state) {
    // x grows from pass to pass, so the length is asked for after a real move.
    road->transform().SetPosition({x += 0.01f, 0, 0});
    benchmark::DoNotOptimize(road->length());
  }
}
BENCHMARK(BM_RebuildTableAfterMove);

void BM_RoadMesh2Km(benchmark::State& state) {
  engine::World world;
  engine::Spline* road = MakeRoad(world, 100);
  // The mesh is a temporary, so its release is timed along with its building.
  for (auto _ : state) benchmark::DoNotOptimize(engine::BuildRoadMesh(*road).positions.size());
}
BENCHMARK(BM_RoadMesh2Km);

}  // namespace
