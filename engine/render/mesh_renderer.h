#pragma once
// Draws a mesh with a material at its object's transform. A lamp or brake light is lit while its
// renderer is enabled; a renderer with no mesh or no material draws nothing.
//
// Swapping `material` (see-through scenery, a stairs step that lights up) changes this renderer
// only; changing the material itself changes every renderer that shares it, which is how a
// material loaded from content is meant to be used (ContentService::LoadAsset<Material>).

#include <memory>

#include "engine/core/component.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace engine {

class MeshRenderer : public Component {
 public:
  MeshRenderer() = default;
  MeshRenderer(std::shared_ptr<Mesh> m, std::shared_ptr<Material> mat)
      : mesh(std::move(m)), material(std::move(mat)) {}

  std::shared_ptr<Mesh> mesh;
  // Shared with every renderer holding the same pointer; a new renderer has a white one of its own.
  std::shared_ptr<Material> material = std::make_shared<Material>();
  // Blocks the sun: drawn into the shadow map (opaque materials only), or given a blob shadow.
  bool castShadows = true;
  // A coarser version of `mesh`, drawn instead where the camera is more than `farDistance`
  // metres from `mesh`'s bounds; none: `mesh` at every distance.
  std::shared_ptr<Mesh> farMesh;
  float farDistance = 0.0f;
};

}  // namespace engine
