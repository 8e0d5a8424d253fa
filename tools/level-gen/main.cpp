// level-gen: writes the generated level templates and their roads into a content folder.
//   level-gen --content content [--only 6]
//   level-gen --content content --readme README.md    the README's level table, from a drive of each
//   level-gen --content content --measure 3           the careful pilot at 3 traffic timings a level
#include <CLI/CLI.hpp>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "app/varnhold/level_trial.h"
#include "tools/level-gen/level_gen.h"
#include "tools/level-gen/level_report.h"

namespace {

// The README's table, or the careful pilot's wins and times over the list at `timings` traffic
// timings (seeded 1, 2, ...: a start after 0 to 4 s of traffic drawn from the seed, per level).
int Report(const std::string& content, const std::string& readmePath, int timings) {
  using namespace varnhold::tools;
  std::vector<std::string> list = varnhold::LevelList(content);
  if (list.empty()) {
    std::cerr << "level-gen: no level list in " << content << "/Scenes/Boot.json\n";
    return 1;
  }
  if (!readmePath.empty()) {
    std::vector<LevelFigures> figures;
    for (const std::string& name : list) figures.push_back(MeasureLevel(content, name));
    std::ifstream in(readmePath);
    std::stringstream text;
    text << in.rdbuf();
    std::string readme = text.str();
    if (!ReplaceLevelTable(readme, LevelTableMarkdown(figures))) {
      std::cerr << "level-gen: " << readmePath << " has no level table marks\n";
      return 1;
    }
    std::ofstream(readmePath, std::ios::trunc) << readme;
    std::cout << "level-gen: wrote the table of " << figures.size() << " levels into " << readmePath << "\n";
  }
  if (timings > 0) {
    int won = 0, played = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::cout << "level " << list[i];
      for (int seed = 1; seed <= timings; ++seed) {
        std::mt19937 random(static_cast<unsigned>(seed * 1000 + static_cast<int>(i)));
        float delay = std::uniform_real_distribution<float>(0, 4)(random);
        LevelFigures f = MeasureLevel(content, list[i], delay);
        ++played;
        won += f.outcome == "success";
        std::cout << " | seed " << seed << " " << (f.outcome == "success" ? "won" : f.outcome) << " " << f.seconds << " s";
      }
      std::cout << "\n";
    }
    std::cout << "careful pilot: won " << won << " of " << played << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string content = "content", only, readme;
  int measure = 0;
  CLI::App app{"Writes the generated level templates and their roads"};
  app.add_option("--content", content, "the content folder");
  app.add_option("--only", only, "write only the level of this name");
  app.add_option("--readme", readme, "rewrite this README's level table from a drive of every listed level");
  app.add_option("--measure", measure, "drive every listed level at this many traffic timings and print the figures")
      ->check(CLI::Range(1, 100));
  CLI11_PARSE(app, argc, argv);
  if (!readme.empty() || measure > 0) return Report(content, readme, measure);
  int failures = 0, written = 0;
  for (const varnhold::tools::LevelSpec& spec : varnhold::tools::LevelTable()) {
    if (!only.empty() && spec.name != only) continue;
    std::string error;
    if (!varnhold::tools::WriteGenerated(varnhold::tools::GenerateRoad(spec), content + "/Roads/" + spec.road + ".json", error) ||
        !varnhold::tools::WriteGenerated(varnhold::tools::GenerateLevel(spec, content), content + "/Levels/Level_" + spec.name + ".json",
                                         error)) {
      std::cerr << "level-gen: " << error << "\n";
      ++failures;
      continue;
    }
    ++written;
  }
  std::cout << "level-gen: wrote " << written << " levels\n";
  return failures == 0 ? 0 : 1;
}
