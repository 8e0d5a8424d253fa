// The generated levels, easiest first; they follow the three hand-made ones in the level list.
// Each step up: sharper and more bends, a steeper fall (a faster truck), more crossings and
// faster, denser waves, with an easier level every fourth from 12 on. The end sites take turns so
// each comes back, and the skies and grounds change from level to level.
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

// A level of the winding kind, in one row.
struct Winding {
  const char* name;
  const char* road;
  const char* about;
  int turns;       // quarter waves of the road's swing after the straight start
  float swing;     // metres the road swings out to either side
  float spacing;   // metres a quarter wave runs along the fall line
  float top;       // metres the road falls
  EndSite site;
  const char* sky;
  const char* ground;
  float roadSlip;
  int crossings;   // each on a straight of its own between two bends
  float carSpeed;  // m/s
  int carCount;    // cars per wave
  float timeBetweenCars, timeBetweenCycles;  // seconds
  unsigned seed;   // varies each swing by up to a quarter and each spacing by an eighth
};

constexpr float kRunIn = 85;         // metres of straight road before the first bend
constexpr float kStraight = 18;      // metres between the three points of a crossing's straight
constexpr float kArrival = 28;       // metres of the straight arrival at the end site

LevelSpec Wind(const Winding& w) {
  LevelSpec spec;
  spec.name = w.name;
  spec.road = w.road;
  spec.about = w.about;
  spec.top = w.top;
  spec.site = w.site;
  spec.sky = w.sky;
  spec.ground = w.ground;
  spec.roadSlip = w.roadSlip;
  unsigned state = w.seed;
  auto vary = [&state] {  // -0.25 .. 0.25
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 0.5f - 0.25f;
  };
  std::vector<engine::Vector2>& b = spec.bends;
  b = {{0, 0}, {0, kRunIn * 0.5f}, {0, kRunIn}};
  float z = kRunIn, side = vary() < 0 ? -1.0f : 1.0f;
  int placed = 0;
  bool halve = false;
  for (int i = 0; i < w.turns; ++i) {
    // Points a quarter wave apart: out to one side, back across the fall line, out to the other.
    z += w.spacing * (1 + 0.5f * vary());
    float x = (i % 2 == 0 ? side * w.swing * (1 + vary()) * (halve ? 0.5f : 1.0f) : 0.0f);
    if (i % 2 == 0) halve = false;
    if (i % 2 == 0) side = -side;
    b.emplace_back(x, z);
    // The crossings spread evenly, each on a straight where the road crosses the fall line.
    if (i % 2 == 1 && placed < w.crossings && (i + 1) * (w.crossings + 1) >= (placed + 1) * (w.turns + 1) &&
        i + 2 < w.turns) {
      // The swings on either side of a straight are halved, so it opens and closes gently.
      b[b.size() - 2].x *= 0.5f;
      halve = true;
      b.emplace_back(x, z + kStraight);
      b.emplace_back(x, z + 2 * kStraight);
      z += 2 * kStraight;
      spec.crossings.push_back({.atPoint = static_cast<int>(b.size()) - 2, .carSpeed = w.carSpeed,
                                .carCount = w.carCount, .timeBetweenCars = w.timeBetweenCars,
                                .timeBetweenCycles = w.timeBetweenCycles,
                                .initialDelay = 1.0f + 1.5f * static_cast<float>(placed)});
      ++placed;
    }
  }
  b.emplace_back(0, z + w.spacing);
  b.emplace_back(0, z + w.spacing + kArrival);
  return spec;
}

const Winding kWindings[] = {
    // name, road, about, turns, swing, spacing, top, site, sky, ground, slip, crossings, car speed,
    // cars, between cars, between waves, seed
      {"9", "Heath", "10 bends over the heath", 10, 9.0f, 32.0f, 16.0f, EndSite::Bricks, "Materials/Sky_Dusk", "#9AA27A", 2.00f, 1, 12.0f, 3, 1.20f, 4.00f, 1009u},
      {"10", "Fen", "10 bends along the fen", 10, 9.1f, 31.8f, 16.7f, EndSite::Houses, "Materials/Sky_Overcast", "#84A95C", 2.01f, 1, 12.4f, 3, 1.18f, 3.93f, 1010u},
      {"11", "Moor", "11 bends across the moor", 11, 9.2f, 31.6f, 17.3f, EndSite::Stairs, "Materials/Sky", "#7DB35F", 2.03f, 1, 12.8f, 3, 1.16f, 3.86f, 1011u},
      {"12", "Dale", "an easier run, 10 bends down the dale", 10, 9.0f, 32.0f, 16.0f, EndSite::Bricks, "Materials/Sky_Day", "#A3A86A", 2.00f, 1, 12.0f, 3, 1.20f, 4.00f, 1012u},
      {"13", "Glen", "11 bends through the glen", 11, 9.4f, 31.2f, 18.7f, EndSite::Houses, "Materials/Sky_Dusk", "#8C9D5E", 2.06f, 1, 13.5f, 3, 1.12f, 3.71f, 1013u},
      {"14", "Brook", "11 bends beside the brook", 11, 9.5f, 31.0f, 19.3f, EndSite::Stairs, "Materials/Sky_Overcast", "#6E9E63", 2.07f, 1, 13.9f, 3, 1.10f, 3.64f, 1014u},
      {"15", "Cliff", "12 bends under the cliff", 12, 9.6f, 30.9f, 20.0f, EndSite::Bricks, "Materials/Sky", "#B0A070", 2.09f, 2, 14.3f, 4, 1.09f, 3.57f, 1015u},
      {"16", "Ford", "an easier run, 10 bends down to the ford", 10, 9.0f, 32.0f, 16.0f, EndSite::Houses, "Materials/Sky_Day", "#92AE6A", 2.00f, 1, 12.0f, 3, 1.20f, 4.00f, 1016u},
      {"17", "Hollow", "12 bends into the hollow", 12, 9.8f, 30.5f, 21.3f, EndSite::Stairs, "Materials/Sky_Dusk", "#7F8F5A", 2.11f, 2, 15.0f, 4, 1.05f, 3.43f, 1017u},
      {"18", "Crag", "13 bends round the crag", 13, 9.9f, 30.3f, 22.0f, EndSite::Bricks, "Materials/Sky_Overcast", "#A89468", 2.13f, 2, 15.4f, 4, 1.03f, 3.36f, 1018u},
      {"19", "Knoll", "13 bends past the knoll", 13, 10.0f, 30.1f, 22.7f, EndSite::Houses, "Materials/Sky", "#6FA070", 2.14f, 2, 15.8f, 4, 1.01f, 3.29f, 1019u},
      {"20", "Marsh", "an easier run, 11 bends by the marsh", 11, 9.3f, 31.3f, 18.4f, EndSite::Stairs, "Materials/Sky_Day", "#9AA27A", 2.05f, 1, 13.4f, 3, 1.13f, 3.74f, 1020u},
      {"21", "Scree", "13 bends across the scree", 13, 10.1f, 29.7f, 24.0f, EndSite::Bricks, "Materials/Sky_Dusk", "#84A95C", 2.17f, 2, 16.6f, 4, 0.97f, 3.14f, 1021u},
      {"22", "Tarn", "14 bends down past the tarn", 14, 10.2f, 29.5f, 24.7f, EndSite::Houses, "Materials/Sky_Overcast", "#7DB35F", 2.19f, 2, 17.0f, 4, 0.95f, 3.07f, 1022u},
      {"23", "Weald", "14 bends through the weald", 14, 10.3f, 29.3f, 25.3f, EndSite::Stairs, "Materials/Sky", "#A3A86A", 2.20f, 2, 17.3f, 4, 0.93f, 3.00f, 1023u},
      {"24", "Combe", "an easier run, 12 bends down the combe", 12, 9.7f, 30.5f, 21.1f, EndSite::Bricks, "Materials/Sky_Day", "#8C9D5E", 2.11f, 2, 14.9f, 4, 1.05f, 3.45f, 1024u},
      {"25", "Bluff", "15 bends off the bluff", 15, 10.5f, 29.0f, 26.7f, EndSite::Houses, "Materials/Sky_Dusk", "#6E9E63", 2.23f, 3, 18.1f, 5, 0.90f, 2.86f, 1025u},
      {"26", "Cairn", "15 bends past the cairn", 15, 10.6f, 28.8f, 27.3f, EndSite::Stairs, "Materials/Sky_Overcast", "#B0A070", 2.24f, 3, 18.5f, 5, 0.88f, 2.79f, 1026u},
      {"27", "Spur", "15 bends down the spur", 15, 10.7f, 28.6f, 28.0f, EndSite::Bricks, "Materials/Sky", "#92AE6A", 2.26f, 3, 18.9f, 5, 0.86f, 2.71f, 1027u},
      {"28", "Saddle", "an easier run, 13 bends over the saddle", 13, 10.1f, 29.8f, 23.8f, EndSite::Houses, "Materials/Sky_Day", "#7F8F5A", 2.17f, 2, 16.4f, 4, 0.98f, 3.17f, 1028u},
      {"29", "Notch", "16 bends through the notch", 16, 10.9f, 28.2f, 29.3f, EndSite::Stairs, "Materials/Sky_Dusk", "#A89468", 2.29f, 3, 19.6f, 5, 0.82f, 2.57f, 1029u},
      {"30", "Ledge", "16 bends along the ledge", 16, 11.0f, 28.0f, 30.0f, EndSite::Bricks, "Materials/Sky_Overcast", "#6FA070", 2.30f, 3, 20.0f, 5, 0.80f, 2.50f, 1030u},
};

}  // namespace

const std::vector<LevelSpec>& LevelTable() {
  static const std::vector<LevelSpec> table = [] {
    std::vector<LevelSpec> written = {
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
                     {.atPoint = 12, .carSpeed = 18, .carCount = 4, .timeBetweenCars = 1.0f, .timeBetweenCycles = 3,
                      .initialDelay = 2},
                     {.atPoint = 16, .carSpeed = 18, .carCount = 4, .timeBetweenCars = 0.9f, .timeBetweenCycles = 3,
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
                     {.atPoint = 12, .carSpeed = 20, .carCount = 4, .timeBetweenCars = 0.9f, .timeBetweenCycles = 2.5f,
                      .initialDelay = 2},
                     {.atPoint = 16, .carSpeed = 20, .carCount = 5, .timeBetweenCars = 0.8f, .timeBetweenCycles = 2.5f,
                      .initialDelay = 3.5f}},
       .seeThroughTrees = 4},
  };
    for (const Winding& w : kWindings) written.push_back(Wind(w));
    return written;
  }();
  return table;
}

}  // namespace varnhold::tools
