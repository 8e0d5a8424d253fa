/*
 * Loads a level, measures its road and traffic, has a pilot play it through, and turns the
 * resulting figures into a markdown table that is spliced into a readme's text. Measuring comes
 * before playing, so the figures describe the level as loaded. The splice works on a string in
 * memory; reading and writing the file is left to the caller.
 */
#include "tools/level-gen/level_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/varnhold/level_trial.h"
#include "app/varnhold/person_pilot.h"
#include "engine/spline/spline_follower.h"
#include "engine/storage/test_temp_dir.h"
#include "game/endgame/brick_end_game_controller.h"
#include "game/endgame/cargo_box_end_game.h"
#include "game/traffic/car_spawn_behaviour.h"

namespace varnhold::tools {

namespace {
constexpr const char* kTableStart = "<!-- level table: written by level-gen --readme -->";
constexpr const char* kTableEnd = "<!-- end of level table -->";
}  // namespace

LevelFigures MeasureLevel(const std::filesystem::path& contentRoot, const std::string& name, float delay) {
  LevelFigures f;
  f.name = name;
  // Declared before the trial, so the directory outlives the trial that is given its path.
  engine::storage::testing::TempDir dir;
  LevelTrial trial(contentRoot, dir.path());
  if (!trial.Load(name)) {
    f.outcome = "does not load";
    return f;
  }
  engine::Spline* road = trial.vehicle->SplineController()->spline();
  f.metres = road->length();
  float sharpest = 0;  // turn per metre, radians
  // Compares the tangents 2 m either side of each sample, hence the division by 4. A 12 degree
  // turn gives 0.209 / 4 = 0.052 rad/m, a radius of about 19 m.
  for (float d = 2; d + 2 < f.metres; d += 1)
    sharpest = std::max(sharpest, engine::Vector3::Angle(road->GetTangentAtDistance(d - 2), road->GetTangentAtDistance(d + 2)) *
                                      engine::kDeg2Rad / 4);
  // A road with no measured turn, or of 4 m or less, reports 0.
  f.sharpestRadius = sharpest > 0 ? 1 / sharpest : 0;
  for (auto* traffic : trial.level->GetComponentsInChildren<Game::Scripts::Traffic::CarSpawnBehaviour>()) {
    ++f.crossings;
    f.carSpeed = std::max(f.carSpeed, traffic->_speed);
  }
  // Later matches overwrite earlier ones; with no match the field stays empty.
  if (!trial.level->GetComponentsInChildren<Game::Scripts::EndGame::BrickEndGameTrigger>().empty()) f.endSequence = "bricks";
  if (!trial.level->GetComponentsInChildren<Game::Scripts::EndGame::CargoBoxEndGameController>().empty()) f.endSequence = "houses";
  if (!trial.level->GetComponentsInChildren<Game::Scripts::EndGame::CargoBoxStairsEndGameController>().empty())
    f.endSequence = "stairs";
  PersonPilot player;
  f.outcome = trial.Play(delay, [&player](engine::World& w) { player.Fly(w); });
  f.seconds = trial.PlayedSeconds();
  return f;
}

std::string LevelTableMarkdown(const std::vector<LevelFigures>& levels) {
  std::string out =
      "| level | road | sharpest curve | crossings | fastest cars | end sequence | careful player |\n"
      "| --- | --- | --- | --- | --- | --- | --- |\n";
  for (const LevelFigures& f : levels) {
    char line[256];
    // Seconds are rounded to tenths: 42.37 becomes 424, printed as "42.4 s". A row longer than 255
    // characters would be cut and lose its newline.
    std::snprintf(line, sizeof line, "| %s | %.0f m | %.0f m radius | %d | %.0f m/s | %s | %s |\n", f.name.c_str(),
                  static_cast<double>(f.metres), static_cast<double>(f.sharpestRadius), f.crossings,
                  static_cast<double>(f.carSpeed), f.endSequence.c_str(),
                  f.outcome == "success" ? (std::to_string(static_cast<int>(std::lround(f.seconds * 10)) / 10) + "." +
                                            std::to_string(static_cast<int>(std::lround(f.seconds * 10)) % 10) + " s")
                                               .c_str()
                                         : f.outcome.c_str());
    out += line;
  }
  return out;
}

bool ReplaceLevelTable(std::string& readme, const std::string& table) {
  std::size_t start = readme.find(kTableStart), end = readme.find(kTableEnd);
  if (start == std::string::npos || end == std::string::npos || end < start) return false;
  // Both marks stay in the text, so the table can be replaced again on the next run.
  start += std::string(kTableStart).size();
  readme.replace(start, end - start, "\n" + table);
  return true;
}

}  // namespace varnhold::tools
