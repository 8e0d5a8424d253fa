// Tween update cost against a hand-written loop that eases the same floats, and the
// allocations a steady frame makes (counted by replacing the global allocation functions).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/core/world.h"
#include "engine/tween/tween.h"

// The replacements below pair malloc with free on purpose; the compiler only sees the inlined
// halves and would call them mismatched.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<long long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  std::size_t align = static_cast<std::size_t>(a);
  if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

constexpr int kCount = 10000;
constexpr double kFrame = 0.016;
constexpr float kDuration = 2.0f;  // several loops over a long run, so loop wrapping is paid for too
constexpr engine::Ease kEase = engine::Ease::OutQuad;

// Runs frames and reports allocations per frame made inside the timed loop.
void RunFrames(benchmark::State& state, engine::World& world) {
  world.Step(kFrame);  // tweens count from the frame after they were made
  world.Step(kFrame);
  long long before = g_allocations.load(std::memory_order_relaxed);
  for (auto _ : state) world.Step(kFrame);
  long long made = g_allocations.load(std::memory_order_relaxed) - before;
  state.counters["allocs_per_frame"] =
      benchmark::Counter(static_cast<double>(made) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations())));
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_Tween10k(benchmark::State& state) {
  engine::World world;
  auto& tweens = world.GetService<engine::TweenManager>();
  std::vector<float> values(kCount);
  for (int i = 0; i < kCount; ++i) {
    float* v = &values[static_cast<std::size_t>(i)];
    tweens.ToFloat(nullptr, [v] { return *v; }, [v](float x) { *v = x; }, 1.0f + i, kDuration)
        .SetEase(kEase)
        .SetLoops(-1, engine::LoopType::Yoyo);
  }
  RunFrames(state, world);
  benchmark::DoNotOptimize(values.data());
}
BENCHMARK(BM_Tween10k);

// The same work written by hand: elapsed time, yoyo loops, the ease, the write.
struct Lerp {
  float* target;
  float start, change;
  double elapsed;
  float duration;
};

float HandValue(const Lerp& l, engine::Ease ease) {
  double t = l.elapsed / l.duration;
  long long loop = static_cast<long long>(t);  // t >= 0
  double p = t - static_cast<double>(loop);
  if (loop & 1) p = 1.0 - p;
  return l.start + l.change * engine::EaseValue(ease, static_cast<float>(p));
}

void BM_HandLerp10k(benchmark::State& state) {
  engine::World world;
  std::vector<float> values(kCount);
  std::vector<Lerp> lerps;
  lerps.reserve(kCount);
  for (int i = 0; i < kCount; ++i) lerps.push_back({&values[static_cast<std::size_t>(i)], 0.0f, 1.0f + i, 0.0, kDuration});
  // Read through a volatile, so the compiler cannot fold the curve into the loop. A local handed
  // to DoNotOptimize does not hold it under GCC: its "+m,r" operand lets GCC drop the store, and
  // the loop then eased with whatever byte lay on the stack.
  volatile engine::Ease easeSource = kEase;
  const engine::Ease ease = easeSource;
  world.onTweens.Add([&] {
    const double dt = world.time().deltaTime;
    for (Lerp& l : lerps) {
      l.elapsed += dt;
      *l.target = HandValue(l, ease);
    }
  });
  RunFrames(state, world);
  benchmark::DoNotOptimize(values.data());
  // The comparison only holds if this loop eased with the tweens' curve.
  for (const Lerp& l : lerps) {
    if (*l.target != HandValue(l, kEase)) {
      state.SkipWithError("the hand-written loop did not ease with the tweens' curve");
      break;
    }
  }
}
BENCHMARK(BM_HandLerp10k);

// For reference: tweens whose target is a component, so each frame also asks whether it exists.
struct Holder : engine::Component {
  float value = 0;
};

void BM_Tween10kWithTargets(benchmark::State& state) {
  engine::World world;
  auto& tweens = world.GetService<engine::TweenManager>();
  for (int i = 0; i < kCount; ++i) {
    Holder* h = world.CreateObject("h")->AddComponent<Holder>();
    tweens.ToFloat(engine::Handle<engine::Object>(h), [h] { return h->value; }, [h](float x) { h->value = x; },
                   1.0f + i, kDuration)
        .SetEase(kEase)
        .SetLoops(-1, engine::LoopType::Yoyo);
  }
  RunFrames(state, world);
}
BENCHMARK(BM_Tween10kWithTargets);

}  // namespace
