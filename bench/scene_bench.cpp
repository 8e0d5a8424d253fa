// Large scenes: loading and destroying N top-level mesh objects must cost time linear in N (the
// 40k figure at most 4.5 times the 10k one), and each mesh object little memory, since meshes
// and materials are shared by reference.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/builtin/engine_components.h"
#include "engine/content/content_service.h"
#include "engine/render/mesh_renderer.h"

namespace {

namespace fs = std::filesystem;

// A scene of `n` roots, each a box or cylinder with one of a few materials: a level's scenery.
fs::path WriteScene(int n) {
  fs::path root = fs::temp_directory_path() / ("varnhold_scene_bench_" + std::to_string(::getpid()));
  fs::create_directories(root / "Scenes");
  std::ofstream out(root / "Scenes" / ("Big" + std::to_string(n) + ".json"));
  // Four material files, each named by a quarter of the objects: shared by reference.
  static const char* kColors[] = {"#808080", "#a04020", "#2060a0", "#30a040"};
  fs::create_directories(root / "Materials");
  for (int c = 0; c < 4; ++c)
    std::ofstream(root / "Materials" / ("M" + std::to_string(c) + ".json")) << R"({"color": ")" << kColors[c] << R"("})";
  out << R"({"roots": [)";
  for (int i = 0; i < n; ++i) {
    out << (i ? ",\n" : "") << R"({"name": "Prop)" << i << R"(", "transform": {"position": [)" << (i % 100) << ", 0, "
        << (i / 100) << R"(]}, "components": [{"type": "MeshRenderer", "fields": {"mesh": ")"
        << (i % 3 ? "Box" : "Cylinder") << R"(", "material": "Materials/M)" << i % 4 << R"("}}]})";
  }
  out << "]}";
  return root;
}

struct Fixture {
  explicit Fixture(int n) : content(world.GetService<engine::ContentService>()), n(n) {
    root = WriteScene(n);
    content.Configure({root});
    engine::RegisterEngineComponents(content.registry());
    scene = "Scenes/Big" + std::to_string(n);
  }
  ~Fixture() { fs::remove_all(root); }
  engine::World world;
  engine::ContentService& content;
  int n;
  fs::path root;
  std::string scene;
};

std::size_t HeapInUse() { return mallinfo2().uordblks; }

// Pushes the scene out of the caches, as a level's play does before it is torn down: otherwise a
// 10k scene is still cache-hot after its load and a 40k one is not, and the ratio would measure that.
void EvictCaches() {
  static std::vector<char> junk(64 << 20);
  for (std::size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<char>(junk[i] + 1);
  benchmark::DoNotOptimize(junk.data());
}

// Reading, checking and building the scene file, with the cache cleared each time.
void BM_LoadScene(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  double bytesPerObject = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.world.UnloadScene();
    f.content.ClearCache();
    std::size_t before = HeapInUse();
    state.ResumeTiming();
    if (!f.content.LoadSceneImmediate(f.scene)) state.SkipWithError("the scene did not load");
    state.PauseTiming();
    // What the built scene keeps (the cached plan excluded): its objects, renderers, meshes, materials.
    f.content.ClearCache();
    bytesPerObject = static_cast<double>(HeapInUse() - before) / f.n;
    state.ResumeTiming();
  }
  state.counters["bytes_per_mesh_object"] = bytesPerObject;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadScene)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// Destroying every root at the end of a frame, as a level's tear-down does, and the world's own
// tear-down of whatever is left.
void BM_DestroyRoots(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    if (!f.content.LoadSceneImmediate(f.scene)) state.SkipWithError("the scene did not load");
    // A level is torn down after it has played: its components' first Start and Update belong
    // to the level's start, not to its end.
    f.world.Step(0.02);
    EvictCaches();
    state.ResumeTiming();
    for (engine::GameObject* r : f.world.roots()) f.world.Destroy(r);
    f.world.Step(0);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DestroyRoots)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The world's destructor with N roots left in it (closing the game).
void BM_DestroyWorld(benchmark::State& state) {
  fs::path root = WriteScene(static_cast<int>(state.range(0)));
  std::string scene = "Scenes/Big" + std::to_string(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<engine::World>();
    auto& content = world->GetService<engine::ContentService>();
    content.Configure({root});
    engine::RegisterEngineComponents(content.registry());
    if (!content.LoadSceneImmediate(scene)) state.SkipWithError("the scene did not load");
    EvictCaches();
    state.ResumeTiming();
    world.reset();
  }
  fs::remove_all(root);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DestroyWorld)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
