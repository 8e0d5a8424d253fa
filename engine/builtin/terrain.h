#pragma once
// The ground of a level, shaped along its road when the level starts: the road's asphalt and
// shoulders lying in the ground, banks and hills around them, and every piece beside the road
// (the other children of this object's parent: trees, signs, crossings, the end site) standing
// on the ground at its foot. It sits on the road's object, next to the road's Spline.
//
// Two child objects draw it: "Ground", whose children are the ground's pieces (hidden while
// RenderSettings::terrain is off), and "Asphalt". Pieces that move by themselves (with a
// SplineFollower or a Rigidbody) are left out.

#include <memory>
#include <vector>

#include "engine/builtin/terrain_shape.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/render/material.h"
#include "engine/spline/spline.h"

namespace engine {

class MeshRenderer;

class Terrain : public Component {
 public:
  Handle<Spline> spline;  // the road's path; none: the Spline on this object
  TerrainDef def;

  // Builds the ground and the road again from the spline and the pieces as they are now.
  void Rebuild();
  // The shape of the latest build; null before the first.
  const TerrainShape* shape() const { return shape_.get(); }
  // Shows or hides the ground as RenderSettings::terrain now says (done every frame, late).
  void FollowRenderSettings();

 protected:
  void Awake() override;
  void LateUpdate() override;

 private:
  std::unique_ptr<TerrainShape> shape_;
  Handle<Transform> groundHolder_;
  std::vector<Handle<MeshRenderer>> ground_;
  Handle<MeshRenderer> asphalt_;
};

// Where the pieces under `root` (leaving out `skip`'s subtree) meet the ground.
std::vector<GroundPad> FindGroundPads(const GameObject& root, const GameObject* skip);

}  // namespace engine
