/*
 * Turns a spline into a drawn ribbon mesh and a set of static physics boxes. Rebuild makes both
 * and keeps the boxes in boxes_; AddColliders registers those with the physics world and holds the
 * id in colliders_, where 0 means none. Enabling and disabling only change that registration,
 * without building again.
 */
#include "engine/builtin/road.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"

namespace engine {

void Road::Start() { Rebuild(); }

void Road::OnEnable() { AddColliders(); }

void Road::OnDisable() { RemoveColliders(); }

void Road::OnDestroy() { RemoveColliders(); }

void Road::Rebuild() {
  const Spline* path = spline ? spline.get() : GetComponent<Spline>();
  boxes_.clear();
  auto* renderer = GetComponent<MeshRenderer>();
  if (!renderer) {
    renderer = gameObject().AddComponent<MeshRenderer>();
    // The road lies on the ground: its shadow would fall on itself and cost a pass over the map.
    renderer->castShadows = false;
  }
  if (material) renderer->material = material;
  // Cleared before the checks, as boxes_ is, so a failed rebuild leaves no old road drawn.
  renderer->mesh = nullptr;
  if (!path) {
    log::Error("Road '" + gameObject().name() + "': no spline to follow");
    RemoveColliders();
    return;
  }
  // Written as a negation so that NaN is refused too.
  if (!(width > 0.0f)) {
    log::Error("Road '" + gameObject().name() + "': width must be above 0");
    RemoveColliders();
    return;
  }

  RoadMeshDef ribbon;
  ribbon.width = width;
  ribbon.segmentLength = segmentLength;
  ribbon.uvMetresPerRepeat = uvMetresPerRepeat;
  ribbon.space = RoadSpace::kWorld;
  RoadMesh mesh = BuildRoadMesh(*path, ribbon);
  // Drawn at this object's transform: bring the world geometry into its space.
  for (Vector3& p : mesh.positions) p = transform().InverseTransformPoint(p);
  for (Vector3& n : mesh.normals) n = transform().InverseTransformDirection(n);
  if (!mesh.indices.empty()) renderer->mesh = Mesh::FromRoad(mesh);

  if (colliders) {
    RoadBoxesDef def;
    def.width = width;
    def.thickness = thickness;
    // A 100 m path with boxCount 8 gives 12.5 m per box.
    def.segmentLength = boxCount > 0 ? path->length() / static_cast<float>(boxCount) : boxLength;
    def.space = RoadSpace::kWorld;
    if (def.segmentLength > 0.0f) boxes_ = BuildRoadBoxes(*path, def);
  }
  // The old set must go first: AddColliders returns at once while colliders_ is nonzero, and the
  // new boxes would not be registered.
  RemoveColliders();
  if (isActiveAndEnabled()) AddColliders();
}

void Road::AddColliders() {
  if (colliders_ || boxes_.empty()) return;
  std::vector<StaticBox> statics;
  statics.reserve(boxes_.size());
  for (const RoadBox& b : boxes_) statics.push_back({b.center, b.rotation, b.size});
  colliders_ = world().GetService<PhysicsWorld>().AddStaticBoxes(statics);
}

void Road::RemoveColliders() {
  if (!colliders_) return;
  // Without a physics world there is nothing to remove; the id is reset either way, so a repeated
  // call does nothing.
  if (auto* physics = world().FindService<PhysicsWorld>()) physics->RemoveStaticBoxes(colliders_);
  colliders_ = 0;
}

}  // namespace engine
