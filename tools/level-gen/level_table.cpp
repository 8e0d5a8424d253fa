// The generated levels, easiest first; they follow the three hand-made ones in the level list.
// Each step up: sharper and more bends, a steeper fall (a faster truck), more crossings and
// faster, denser waves. The end sites take turns so each comes back.
#include "tools/level-gen/level_gen.h"

namespace varnhold::tools {

namespace {

// `bends` after a straight of `metres` from the start, so the level opens calmly: the start point
// stays, the rest moves on by `metres` (a crossing's point index grows by one).
std::vector<engine::Vector2> AfterStraight(float metres, std::vector<engine::Vector2> bends) {
  std::vector<engine::Vector2> out = {{0, 0}};
  for (engine::Vector2 b : bends) out.emplace_back(b.x, b.y + metres);
  return out;
}

}  // namespace

const std::vector<LevelSpec>& LevelTable() {
  static const std::vector<LevelSpec> table = {
      {.name = "4",
       .road = "Meadow",
       .about = "a gentle S through the meadow",
       .bends = {{0, 0}, {0, 25}, {-8, 50}, {-22, 75}, {-24, 100}, {-12, 125}, {6, 150}, {18, 175}, {16, 200},
                 {6, 225}, {0, 250}, {0, 280}},
       .top = 14,
       .site = EndSite::Houses,
       .sky = "Materials/Sky_Day",
       .ground = "#74AC5C",
       .roadSlip = 2.0f,
       .crossings = {{.atPoint = 4, .carSpeed = 12, .carCount = 3}, {.atPoint = 8, .carSpeed = 12, .carCount = 3, .initialDelay = 3}}},
      {.name = "5",
       .road = "Quarry",
       .about = "tighter bends down past the quarry",
       .bends = AfterStraight(20, {{0, 0}, {6, 22}, {20, 42}, {30, 64}, {26, 88}, {10, 106}, {-8, 124}, {-20, 146}, {-18, 170},
                 {-4, 190}, {8, 212}, {10, 236}, {4, 258}, {4, 285}}),
       .top = 16,
       .site = EndSite::Stairs,
       .sky = "Materials/Sky_Overcast",
       .ground = "#8FA36C",
       .roadSlip = 2.2f,
       .crossings = {{.atPoint = 4, .carSpeed = 14, .carCount = 3, .timeBetweenCycles = 3.5f},
                     {.atPoint = 9, .carSpeed = 14, .carCount = 3, .timeBetweenCycles = 3.5f, .initialDelay = 2}}},
      {.name = "6",
       .road = "Ridge",
       .about = "along the ridge and down its flank",
       .bends = {{0, 0}, {-4, 25}, {-18, 48}, {-34, 66}, {-40, 90}, {-30, 114}, {-10, 130}, {12, 146}, {26, 168},
                 {28, 194}, {18, 218}, {4, 238}, {0, 262}, {0, 292}},
       .top = 18,
       .site = EndSite::Bricks,
       .sky = "Materials/Sky_Dusk",
       .ground = "#7C9F5A",
       .roadSlip = 2.4f,
       .crossings = {{.atPoint = 4, .carSpeed = 16, .carCount = 4, .timeBetweenCars = 1.0f, .timeBetweenCycles = 3.5f},
                     {.atPoint = 9, .carSpeed = 16, .carCount = 4, .timeBetweenCars = 1.0f, .timeBetweenCycles = 3.5f,
                      .initialDelay = 2.5f}}},
      {.name = "7",
       .road = "Gorge",
       .about = "hairpins through the gorge",
       .bends = AfterStraight(50, {{0, 0}, {0, 24}, {10, 46}, {28, 60}, {44, 78}, {46, 102}, {34, 124}, {14, 136}, {-8, 148},
                 {-26, 164}, {-32, 188}, {-24, 212}, {-8, 228}, {8, 246}, {12, 270}, {6, 294}, {0, 316}, {0, 346}}),
       .top = 20,
       .site = EndSite::Houses,
       .sky = "Materials/Sky_Overcast",
       .ground = "#8A9A66",
       .roadSlip = 2.6f,
       .crossings = {{.atPoint = 6, .carSpeed = 16, .carCount = 3, .timeBetweenCars = 1.0f, .timeBetweenCycles = 3},
                     {.atPoint = 11, .carSpeed = 18, .carCount = 4, .timeBetweenCars = 1.0f, .timeBetweenCycles = 3,
                      .initialDelay = 2},
                     {.atPoint = 15, .carSpeed = 18, .carCount = 4, .timeBetweenCars = 0.9f, .timeBetweenCycles = 3,
                      .initialDelay = 4}}},
      {.name = "8",
       .road = "Summit",
       .about = "from the summit, bend after bend",
       .bends = AfterStraight(20, {{0, 0}, {8, 20}, {24, 36}, {40, 56}, {44, 80}, {36, 104}, {18, 118}, {-4, 128}, {-24, 142},
                 {-36, 162}, {-34, 186}, {-20, 204}, {0, 214}, {20, 228}, {30, 250}, {26, 274}, {12, 292}, {2, 312},
                 {0, 336}, {0, 366}}),
       .top = 22,
       .site = EndSite::Stairs,
       .sky = "Materials/Sky_Dusk",
       .ground = "#93A070",
       .roadSlip = 2.8f,
       .crossings = {{.atPoint = 5, .carSpeed = 18, .carCount = 4, .timeBetweenCars = 0.9f, .timeBetweenCycles = 3},
                     {.atPoint = 11, .carSpeed = 20, .carCount = 4, .timeBetweenCars = 0.9f, .timeBetweenCycles = 2.5f,
                      .initialDelay = 2},
                     {.atPoint = 16, .carSpeed = 20, .carCount = 5, .timeBetweenCars = 0.8f, .timeBetweenCycles = 2.5f,
                      .initialDelay = 3.5f}},
       .seeThroughTrees = 4},
  };
  return table;
}

}  // namespace varnhold::tools
