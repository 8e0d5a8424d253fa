#include "app/varnhold/demo.h"

#include <cmath>
#include <cstdio>

#include "engine/platform/input.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/spline/road_mesh.h"
#include "engine/ui/event_system.h"
#include "sdk/gm/kel_gm_controller.h"

namespace varnhold {

using namespace engine;

void DemoRoad::Start() {
  if (!_spline) return;
  RoadMeshDef def;
  def.width = _width;
  def.segmentLength = 1.0f;
  def.space = RoadSpace::kWorld;
  RoadMesh road = BuildRoadMesh(*_spline.get(), def);
  auto* renderer = gameObject().GetComponent<MeshRenderer>();
  if (!renderer) renderer = gameObject().AddComponent<MeshRenderer>();
  renderer->mesh = Mesh::FromRoad(road);
  renderer->material = std::make_shared<Material>(_color, "Road");
  // The mesh is in world space: keep this object at the origin so it is drawn where it was built.
  transform().SetParent(nullptr, false);
  transform().SetLocalPosition({});
  transform().SetLocalRotation(Quaternion::identity());
  transform().SetLocalScale(Vector3::one());

  RoadBoxesDef boxes;
  boxes.width = _width;
  std::vector<StaticBox> statics;
  for (const RoadBox& b : BuildRoadBoxes(*_spline.get(), boxes)) statics.push_back({b.center, b.rotation, b.size});
  colliders_ = world().GetService<PhysicsWorld>().AddStaticBoxes(statics);
}

void DemoRoad::OnDestroy() {
  if (colliders_) world().GetService<PhysicsWorld>().RemoveStaticBoxes(colliders_);
}

void DemoDriver::Start() {
  if (_restartButton) restartToken_ = _restartButton->onClick.Add([this] { Restart(); });
  if (_follower) {
    _follower->SetSpeed(_cruiseSpeed * 0.5f);
    endToken_ = _follower->onEndReached.Add([this] {
      ++laps_;
      Restart();
    });
  }
}

void DemoDriver::OnDestroy() {
  if (_restartButton) _restartButton->onClick.Remove(restartToken_);
  if (_follower) _follower->onEndReached.Remove(endToken_);
}

void DemoDriver::Restart() {
  if (!_follower) return;
  _follower->SetRelativePosition(0);
  _follower->SetSpeed(_cruiseSpeed * 0.5f);
  _follower->Play();
}

void DemoDriver::Update() {
  if (!_follower) return;
  if (_autoplay) {
    // Brake for one second out of every four.
    braking_ = std::fmod(world().time().time, 4.0) >= 3.0;
  } else {
    braking_ = world().GetService<EventSystem>().IsPressed(0) || Input::GetKey(KeyCode::Space);
    for (int finger = 1; finger < 11 && !braking_; ++finger) braking_ = world().GetService<EventSystem>().IsPressed(finger);
  }
  float target = braking_ ? _brakeSpeed : _cruiseSpeed;
  float step = _acceleration * (braking_ ? 2.0f : 1.0f) * world().time().deltaTime;
  _follower->SetSpeed(mathf::MoveTowards(_follower->speed(), target, step));
  if (_speedText) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s<b>%d</b> km/h", braking_ ? "<color=#FF5A3C>BRAKE</color>  " : "",
                  static_cast<int>(std::lround(_follower->speed() * 3.6f)));
    _speedText->text = buf;
  }
}

void RegisterDemoComponents(ComponentRegistry& r) {
  KelvoGM::RegisterGmComponents(r);  // the demo scene boots the backend client
  r.Register<DemoRoad>("DemoRoad")
      .Field("_spline", &DemoRoad::_spline)
      .Field("_width", &DemoRoad::_width, 8.0f)
      .Field("_color", &DemoRoad::_color, Color(0.32f, 0.33f, 0.36f, 1.0f));
  r.Register<DemoDriver>("DemoDriver")
      .Field("_follower", &DemoDriver::_follower)
      .Field("_speedText", &DemoDriver::_speedText)
      .Field("_restartButton", &DemoDriver::_restartButton)
      .Field("_cruiseSpeed", &DemoDriver::_cruiseSpeed, 14.0f)
      .Field("_brakeSpeed", &DemoDriver::_brakeSpeed, 4.0f)
      .Field("_acceleration", &DemoDriver::_acceleration, 6.0f)
      .Field("_autoplay", &DemoDriver::_autoplay, false);
}

}  // namespace varnhold
