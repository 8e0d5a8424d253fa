#pragma once
// The root component of every level template: applies the level's render settings, switches on
// the vehicle and camera that the level plays, and raises Completed when the Part of the game
// that ends the level (roll-over, an end sequence) calls Complete.

#include <functional>
#include <memory>
#include <vector>

#include "engine/camera/virtual_camera.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/render/material.h"
#include "engine/spline/spline_follower.h"

namespace Game::Scripts {

// One vehicle of a level: the spline follower that carries it (its object is the vehicle's
// carrier, so deactivating it hides the whole vehicle) and the virtual camera that follows it.
struct VehicleCamPair {
  engine::Handle<engine::SplineFollower> SplineControl;
  engine::Handle<engine::VirtualCamera> Camera;
  bool operator==(const VehicleCamPair&) const = default;
};

class LevelBehaviour : public engine::Component {
 public:
  // Frame pacing while a level runs: every second refresh, at most 50 frames a second.
  static constexpr int LevelVSyncCount = 2;
  static constexpr int LevelTargetFrameRate = 50;

  // Raised when a level starts; when it ends (argument: isSuccess); when its vehicle is chosen.
  static engine::EventSink<> Started();
  static engine::EventSink<bool> Completed();
  static engine::EventSink<const VehicleCamPair&> VehicleSelected();

  // Applies the level settings, runs onInitialized (may be empty), then switches the vehicle on.
  void Initialize(std::function<void()> onInitialized);
  // Leaves only the pair at _activeVehicleIndex active, then raises VehicleSelected.
  void SwitchVehicle();
  // True when _activeVehicleIndex names a pair of _vehicleList: without one there is nothing to
  // drive and the level could never end.
  bool HasVehicleToPlay() const {
    return _activeVehicleIndex >= 0 && static_cast<std::size_t>(_activeVehicleIndex) < _vehicleList.size();
  }
  // Ends the level: confetti at once on success, Completed after delayTime real seconds.
  void Complete(bool isSuccess, float delayTime);
  void OnLevelComplete(bool isSuccess, float delayTime) { Complete(isSuccess, delayTime); }
  void OnLevelComplete(bool isSuccess) { Complete(isSuccess, 0); }
  // Called before the level object is destroyed; nothing to release yet.
  void Dispose() {}

  // Designer fields.
  std::vector<VehicleCamPair> _vehicleList;
  int _activeVehicleIndex = 0;
  std::shared_ptr<engine::Material> _skybox;
};

}  // namespace Game::Scripts
