#pragma once
// Scenery near the road that would hide the truck turns see-through for half a second when the
// follow camera first comes near it on the ground plane; slow-down signs warn the player.

#include <memory>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/core/math.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "game/flow/level_behaviour.h"
#include "sdk/support/utils/singleton_behaviour.h"

namespace Game::Scripts::Driving {

// Follows the active vehicle's camera on the ground plane, from its selection to the level's end.
class TransparencyController : public KelvoUtils::SingletonBehaviour<TransparencyController> {
 public:
  void OnVehicleSelected(const VehicleCamPair& pair);
  void OnLevelCompleted(bool isSuccess);
  // The camera's world (x, z) now.
  void SetCamPositionVector2();
  // True when pos lies nearer than distance to the camera on the ground plane.
  bool CheckIfShouldBeTransparent(engine::Vector2 pos, float distance) const;
  engine::Vector2 camPosition() const { return _camPosition; }

 protected:
  void OnAwake() override {}
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  engine::Vector2 _camPosition{};
  engine::Handle<engine::Transform> _targetCam;
  bool _targetCamSet = false;
  engine::ScopedConnection _selectedLink, _completedLink;
};

// On a scenery object: once per level, see-through for half a second of real time when the
// camera first comes within _distance.
class TransparencyBehaviour : public engine::Component {
 public:
  engine::Handle<engine::MeshRenderer> _renderer;
  std::shared_ptr<engine::Material> _opaqueMaterial;
  std::shared_ptr<engine::Material> _transparentMaterial;
  float _distance = 10.0f;

  bool isTransparent() const { return _isTransparent; }

 protected:
  void Awake() override;
  void Update() override;

 private:
  engine::Vector2 _position{};
  bool _isTransparent = false;
};

// A trigger before a sharp curve: shows "Slow Down!!!" when a vehicle still on its wheels passes.
class SlowSignBehaviour : public engine::Component {
 public:
  void OnTriggerEnter(engine::Collider& other) override;
};

}  // namespace Game::Scripts::Driving
