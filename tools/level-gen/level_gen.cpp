#include "tools/level-gen/level_gen.h"

#include "app/varnhold/fairness.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/world.h"
#include "engine/spline/spline.h"
#include "tools/level-gen/full_speed.h"

namespace varnhold::tools {

using engine::Vector3;
using Json = nlohmann::ordered_json;

namespace {

constexpr float kEndHeight = 0.2f;     // the road's foot, just above the sites' lots
constexpr float kLaneLength = 100;     // Crossings/Crossing: the cars' lane runs from x = -50 to 50
constexpr float kLaneToRoad = 50 - 3.5f - 2.2f;  // metres a car's centre runs until its nose is on the road
constexpr float kFirstPlace = 0.03f;   // the share of the lane at which the light starts turning red
constexpr float kBlink = 0.35f, kYellow = 0.75f;
constexpr float kSignLead = 32;        // metres before the sharpest curve of a road that never rolls the truck
constexpr float kSignLeadSeconds = 2.0f;   // seconds at full speed from a sign's caption to its slide
// Top speeds (m/s, 0: none) of the runs that find the slides: a short bend that a truck at full
// speed is through before it slides may roll one at a middling speed.
constexpr float kSurveySpeeds[] = {0, 32, 25, 18};
constexpr float kBendAfterCrossing = 90;  // metres after a crossing in which a slide begins "soon"
constexpr float kPastCrossing = 22;        // metres past a crossing's middle its own sign stands (off the lane)
constexpr float kSignsApart = 6;          // metres: a sign nearer the last one would stand beside it
constexpr float kTruckRollsAt = 3.8f - 0.5f;  // the truck's slide range less the roll-over margin, and a little more
constexpr float kSignToCaption = 3.1f + 1.5f;  // the truck's nose meets a sign's trigger this far before it
constexpr float kTreeSide = 4.8f;      // metres from the road's middle to a see-through tree's trunk
constexpr float kSceneryClear = 14;    // plain trees stand at least this far from the road

// Works in double because a float written to JSON as a double shows its binary tail: 0.1f would
// come out as 0.10000000149.
double Round(float v, double unit) { return std::round(static_cast<double>(v) / unit) * unit; }
Json Vec(Vector3 v) { return Json::array({Round(v.x, 0.01), Round(v.y, 0.01), Round(v.z, 0.01)}); }

// The site's offset from the road's end, so its trigger lies across the road's last metres.
Vector3 SiteOffset(EndSite site) { return site == EndSite::Stairs ? Vector3(0, 0, 7) : Vector3(0, 0, 11); }
const char* SiteTemplate(EndSite site) {
  switch (site) {
    case EndSite::Bricks: return "Sites/BuildingSite";
    case EndSite::Houses: return "Sites/Houses";
    case EndSite::Stairs: return "Sites/Stairs";
  }
  return "";
}

// The road's spline in a world of its own, for measuring.
struct RoadProbe {
  engine::World world;
  // Belongs to an object in `world`, so it is only good while this probe lives.
  engine::Spline* spline = nullptr;
  explicit RoadProbe(const LevelSpec& spec) {
    spline = world.CreateObject("Road")->AddComponent<engine::Spline>();
    spline->SetPoints(RoadPoints(spec));
  }
  // Heading in degrees: 0 along +z and 90 along +x, so it grows as the road turns right.
  float Yaw(float d) const {
    Vector3 t = spline->GetTangentAtDistance(d);
    return std::atan2(t.x, t.z) * engine::kRad2Deg;
  }
  // A point `side` metres to the right of the road at `d`, at the road's height.
  Vector3 Beside(float d, float side) const {
    Vector3 t = spline->GetTangentAtDistance(d);
    Vector3 right = Vector3(t.z, 0, -t.x).normalized();
    return spline->GetPointAtDistance(d) + right * side;
  }
  // Turn of the road per metre around `d`, radians.
  float Turn(float d) const {
    // The angle between the tangents 2 m before and 2 m after, over those 4 m: a curve of 20 m
    // radius gives about 0.05.
    return Vector3::Angle(spline->GetTangentAtDistance(d - 2), spline->GetTangentAtDistance(d + 2)) * engine::kDeg2Rad / 4;
  }
  // Measures to the nearest point of the whole road, leaving height out.
  float GroundGap(Vector3 p) const {
    Vector3 q = spline->GetPointAtDistance(spline->GetNearestDistance(p));
    return std::hypot(q.x - p.x, q.z - p.z);
  }
};

// Road metres of the sharpest curves, sharpest first, each at least 40 m from the others.
std::vector<float> SharpestCurves(const RoadProbe& road, int count) {
  struct Peak {
    float at, turn;
  };
  std::vector<Peak> peaks;
  float length = road.spline->length();
  // Staying 4 m from both ends keeps the samples on the road: Turn(d - 1) looks back 3 m from d,
  // Turn(d + 1) as far ahead.
  for (float d = 4; d < length - 4; d += 1) {
    float t = road.Turn(d);
    // Strict on one side only, so a stretch of equal turn counts once, at its first metre.
    if (t > road.Turn(d - 1) && t >= road.Turn(d + 1)) peaks.push_back({d, t});
  }
  std::sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.turn > b.turn; });
  std::vector<float> out;
  for (const Peak& p : peaks) {
    if (static_cast<int>(out.size()) >= count) break;
    // Peaks come sharpest first, so the sharper of two close curves stays. The result may hold
    // fewer than `count`.
    bool near = std::any_of(out.begin(), out.end(), [&](float o) { return std::fabs(o - p.at) < 40; });
    if (!near) out.push_back(p.at);
  }
  return out;
}

Json Copy(const std::string& templ, const std::string& name, Vector3 position, float yaw) {
  Json o;
  o["template"] = templ;
  o["name"] = name;
  o["transform"] = {{"position", Vec(position)}, {"rotation", Json::array({0, Round(yaw, 0.1), 0})}};
  return o;
}

}  // namespace

// Lowers the road evenly by distance run between bends, from top + 0.2 at the first to 0.2 at the
// last. With top 10 and a bend 30 m into 100, the height is 0.2 + 10 * 0.7 = 7.2. A bend's y
// becomes the world's z.
std::vector<Vector3> RoadPoints(const LevelSpec& spec) {
  std::vector<float> along(spec.bends.size(), 0);
  for (std::size_t i = 1; i < spec.bends.size(); ++i)
    along[i] = along[i - 1] + (spec.bends[i] - spec.bends[i - 1]).magnitude();
  // At least 1, so a single bend or bends on one spot don't divide by zero.
  float total = along.empty() ? 1 : std::max(1.0f, along.back());
  std::vector<Vector3> points;
  for (std::size_t i = 0; i < spec.bends.size(); ++i)
    points.emplace_back(spec.bends[i].x, kEndHeight + spec.top * (1 - along[i] / total), spec.bends[i].y);
  return points;
}

// Counted from the start of the lane; carSpeed must be above zero.
float SecondsToRoad(float carSpeed) { return kLaneToRoad / carSpeed; }

int LightBlinksFor(float carSpeed, float marginSeconds) {
  float spare = SecondsToRoad(carSpeed) - kFirstPlace * kLaneLength / carSpeed - kYellow - marginSeconds;
  return std::clamp(static_cast<int>(std::floor(spare / kBlink)), 0, 6);
}

std::string GenerateRoad(const LevelSpec& spec) {
  Json spline = {{"type", "Spline"}, {"fields", {{"points", Json::array()}}}};
  for (Vector3 p : RoadPoints(spec)) spline["fields"]["points"].push_back(Vec(p));
  // The ground and the asphalt come from the spline when the level loads; the seed shapes the hills.
  unsigned seed = 0;
  for (char c : spec.road) seed = seed * 31 + static_cast<unsigned char>(c);
  Json terrain = {{"type", "Terrain"}, {"fields", {{"grass", spec.ground}, {"seed", static_cast<int>(seed % 100000)}}}};
  Json doc;
  doc["name"] = spec.road;
  doc["components"] = Json::array({spline, terrain});
  std::ostringstream out;
  out << kLevelGenHeader << "\n// The road of level " << spec.name << ": " << spec.about << "; its spline is on the root.\n"
      << doc.dump(1) << "\n";
  return out.str();
}

std::string GenerateLevel(const LevelSpec& spec, const std::filesystem::path& contentRoot) {
  RoadProbe road(spec);
  float length = road.spline->length();
  Json children = Json::array();

  // Slow-down signs before the sharpest curves, squared to the road so their triggers span it.
  // Each sign shows its caption a little over two seconds of full-speed travel before the truck
  // would begin to slide off its range there: time for a player to see it and brake.
  std::vector<float> signs, slideMetres;
  for (float topSpeed : kSurveySpeeds) {
    std::vector<FullSpeedSample> run = RunAtFullSpeed(spec, contentRoot, topSpeed);
    std::vector<SlideSample> slides;
    for (const FullSpeedSample& s : run) slides.push_back({s.seconds, s.slide});
    // Its own sign for every slide, so a truck that came slower (after a stop) is warned too; at
    // full speed a caption still showing swallows the next one, and then it came 2 to 4.2 s
    // before this slide, which warns of it as well.
    for (const SlideStart& slide : SlideStarts(slides, kTruckRollsAt)) {
      float at = slide.beginsAt - kSignLeadSeconds, metres = 0;
      for (const FullSpeedSample& s : run)
        if (s.seconds <= at) metres = s.metres;
      signs.push_back(std::max(12.0f, metres + kSignToCaption));
      for (const FullSpeedSample& s : run)
        if (s.seconds <= slide.beginsAt) slideMetres.push_back(s.metres);
    }
  }
  // A truck that stopped at a crossing rolls on long after the sign before it: a bend soon after
  // the crossing gets a sign of its own just past the lane.
  for (const CrossingSpec& c : spec.crossings) {
    float at = road.spline->GetNearestDistance(RoadPoints(spec)[static_cast<std::size_t>(c.atPoint)]);
    if (std::any_of(slideMetres.begin(), slideMetres.end(), [&](float m) { return m > at && m < at + kBendAfterCrossing; }))
      signs.push_back(at + kPastCrossing);
  }
  std::sort(signs.begin(), signs.end());
  std::vector<float> apart;
  for (float at : signs)
    if (apart.empty() || at - apart.back() > kSignsApart) apart.push_back(at);
  signs = apart;
  if (signs.empty())
    for (float curve : SharpestCurves(road, 1)) signs.push_back(std::max(12.0f, curve - kSignLead));
  for (std::size_t i = 0; i < signs.size(); ++i)
    children.push_back(Copy("Props/SlowSign", "SlowSign" + std::to_string(i + 1),
                            road.spline->GetPointAtDistance(signs[i]), road.Yaw(signs[i])));

  // Crossings, where they meet the road.
  std::vector<float> crossingsAt;
  for (const CrossingSpec& c : spec.crossings) {
    Vector3 bend = RoadPoints(spec)[static_cast<std::size_t>(c.atPoint)];
    crossingsAt.push_back(road.spline->GetNearestDistance(bend));
  }

  // See-through trees on the inside of the sharpest curves, at the road's edge: there the follow
  // camera, cutting the curve behind the truck, looks past them at it. Clear of the crossings.
  int trees = 0;
  for (float apex : SharpestCurves(road, 3 * spec.seeThroughTrees + static_cast<int>(spec.crossings.size()))) {
    if (trees >= spec.seeThroughTrees) break;
    if (std::any_of(crossingsAt.begin(), crossingsAt.end(), [&](float c) { return std::fabs(c - apex) < 16; })) continue;
    float turn = road.Yaw(std::min(length, apex + 3)) - road.Yaw(std::max(0.0f, apex - 3));
    if (turn > 180) turn -= 360;
    if (turn < -180) turn += 360;
    // On a hairpin the road's other side runs nearer than the edge: a little further in.
    Vector3 p;
    for (float side : {kTreeSide, kTreeSide + 0.7f, kTreeSide + 1.4f}) {
      p = road.Beside(apex, turn > 0 ? side : -side) - Vector3(0, 0.2f, 0);
      if (road.GroundGap(p) >= kTreeSide - 0.3f) break;
    }
    if (road.GroundGap(p) < kTreeSide - 0.3f) continue;
    children.push_back(Copy("Props/SeeThroughTree", "RoadsideTree" + std::to_string(++trees), p, 0));
  }

  children.push_back({{"template", "Roads/" + spec.road}, {"name", "Road"}});

  for (std::size_t i = 0; i < spec.crossings.size(); ++i) {
    const CrossingSpec& c = spec.crossings[i];
    Json crossing = Copy("Crossings/Crossing", "Crossing" + std::to_string(i + 1),
                         road.spline->GetPointAtDistance(crossingsAt[i]), road.Yaw(crossingsAt[i]));
    crossing["overrides"] = {
        {"Traffic",
         {{"CarSpawnBehaviour",
           {{"_speed", c.carSpeed},
            {"_carCount", c.carCount},
            {"_timeBetweenCars", c.timeBetweenCars},
            {"_timeBetweenCycles", c.timeBetweenCycles},
            {"_initialDelay", c.initialDelay}}}}},
        {"Light", {{"TrafficLightController", {{"_blinkCount", LightBlinksFor(c.carSpeed)}}}}}};
    children.push_back(crossing);
  }

  Vector3 end = RoadPoints(spec).back();
  children.push_back(
      {{"template", SiteTemplate(spec.site)}, {"name", "Site"}, {"transform", {{"position", Vec(Vector3(end.x, 0, end.z) + SiteOffset(spec.site))}}}});

  Json truckOverrides = {{"", {{"SplineFollower", {{"spline", "Road"}}}}},
                         {"Vehicle", {{"VehicleAnimController", {{"_roadSlipAnimFactor", spec.roadSlip}}}}}};
  if (spec.site == EndSite::Houses)
    truckOverrides["Vehicle/Body/CargoBed"] = {{"StackController", {{"_stackObjectType", "Box"}, {"_floorCount", 4}}}};
  if (spec.site == EndSite::Stairs)
    truckOverrides["Vehicle/Body/CargoBed"] = {{"StackController", {{"_stackObjectType", "Box"}}}};
  children.push_back({{"template", "Vehicles/Truck"}, {"name", "Vehicle"}, {"overrides", truckOverrides}});

  children.push_back(
      {{"name", "FollowCam"},
       {"components",
        Json::array({{{"type", "VirtualCamera"},
                      {"fields",
                       {{"priority", 10},
                        {"follow", "Vehicle"},
                        {"lookAt", "Vehicle"},
                        {"followOffset", Json::array({0, 7, -13})},
                        {"lookAtOffset", Json::array({0, 1.5, 0})},
                        {"damping", Json::array({0.25, 0.15})}}}}})}});

  // Plain trees further out, for the look of the land.
  Json scenery = Json::array();
  for (float d = 20; d < length - 10; d += 38) {
    int n = static_cast<int>(scenery.size());
    float side = (n % 2 == 0 ? 1.0f : -1.0f) * (kSceneryClear + 2 + static_cast<float>(n % 3) * 3);
    Vector3 p = road.Beside(d, side) - Vector3(0, 0.2f, 0);
    if (road.GroundGap(p) < kSceneryClear) continue;
    scenery.push_back(Copy("Props/Tree", "Tree" + std::to_string(n + 1), p, static_cast<float>(n * 47 % 360)));
  }
  children.push_back({{"name", "Scenery"}, {"children", scenery}});

  Json doc;
  doc["name"] = "Level_" + spec.name;
  doc["components"] = Json::array(
      {{{"type", "LevelBehaviour"},
        {"fields",
         {{"_vehicleList", Json::array({{{"SplineControl", "Vehicle"}, {"Camera", "FollowCam"}}})},
          {"_activeVehicleIndex", 0},
          {"_skybox", spec.sky}}}}});
  doc["children"] = children;
  const char* siteName = spec.site == EndSite::Bricks ? "the building site" : spec.site == EndSite::Houses ? "the houses" : "the stairs";
  std::ostringstream out;
  out << kLevelGenHeader << "\n// Level " << spec.name << ": " << spec.about << ", " << spec.crossings.size()
      << (spec.crossings.size() == 1 ? " crossing" : " crossings") << " and " << siteName << " at its end.\n"
      << doc.dump(1) << "\n";
  return out.str();
}

// Replaces a file only if its first line equals kLevelGenHeader, so after a change to that text,
// files written earlier are refused. `error` is set only when this returns false.
bool WriteGenerated(const std::string& text, const std::string& path, std::string& error) {
  if (std::filesystem::exists(path)) {
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    if (first != kLevelGenHeader) {
      error = path + " was not written by level-gen; leaving it alone";
      return false;
    }
  }
  std::ofstream out(path, std::ios::trunc);
  out << text;
  // Also catches a path that could not be opened, such as one in a missing folder, since ofstream
  // creates none.
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace varnhold::tools
