// Cost of building a frame's draw list (null backend, so only the renderer's own work counts):
// an empty frame is the baseline; UI images, texts and 3D boxes are measured against it.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/camera/camera.h"
#include "engine/core/world.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/screen.h"

namespace {
using namespace engine;

struct Scene {
  World world;
  Scene() {
    // The screen has its size before any camera or canvas is made, so each scene is laid out for
    // the same 540 x 1170 portrait screen.
    world.GetService<Screen>().SetSize(540, 1170);
    // The result is dropped on purpose: the call is there to have the renderer service in the
    // world before the first Step.
    world.GetService<Renderer>();
  }
  Canvas* AddCanvas() { return world.CreateObject("Canvas")->AddComponent<Canvas>(); }
  void AddCamera() {
    GameObject* o = world.CreateObject("Main Camera");
    o->SetTag(Camera::kMainCameraTag);
    o->AddComponent<Camera>();
  }
};

void Run(benchmark::State& state, Scene& scene) {
  scene.world.Step(1.0 / 60.0);  // warm caches: glyphs, layouts
  for (auto _ : state) scene.world.Step(1.0 / 60.0);
  // One item is one frame, whatever the scene holds, so the rates of the scenes compare directly.
  state.SetItemsProcessed(state.iterations());
}

void BM_RenderEmptyFrame(benchmark::State& state) {
  Scene scene;
  scene.AddCamera();
  scene.AddCanvas();
  Run(state, scene);
}
BENCHMARK(BM_RenderEmptyFrame);

void BM_RenderUi200Images(benchmark::State& state) {
  Scene scene;
  scene.AddCamera();
  Canvas* canvas = scene.AddCanvas();
  for (int i = 0; i < 200; ++i) {
    auto* image = scene.world.CreateObject("image", &canvas->transform())->AddComponent<Image>();
    image->rectTransform()->SetSize({20, 20});
    // A grid of 20 columns and 10 rows, 25 units apart. Image 45 is in column 5, row 2, at (-125,
    // -75). With a size of 20 the images keep a gap of 5 and do not overlap.
    image->rectTransform()->SetAnchoredPosition({static_cast<float>(i % 20) * 25.0f - 250.0f,
                                                 static_cast<float>(i / 20) * 25.0f - 125.0f});
  }
  Run(state, scene);
}
BENCHMARK(BM_RenderUi200Images);

void BM_RenderUi50Texts(benchmark::State& state) {
  Scene scene;
  scene.AddCamera();
  Canvas* canvas = scene.AddCanvas();
  for (int i = 0; i < 50; ++i) {
    auto* text = scene.world.CreateObject("label", &canvas->transform())->AddComponent<Text>();
    // The index makes each label's string different, so no two labels have the same text, and the
    // tags add rich-text parsing to the work.
    text->text = "<b>LEVEL " + std::to_string(i) + "</b> <color=#FFD700>COMPLETED!</color>";
    text->rectTransform()->SetSize({400, 60});
  }
  Run(state, scene);
}
BENCHMARK(BM_RenderUi50Texts);

void BM_Render500Boxes(benchmark::State& state) {
  Scene scene;
  scene.AddCamera();
  auto mesh = Mesh::Box();
  // Both materials and the mesh are created once and shared by the boxes, so the loop adds objects
  // and not resources.
  auto opaque = std::make_shared<Material>(Color::red());
  auto glass = std::make_shared<Material>(Color(1, 1, 1, 0.5f));
  for (int i = 0; i < 500; ++i) {
    GameObject* o = scene.world.CreateObject("box");
    // 25 boxes a row and 20 rows, with z from 5 to 24. Box 60 stands at x = 10, z = 7.
    o->transform().SetPosition({static_cast<float>(i % 25), 0, static_cast<float>(i / 25) + 5.0f});
    // Every fifth box is half transparent, which makes 100 glass and 400 opaque boxes, mixed in
    // creation order.
    o->AddComponent<MeshRenderer>(mesh, i % 5 == 0 ? glass : opaque);
  }
  Run(state, scene);
}
BENCHMARK(BM_Render500Boxes);

}  // namespace
