#pragma once
// The rendering camera: lens, clip planes, background and the mapping between world and screen.
//
// View space looks down +z (left-handed), like the world. Viewport points run from (0, 0) at the
// bottom-left to (1, 1) at the top-right; screen points are the same in pixels. The z of a
// viewport or screen point is the distance in metres in front of the camera (negative: behind).

#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class World;

struct CameraDef {
  float fieldOfView = 60.0f;     // vertical, degrees
  float nearClipPlane = 0.3f;    // metres
  float farClipPlane = 1000.0f;  // metres
  Color backgroundColor = Color{0.19f, 0.30f, 0.47f, 1.0f};
  int pixelWidth = 1080;   // size of the render target in pixels; the platform keeps it current
  int pixelHeight = 1920;
};

class Camera : public Component {
 public:
  // Tag that marks the main camera.
  static constexpr const char* kMainCameraTag = "MainCamera";

  explicit Camera(const CameraDef& def = {});

  // The first enabled camera, in enable order, on an active object tagged kMainCameraTag; or nullptr.
  static Camera* main(World& world);
  // main() of World::Current(); nullptr without a world.
  static Camera* main();

  // Vertical field of view in degrees (clamped to 1..179).
  float fieldOfView() const { return def_.fieldOfView; }
  void SetFieldOfView(float degrees);
  // Near and far clip distances in metres.
  float nearClipPlane() const { return def_.nearClipPlane; }
  float farClipPlane() const { return def_.farClipPlane; }
  // Sets both clip planes (metres); ignored unless 0 < near < far.
  void SetClipPlanes(float nearMetres, float farMetres);
  // Colour the frame is cleared to.
  Color backgroundColor() const { return def_.backgroundColor; }
  void SetBackgroundColor(Color c) { def_.backgroundColor = c; }
  // Render target size in pixels; non-positive sizes are ignored.
  void SetPixelSize(int width, int height);
  int pixelWidth() const { return def_.pixelWidth; }
  int pixelHeight() const { return def_.pixelHeight; }
  // Width over height.
  float aspect() const;

  // Perspective projection onto clip space (z in [-1, 1]).
  Matrix4x4 projectionMatrix() const;
  // World -> camera space (the camera's pose without scale, inverted).
  Matrix4x4 worldToCameraMatrix() const;
  // Camera space -> world.
  Matrix4x4 cameraToWorldMatrix() const;

  // World point -> viewport point (x, y in 0..1 across the view, z metres in front).
  Vector3 WorldToViewportPoint(Vector3 world) const;
  // World point -> screen point (x, y in pixels from the bottom-left, z metres in front).
  Vector3 WorldToScreenPoint(Vector3 world) const;
  // Viewport point (z = metres in front) -> world point.
  Vector3 ViewportToWorldPoint(Vector3 viewport) const;
  // Screen point in pixels (z = metres in front) -> world point.
  Vector3 ScreenToWorldPoint(Vector3 screen) const;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  CameraDef def_;
};

}  // namespace engine
