#pragma once
// Per-world service that picks the live virtual camera and drives the main camera from it.
//
// Each late update (after every component's LateUpdate, so targets have moved) it updates the
// pose of every enabled virtual camera, picks the one with the highest priority (ties: the most
// recently enabled) and copies its pose, and its field of view if it sets one, to the main camera.
// With no live virtual camera, or no main camera, nothing is touched. When the live camera
// changes and a blend time is set, the main camera eases from where it was to the new shot.

#include <cstdint>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/core/math.h"
#include "engine/core/world.h"

namespace engine {

class Camera;
class VirtualCamera;

class CameraBrain : public WorldService {
 public:
  explicit CameraBrain(World& world);
  ~CameraBrain() override;

  // The virtual camera driving the main camera after the latest late update, or nullptr.
  VirtualCamera* liveCamera() const { return live_.get(); }
  // The enabled virtual camera that wins the selection rule right now, or nullptr.
  VirtualCamera* PickLive() const;
  // The main camera (see Camera::main), or nullptr.
  Camera* FindMainCamera() const;

  // Seconds to ease from the previous shot to a new live camera; 0 cuts (the default).
  void SetDefaultBlend(float seconds) { blendSeconds_ = seconds > 0.0f ? seconds : 0.0f; }
  float defaultBlend() const { return blendSeconds_; }
  // True while easing between two shots.
  bool isBlending() const { return blending_; }

  // Raised when the live camera changes: (new live, previous live); either may be nullptr.
  Event<VirtualCamera*, VirtualCamera*> onCameraActivated;

  // Called by the components as they are enabled and disabled. Add returns the enable serial.
  std::uint64_t Add(VirtualCamera* camera);
  void Remove(VirtualCamera* camera);
  void Add(Camera* camera);
  void Remove(Camera* camera);

 private:
  void LateUpdate();

  World& world_;
  std::vector<Handle<VirtualCamera>> virtualCameras_;  // enabled ones
  std::vector<Handle<Camera>> cameras_;                // enabled ones, in enable order
  std::uint64_t nextSerial_ = 0;
  Handle<VirtualCamera> live_;
  float blendSeconds_ = 0.0f;
  bool blending_ = false;
  float blendElapsed_ = 0.0f;
  Vector3 blendFromPosition_;
  Quaternion blendFromRotation_;
  float blendFromFov_ = 0.0f;
};

}  // namespace engine
