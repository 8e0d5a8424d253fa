#include "app/varnhold/fairness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/varnhold/pilot.h"
#include "engine/camera/camera.h"
#include "engine/spline/spline_follower.h"
#include "engine/ui/event_system.h"
#include "engine/ui/screen.h"
#include "game/traffic/car_spawn_behaviour.h"
#include "game/traffic/traffic_light_controller.h"
#include "game/ui/play_panels.h"

namespace varnhold {

namespace {

// A slide of this much toward a side (local units) is one the player sees begin.
constexpr float kSlideBegins = 0.5f;
// The truck's centre to its nose plus half a car's width: where the nose meets a lane, metres.
constexpr float kNoseToLane = 3.1f + 1.05f;
// Metres of straight road before the end site, where the level no longer steers the truck.
constexpr float kArrival = 25;

std::string Figure(const char* format, float a, float b = 0, float c = 0) {
  char line[200];
  std::snprintf(line, sizeof line, format, a, b, c);
  return line;
}

bool InView(const engine::Camera& camera, engine::Vector3 p) {
  engine::Vector3 v = camera.WorldToViewportPoint(p);
  return v.z > camera.nearClipPlane() && v.z < camera.farClipPlane() && v.x >= 0 && v.x <= 1 && v.y >= 0 && v.y <= 1;
}

}  // namespace

std::vector<SlideStart> SlideStarts(const std::vector<SlideSample>& run, float rollsAt) {
  std::vector<SlideStart> starts;
  float calm[2] = {0, 0};  // left, right
  bool rolling = false;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const SlideSample& s = run[i];
    if (-s.slide < kSlideBegins) calm[0] = s.seconds;
    if (s.slide < kSlideBegins) calm[1] = s.seconds;
    bool over = std::fabs(s.slide) >= rollsAt;
    float begins = calm[s.slide < 0 ? 0 : 1];
    if (over && !rolling && (starts.empty() || starts.back().beginsAt != begins)) starts.push_back({i, begins});
    rolling = over;
  }
  return starts;
}

FairnessFigures MeasureFairness(LevelTrial& trial) {
  FairnessFigures f;
  Game::Scripts::Driving::VehicleAnimController* vehicle = trial.vehicle;
  engine::SplineFollower* follower = vehicle ? vehicle->SplineController() : nullptr;
  engine::Spline* road = follower ? follower->spline() : nullptr;
  if (!road) return f;

  // The crossings as the pilot finds them, then the lanes emptied: the run measures the road.
  Pilot surveyor;
  std::vector<CrossingView> views = surveyor.Crossings(trial.world, *road);
  std::vector<engine::Vector3> marks;  // what the player looks for: the light, else the lane's middle
  for (const CrossingView& view : views) {
    CrossingSight sight;
    sight.roadMetre = view.roadDistance;
    sight.reachedAt = -1;
    Game::Scripts::Traffic::CarSpawnBehaviour* traffic = view.traffic.get();
    auto* light = traffic->_trafficLightController.get();
    sight.lit = light != nullptr;
    marks.push_back(light ? light->transform().position() : road->GetPointAtDistance(view.roadDistance));
    f.crossings.push_back(sight);
  }
  for (const CrossingView& view : views)
    if (auto* traffic = view.traffic.get()) traffic->gameObject().SetActive(false);
  vehicle->SetInEndSequence(true);  // slides as far as its range lets it, never rolls

  const engine::Screen& screen = trial.world.GetService<engine::Screen>();
  engine::Vector2 centre(static_cast<float>(screen.width()) * 0.5f, static_cast<float>(screen.height()) * 0.5f);
  auto& events = trial.world.GetService<engine::EventSystem>();
  float limit = vehicle->_xMoveRange - 0.2f;  // where the truck rolls over
  int frame = 0;
  double startedAt = -1;
  bool captionWas = false;
  std::vector<float> captions;  // seconds at which the caption appeared
  std::vector<SlideSample> slides;
  std::vector<float> metres;
  auto caption = [] {
    auto* note = Game::Scripts::UINotification::Instance();
    return note && !note->canAnimate();
  };
  trial.Play(0, [&](engine::World& world) {
    if (frame == 0) events.PointerDown(0, centre, true);  // the tap that starts the truck
    if (frame == 1) events.PointerUp(0, centre, true);
    ++frame;
    if (!vehicle->IsStarted()) return;
    if (startedAt < 0) startedAt = world.time().time;
    float t = static_cast<float>(world.time().time - startedAt);
    float d = follower->distance(), x = vehicle->transform().localPosition().x;
    f.topSpeed = std::max(f.topSpeed, follower->speed());
    bool shows = caption();
    if (shows && !captionWas) captions.push_back(t);
    captionWas = shows;
    // The last straight belongs to the end site, which takes the truck over where it begins.
    if (d < road->length() - kArrival) {
      slides.push_back({t, x});
      metres.push_back(d);
    }
    for (std::size_t i = 0; i < f.crossings.size(); ++i) {
      CrossingSight& s = f.crossings[i];
      if (s.seenAt < 0 && trial.camera && InView(*trial.camera, marks[i])) s.seenAt = t;
      if (s.reachedAt < 0 && d >= s.roadMetre - kNoseToLane) s.reachedAt = t;
    }
    f.seconds = t;
    if (d >= road->length() - 0.5f) trial.finished = true;
  }, 60);

  for (const SlideStart& start : SlideStarts(slides, limit)) {
    CurveWarning curve;
    curve.roadMetre = metres[start.rollSample];
    curve.slidesAt = start.beginsAt;
    // The earliest caption that can still be this slide's warning, else the last one before it.
    for (float at : captions)
      if (at <= start.beginsAt) curve.warnedAt = at;
    for (auto at = captions.rbegin(); at != captions.rend(); ++at)
      if (*at <= start.beginsAt && *at >= start.beginsAt - kWarningKeepsSeconds) curve.warnedAt = *at;
    f.curves.push_back(curve);
  }
  std::vector<float> dangers;
  for (const CurveWarning& c : f.curves) dangers.push_back(c.slidesAt);
  for (const CrossingSight& s : f.crossings)
    if (s.reachedAt >= 0) dangers.push_back(s.reachedAt);
  if (!dangers.empty()) f.firstDangerAt = *std::min_element(dangers.begin(), dangers.end());
  return f;
}

std::vector<std::string> Shortfalls(const FairnessFigures& f) {
  std::vector<std::string> out;
  for (const CurveWarning& c : f.curves)
    if (c.Lead() < kCurveWarningSeconds)
      out.push_back(c.warnedAt < 0 ? Figure("curve at road metre %.0f slides at %.2f s with no warning before", c.roadMetre,
                                            c.slidesAt)
                                   : Figure("curve at road metre %.0f slides %.2f s after its warning (at %.2f s)",
                                            c.roadMetre, c.Lead(), c.slidesAt));
  for (const CurveWarning& c : f.curves)
    if (c.Lead() > kWarningKeepsSeconds)
      out.push_back(Figure("curve at road metre %.0f slides %.2f s after the last caption, too long to be its warning",
                           c.roadMetre, c.Lead()));
  for (const CrossingSight& s : f.crossings)
    if (!s.lit && s.Lead() < kCrossingSightSeconds)
      out.push_back(Figure("crossing at road metre %.0f has no light and shows %.2f s before the truck reaches it",
                           s.roadMetre, s.Lead()));
  if (f.firstDangerAt >= 0 && f.firstDangerAt < kCalmStartSeconds)
    out.push_back(Figure("the first danger comes %.2f s after the start", f.firstDangerAt));
  return out;
}

}  // namespace varnhold
