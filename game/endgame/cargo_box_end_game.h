#pragma once
// The end of a box level: a row of multiplier stations. The vehicle (houses) or its cargo bed
// (stairs) moves from station to station and leaves a fixed share of boxes at each; the more
// boxes are left on board, the more stations it reaches. Reaching the last one ends the level in
// success. The stations are feedback only: nothing is scored from them.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/camera/virtual_camera.h"
#include "engine/content/component_registry.h"
#include "engine/core/component.h"
#include "engine/physics/collider.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/tween/tween.h"
#include "game/driving/stack_controller.h"
#include "game/driving/vehicle_anim_controller.h"

namespace Game::Scripts::EndGame {

enum class CargoBoxEndGameType : std::int32_t { Houses = 0, Stairs = 1 };

// One station (a house, or a step of the stairs).
class EndGameMultiplierBehaviour : public engine::Component {
 public:
  CargoBoxEndGameType _endGameType = CargoBoxEndGameType::Houses;
  engine::Handle<engine::Transform> CenterPos;  // where the vehicle or the bed stops
  engine::Handle<engine::Transform> RightPos, LeftPos;  // where thrown boxes land (houses)
  engine::Handle<engine::Transform> _initialPos, _endPos;
  std::shared_ptr<engine::Material> _material;  // the lit look of a step (stairs)

  static void DeclareFields(engine::TypeBuilder<EndGameMultiplierBehaviour>& t);
};

// Houses: the vehicle drives past the stations and throws boxes right and left, top of the tower
// first; the last station reached takes every box still on board.
class CargoBoxEndGameController : public engine::Component {
 public:
  std::vector<engine::Handle<EndGameMultiplierBehaviour>> _endGameMultiplier;
  engine::Handle<engine::VirtualCamera> _endGameCamera;

  void OnTriggerEnter(engine::Collider& other) override;
  // Unloads `boxCount` boxes (all that are left when `lastMultiplier`) at station `index`.
  void MoveCargoBoxes(int index, int boxCount, bool lastMultiplier);
  // Destroys every collider under this object at once (authoring aid).
  void RemoveColliders();
  // Stations the vehicle set out to reach; -1 before the trigger.
  int ReachedCount() const { return _reached; }

  static void DeclareFields(engine::TypeBuilder<CargoBoxEndGameController>& t);

 private:
  engine::Handle<Driving::VehicleAnimController> _vehicleAnimController;
  engine::Handle<Driving::StackController> _stackController;
  engine::Sequence _multiplierSeq, _deliveryCargoBoxSeq;
  int _reached = -1;
};

// Stairs: the cargo bed hops up the steps, leaving four boxes on each from the bottom of the
// tower up and lighting the step; the last step reached takes every box still on board.
class CargoBoxStairsEndGameController : public engine::Component {
 public:
  std::vector<engine::Handle<EndGameMultiplierBehaviour>> _endGameMultiplier;
  std::vector<engine::Handle<engine::MeshRenderer>> _endGameMultiplierMeshRenderers;
  engine::Handle<engine::VirtualCamera> _endGameCamera;

  void OnTriggerEnter(engine::Collider& other) override;
  // Unloads `boxCount` boxes (all that are left when `lastMultiplier`) onto step `index`.
  void MoveCargoBoxes(int index, int boxCount, bool lastMultiplier);
  // Steps the bed set out to reach; -1 before the trigger.
  int ReachedCount() const { return _reached; }

  static void DeclareFields(engine::TypeBuilder<CargoBoxStairsEndGameController>& t);

 private:
  engine::Handle<Driving::VehicleAnimController> _vehicleAnimController;
  engine::Handle<Driving::StackController> _stackController;
  engine::Sequence _stepSeq;
  int _reached = -1;
};

}  // namespace Game::Scripts::EndGame
