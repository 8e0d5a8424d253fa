/*
 * Keeps lists of the enabled cameras and, once per late update, turns the winning virtual camera
 * into the main camera's pose and field of view. Components add and remove themselves; the lists
 * hold handles, so entries whose object is gone read as null and are skipped or swept out.
 * LateUpdate works in a fixed order: update poses, pick the winner, start a blend and raise the
 * event if it changed, then write to the output camera.
 */
#include "engine/camera/camera_brain.h"

#include <algorithm>

#include "engine/camera/camera.h"
#include "engine/camera/virtual_camera.h"
#include "engine/core/game_object.h"

namespace engine {

CameraBrain::CameraBrain(World& world) : world_(world) { world_.onLateUpdate.Add(this, &CameraBrain::LateUpdate); }

CameraBrain::~CameraBrain() { world_.onLateUpdate.Remove(this, &CameraBrain::LateUpdate); }

std::uint64_t CameraBrain::Add(VirtualCamera* camera) {
  // Removing first prevents duplicates, and the new serial makes a re-added camera the most
  // recent.
  Remove(camera);
  virtualCameras_.emplace_back(camera);
  return ++nextSerial_;
}

void CameraBrain::Remove(VirtualCamera* camera) {
  // Also drops handles that have gone null, so each add or remove tidies the list.
  std::erase_if(virtualCameras_, [camera](const Handle<VirtualCamera>& h) { return h.get() == camera || !h; });
}

void CameraBrain::Add(Camera* camera) {
  // A re-enabled camera goes to the back, which decides who is found first in FindMainCamera.
  Remove(camera);
  cameras_.emplace_back(camera);
}

void CameraBrain::Remove(Camera* camera) {
  std::erase_if(cameras_, [camera](const Handle<Camera>& h) { return h.get() == camera || !h; });
}

Camera* CameraBrain::FindMainCamera() const {
  for (const Handle<Camera>& h : cameras_) {
    Camera* c = h.get();
    if (c && c->isActiveAndEnabled() && c->gameObject().CompareTag(Camera::kMainCameraTag)) return c;
  }
  return nullptr;
}

VirtualCamera* CameraBrain::PickLive() const {
  VirtualCamera* best = nullptr;
  for (const Handle<VirtualCamera>& h : virtualCameras_) {
    VirtualCamera* v = h.get();
    if (!v || v->destroying() || !v->isActiveAndEnabled()) continue;
    // Serials differ between adds, so equal priorities still give one clear winner whatever the
    // list order.
    if (!best || v->priority() > best->priority() ||
        (v->priority() == best->priority() && v->enableSerial() > best->enableSerial()))
      best = v;
  }
  return best;
}

void CameraBrain::LateUpdate() {
  const float dt = world_.time().deltaTime;
  // Copy: a pose update cannot enable or disable cameras, but stay safe against it anyway.
  std::vector<Handle<VirtualCamera>> cameras = virtualCameras_;
  for (const Handle<VirtualCamera>& h : cameras)
    if (VirtualCamera* v = h.get(); v && v->isActiveAndEnabled()) v->UpdatePose(dt);

  VirtualCamera* previous = live_.get();
  VirtualCamera* next = PickLive();
  Camera* output = FindMainCamera();
  if (next != previous) {
    live_ = Handle<VirtualCamera>(next);
    blending_ = false;
    // A blend needs a shot to come from, so the first live camera cuts in.
    if (next && previous && output && blendSeconds_ > 0.0f) {
      blending_ = true;
      blendElapsed_ = 0.0f;
      // Starts from the output's current pose rather than the previous shot's, so a switch in the
      // middle of a blend carries on without a jump.
      blendFromPosition_ = output->transform().position();
      blendFromRotation_ = output->transform().rotation();
      blendFromFov_ = output->fieldOfView();
    }
    // live_ is already updated here, so a handler that asks liveCamera() gets the new one.
    onCameraActivated.Raise(next, previous);
    next = live_.get();  // a handler may have destroyed or disabled it
  }
  if (!next || !output) return;

  Transform& cam = output->transform();
  const Transform& shot = next->transform();
  float fov = next->fieldOfView() > 0.0f ? next->fieldOfView() : output->fieldOfView();
  if (blending_) {
    // The frame that starts a blend already advances it by dt.
    blendElapsed_ += dt;
    // Frame times like 0.02 s do not add up exactly; a blend of n whole frames ends on the nth.
    if (blendElapsed_ >= blendSeconds_ - 1e-5f) blendElapsed_ = blendSeconds_;
    float t = mathf::SmoothStep(0.0f, 1.0f, blendElapsed_ / blendSeconds_);
    cam.SetPosition(Vector3::Lerp(blendFromPosition_, shot.position(), t));
    cam.SetRotation(Quaternion::Slerp(blendFromRotation_, shot.rotation(), t));
    output->SetFieldOfView(mathf::Lerp(blendFromFov_, fov, t));
    if (blendElapsed_ >= blendSeconds_) blending_ = false;
    return;
  }
  cam.SetPosition(shot.position());
  cam.SetRotation(shot.rotation());
  output->SetFieldOfView(fov);
}

}  // namespace engine
