#pragma once
// The figures of every level of the boot scene's list, played as the game loads it: its road's
// length and sharpest curve, its crossings and fastest cars, its end sequence, and how long the
// careful pilot takes to win it. level-gen writes them into the README's level table.

#include <filesystem>
#include <string>
#include <vector>

namespace varnhold::tools {

struct LevelFigures {
  std::string name;           // in the level list
  float metres = 0;           // the road's length
  float sharpestRadius = 0;   // metres, of the tightest curve
  int crossings = 0;
  float carSpeed = 0;         // m/s of the fastest cross traffic
  std::string endSequence;    // "bricks", "houses" or "stairs"
  std::string outcome;        // of the careful pilot's drive: "success", or what ended it
  double seconds = 0;         // that drive's game time from the truck's start to the level's end
};

// Loads level `name` and lets the careful pilot drive it after `delay` seconds of cross traffic.
LevelFigures MeasureLevel(const std::filesystem::path& contentRoot, const std::string& name, float delay = 0);
// The README's table of `levels`, in markdown.
std::string LevelTableMarkdown(const std::vector<LevelFigures>& levels);
// `readme` with the text between its level-table marks replaced by `table`; false when a mark is missing.
bool ReplaceLevelTable(std::string& readme, const std::string& table);

}  // namespace varnhold::tools
