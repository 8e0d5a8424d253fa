// Frame loop, routine scheduler and event costs.
#include <benchmark/benchmark.h>

#include "engine/core/event.h"
#include "engine/core/world.h"

namespace {

struct Spinner : engine::Component {
  float angle = 0;
  void Update() override { angle += engine::Time::deltaTime(); }
};

void BM_Frame1000Components(benchmark::State& state) {
  engine::World world;
  for (int i = 0; i < 1000; ++i) world.CreateObject("s")->AddComponent<Spinner>();
  // One step before timing keeps the first frame of the new components out of the result.
  world.Step(0.016);
  for (auto _ : state) world.Step(0.016);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Frame1000Components);

struct Host : engine::Component {};

// Never returns: each resume adds one to counter and yields again. counter is held by reference,
// so it has to outlive the last resume.
engine::Routine Forever(int& counter) {
  for (;;) {
    ++counter;
    co_yield nullptr;
  }
}

void BM_Frame1000Routines(benchmark::State& state) {
  engine::World world;
  Host* host = world.CreateObject("host")->AddComponent<Host>();
  int counter = 0;
  // The routines share one host and one counter, so counter grows by 1000 when each has been
  // resumed once.
  for (int i = 0; i < 1000; ++i) host->StartRoutine(Forever(counter));
  world.Step(0.016);
  for (auto _ : state) world.Step(0.016);
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Frame1000Routines);

void BM_EventRaise10Handlers(benchmark::State& state) {
  engine::Event<int> e;
  int sum = 0;
  // Each of the ten handlers adds the raised value, so one Raise(1) moves sum by 10.
  for (int i = 0; i < 10; ++i) e.Add([&sum](int v) { sum += v; });
  for (auto _ : state) {
    e.Raise(1);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_EventRaise10Handlers);

}  // namespace
