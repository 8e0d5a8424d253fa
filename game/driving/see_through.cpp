/*
 * Passes the follow camera's ground position from a singleton controller to the scenery, which
 * polls it each frame and swaps its own material. Level events start and stop the tracking; the
 * slow-down sign works independently through its trigger.
 */
#include "game/driving/see_through.h"

#include "engine/camera/virtual_camera.h"
#include "engine/physics/collider.h"
#include "engine/tween/tweens.h"
#include "game/driving/vehicle_anim_controller.h"
#include "game/ui/play_panels.h"

namespace Game::Scripts::Driving {

void TransparencyController::OnEnable() {
  _selectedLink = LevelBehaviour::VehicleSelected().Connect(this, &TransparencyController::OnVehicleSelected);
  _completedLink = LevelBehaviour::Completed().Connect(this, &TransparencyController::OnLevelCompleted);
}

void TransparencyController::OnDisable() {
  // Assigning an empty connection drops the subscription, so a disabled controller hears no level
  // events.
  _selectedLink = {};
  _completedLink = {};
}

void TransparencyController::OnVehicleSelected(const VehicleCamPair& pair) {
  engine::VirtualCamera* cam = pair.Camera.get();
  _targetCam = cam ? &cam->transform() : nullptr;
  _targetCamSet = static_cast<bool>(_targetCam);
  // Samples at once, so scenery updated before this controller in the next frame does not compare
  // against the previous position.
  SetCamPositionVector2();
}

void TransparencyController::OnLevelCompleted(bool isSuccess) {
  (void)isSuccess;
  // Stops the sampling but keeps _camPosition, so later checks use the last place the camera was
  // tracked.
  _targetCamSet = false;
}

void TransparencyController::Update() {
  if (_targetCamSet) SetCamPositionVector2();
}

void TransparencyController::SetCamPositionVector2() {
  if (engine::Transform* t = _targetCam.get()) {
    const engine::Vector3 p = t->position();
    _camPosition = {p.x, p.z};
  }
}

bool TransparencyController::CheckIfShouldBeTransparent(engine::Vector2 pos, float distance) const {
  const float dx = pos.x - _camPosition.x, dy = pos.y - _camPosition.y;
  // Squared lengths avoid a root. With distance 10, an offset of 9.9 gives 98.01 < 100 and passes;
  // exactly 10 fails.
  return dx * dx + dy * dy < distance * distance;
}

void TransparencyBehaviour::Awake() {
  // Read once, so scenery that moves later is still judged by its starting place.
  const engine::Vector3 p = transform().position();
  _position = {p.x, p.z};
  if (!_renderer) _renderer = GetComponent<engine::MeshRenderer>();
  if (!_opaqueMaterial && _renderer) _opaqueMaterial = _renderer->material;
}

void TransparencyBehaviour::Update() {
  if (_isTransparent) return;
  TransparencyController* controller = TransparencyController::Instance();
  if (!controller || !controller->CheckIfShouldBeTransparent(_position, _distance)) return;
  // Set before the material check, so an object without a renderer or a see-through material also
  // stops polling.
  _isTransparent = true;
  engine::MeshRenderer* r = _renderer.get();
  if (!r || !_transparentMaterial) return;
  r->material = _transparentMaterial;
  // The callback runs later, when this component may be gone; the handle then yields null instead
  // of a dangling pointer.
  engine::Handle<TransparencyBehaviour> self(this);
  engine::Tweens(*this).DelayedCall(
      0.5f,
      [self] {
        TransparencyBehaviour* b = self.get();
        if (b && b->_renderer && b->_opaqueMaterial) b->_renderer->material = b->_opaqueMaterial;
      },
      true);
}

void SlowSignBehaviour::OnTriggerEnter(engine::Collider& other) {
  auto* vehicle = other.gameObject().GetComponentInParent<VehicleAnimController>();
  if (!vehicle || vehicle->RolledOver()) return;
  if (UINotification* note = UINotification::Instance()) note->Show("Slow Down!!!");
}

}  // namespace Game::Scripts::Driving
