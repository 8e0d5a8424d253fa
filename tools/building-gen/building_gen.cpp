/*
 * Produces a building template as JSON text by running the game's own brick spawner in a temporary
 * world and reading back where the bricks landed, so the layout rules live in one place.
 * GenerateBuilding does that without touching the disk. WriteBuilding stores the result, and uses
 * the generated header on the first line to tell its own files from hand-made ones.
 */
#include "tools/building-gen/building_gen.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/world.h"
#include "game/endgame/brick_spawner_helper.h"

namespace varnhold::tools {

namespace {
// Rounded to millimetres and hundredths of a degree, so the file reads cleanly and diffs stay small.
double Round(float v, double unit) { return std::round(static_cast<double>(v) / unit) * unit; }
}  // namespace

std::string GenerateBuilding(const BuildingSpec& spec) {
  engine::World world;
  engine::GameObject* root = world.CreateObject(spec.name);
  engine::GameObject* bricks = world.CreateObject("Bricks", &root->transform());
  auto* helper = root->AddComponent<Game::Scripts::EndGame::BrickSpawnerHelper>();
  // The spawner's fields must all be set before SpawnBricks runs, since it takes the layout from
  // them.
  helper->_startPoint = engine::Handle<engine::Transform>(&bricks->transform());
  helper->_xCount = spec.xCount;
  helper->_yCount = spec.yCount;
  helper->_zCount = spec.zCount;
  helper->_xDistance = spec.xDistance;
  helper->_yDistance = spec.yDistance;
  helper->_zDistance = spec.zDistance;
  helper->SpawnBricks();

  nlohmann::ordered_json slots = nlohmann::ordered_json::array();
  // Counts only the slots written, so a skipped handle leaves no gap in the names and the total in
  // the heading matches the list.
  int i = 0;
  for (const auto& h : helper->_bricks) {
    engine::GameObject* slot = h.get();
    if (!slot) continue;
    engine::Vector3 p = slot->transform().localPosition();
    engine::Vector3 r = slot->transform().localEulerAngles();
    nlohmann::ordered_json s;
    s["template"] = spec.slotTemplate;
    s["name"] = "Slot_" + std::to_string(i++);
    s["active"] = false;
    s["transform"] = {{"position", {Round(p.x, 0.001), Round(p.y, 0.001), Round(p.z, 0.001)}},
                      {"rotation", {Round(r.x, 0.01), Round(r.y, 0.01), Round(r.z, 0.01)}}};
    slots.push_back(std::move(s));
  }
  nlohmann::ordered_json doc;
  doc["name"] = spec.name;
  doc["children"] = {{{"name", "Bricks"}, {"children", slots}}};
  std::ostringstream out;
  // The header has to come first and stay a single line, because WriteBuilding compares it with
  // exactly one line read from an existing file.
  out << kGeneratedHeader << "\n// " << i << " slots: " << spec.xCount << " x " << spec.zCount << " walls, "
      << spec.yCount << " layers. Slot order is fill order.\n"
      << doc.dump(1) << "\n";
  return out.str();
}

bool WriteBuilding(const BuildingSpec& spec, const std::string& path, std::string& error) {
  // A new path goes straight to writing. An existing empty file yields an empty first line, which
  // differs from the header, so it is left alone too.
  if (std::filesystem::exists(path)) {
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    if (first != kGeneratedHeader) {
      error = path + " was not written by building-gen; leaving it alone";
      return false;
    }
  }
  std::ofstream out(path, std::ios::trunc);
  out << GenerateBuilding(spec);
  // A failed open leaves the stream in a failed state and the output above does nothing, so this
  // one test also covers a path that cannot be opened.
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace varnhold::tools
