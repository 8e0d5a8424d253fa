#pragma once
// Draws a mesh with a material at its object's transform. A lamp or brake light is lit while its
// renderer is enabled; a renderer with no mesh or no material draws nothing.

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
  std::shared_ptr<Material> material;  // shared with every renderer holding the same pointer
};

}  // namespace engine
