// Cost of building a cached template against building the same tree by hand (the baseline):
// pools and level loads pay this on every copy.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/content/content_service.h"

namespace {

namespace fs = std::filesystem;

struct Wheel : engine::Component {
  float radius = 0;
  engine::Color tint;
};

struct Car : engine::Component {
  float speed = 0;
  std::vector<float> gears;
  std::vector<Wheel*> wheels;
  engine::GameObject* body = nullptr;
};

constexpr int kWheels = 16;

// Builds two strings side by side, the wheel objects and the paths that refer to them. With i = 3
// it adds an object named W3 and the path "Body/W3", so the names and the paths must change
// together.
std::string CarTemplate() {
  std::string wheels, refs;
  for (int i = 0; i < kWheels; ++i) {
    if (i) {
      wheels += ",";
      refs += ",";
    }
    wheels += std::string(R"({"name": "W)") + std::to_string(i) +
              R"(", "transform": {"position": [1, 0, 2]}, "components": [{"type": "Wheel", "fields": {"radius": 0.4, "tint": "#202020"}}]})";
    refs += std::string(R"("Body/W)") + std::to_string(i) + R"(")";
  }
  return R"({"name": "Car", "components": [{"type": "Car", "fields": {"speed": 12, "gears": [1, 2, 3, 4], "body": "Body", "wheels": [)" +
         refs + R"(]}}], "children": [{"name": "Body", "children": [)" + wheels + "]}]}";
}

struct Fixture {
  // The order matters: the file is written and the content root set before Preload asks for "Car",
  // and both component types are registered first because the template names them. Loading here
  // keeps that cost out of the timed loops that follow.
  Fixture() : content(world.GetService<engine::ContentService>()) {
    // The process id in the name keeps two runs on one machine out of each other's directory.
    root = fs::temp_directory_path() / ("varnhold_content_bench_" + std::to_string(::getpid()));
    fs::create_directories(root);
    std::ofstream(root / "Car.json") << CarTemplate();
    content.Configure({root});
    content.registry().Register<Wheel>("Wheel").Field("radius", &Wheel::radius).Field("tint", &Wheel::tint);
    content.registry()
        .Register<Car>("Car")
        .Field("speed", &Car::speed)
        .Field("gears", &Car::gears)
        .Field("wheels", &Car::wheels)
        .Field("body", &Car::body);
    content.Preload("Car");
  }
  ~Fixture() { fs::remove_all(root); }
  // Must stay above content: members are initialised in declaration order, and content is bound to
  // a service taken from world.
  engine::World world;
  engine::ContentService& content;
  fs::path root;
};

void BM_BuildCarByHand(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    engine::GameObject* car;
    {
      engine::World::ConstructionScope scope(f.world);
      car = f.world.CreateObject("Car");
      Car* c = car->AddComponent<Car>();
      engine::GameObject* body = f.world.CreateObject("Body", &car->transform());
      c->speed = 12;
      c->gears = {1, 2, 3, 4};
      c->body = body;
      for (int i = 0; i < kWheels; ++i) {
        engine::GameObject* w = f.world.CreateObject(std::string("W") + std::to_string(i), &body->transform());
        w->transform().SetLocalPosition({1, 0, 2});
        w->transform().SetLocalEulerAngles({0, 0, 0});
        Wheel* wheel = w->AddComponent<Wheel>();
        wheel->radius = 0.4f;
        // Close to the template's #202020: 0x20 is 32, and 32 / 255 is about 0.1255.
        wheel->tint = {0.125f, 0.125f, 0.125f, 1};
        c->wheels.push_back(wheel);
      }
    }
    // Timed here and in the template benchmark alike, so both rows carry the cost of a destroy.
    f.world.DestroyImmediate(car);
  }
  // One car, one body and 16 wheels make 18 objects an iteration, so the rate reads as objects per
  // second.
  state.SetItemsProcessed(state.iterations() * (kWheels + 2));
}
BENCHMARK(BM_BuildCarByHand);

void BM_InstantiateCachedCarTemplate(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    engine::GameObject* car = f.content.Instantiate("Car");
    benchmark::DoNotOptimize(car);
    f.world.DestroyImmediate(car);
  }
  state.SetItemsProcessed(state.iterations() * (kWheels + 2));
}
BENCHMARK(BM_InstantiateCachedCarTemplate);

void BM_ParseAndCheckCarTemplate(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    // Fixture has already preloaded the template, so the cache is emptied before each Preload; the
    // clearing is timed too.
    f.content.ClearCache();
    benchmark::DoNotOptimize(f.content.Preload("Car").ok());
  }
}
BENCHMARK(BM_ParseAndCheckCarTemplate);

}  // namespace
