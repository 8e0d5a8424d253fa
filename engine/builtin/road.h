#pragma once
// A road along a spline, as level templates lay it out: the ribbon drawn by the MeshRenderer on
// this object and a chain of static boxes the vehicles drive on.
//
// It is built at its start, before the first physics step that could need it (so code that adds
// one can set its fields first), and again on Rebuild. The boxes are world geometry: they take
// part in the simulation while the road is enabled and active, and stay where they were built if
// the road moves afterwards.

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/physics/physics_world.h"
#include "engine/render/material.h"
#include "engine/spline/road_mesh.h"
#include "engine/spline/spline.h"

namespace engine {

class Road : public Component {
 public:
  Handle<Spline> spline;            // the path; none: the Spline on this object
  float width = 8.0f;               // metres across, for the ribbon and the boxes
  float thickness = 0.5f;           // metres of box below the surface
  float segmentLength = 1.0f;       // metres of arc between two rows of the ribbon (> 0)
  float uvMetresPerRepeat = 8.0f;   // metres of road per texture repeat along it (> 0)
  float boxLength = 2.0f;           // metres of arc per box (> 0), unless boxCount is set
  int boxCount = 0;                 // > 0: this many boxes of equal length over the whole road
  bool colliders = true;            // false: drawn only
  std::shared_ptr<Material> material;  // none: the renderer keeps the material it has

  // Builds the ribbon and the boxes again from the spline as it is now.
  void Rebuild();
  // The boxes of the latest build, in world space.
  const std::vector<RoadBox>& boxes() const { return boxes_; }

 protected:
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void AddColliders();
  void RemoveColliders();

  std::vector<RoadBox> boxes_;
  StaticGeometryId colliders_ = 0;
};

}  // namespace engine
