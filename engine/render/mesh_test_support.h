#pragma once
// Reading a mesh's shape back in tests: where its surface lies under a point.

#include <cmath>
#include <cstddef>
#include <optional>

#include "engine/render/mesh.h"

namespace engine::testing {

// Height (mesh units) of mesh `m` seen from above at (x, z): its highest triangle over that
// point, or nothing when no triangle lies over it.
inline std::optional<float> SurfaceHeight(const Mesh& m, float x, float z) {
  std::optional<float> best;
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    Vector3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
    float det = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
    if (std::fabs(det) < 1e-9f) continue;  // seen edge-on from above
    float l1 = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / det;
    float l2 = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / det;
    float l3 = 1 - l1 - l2;
    if (l1 < -1e-5f || l2 < -1e-5f || l3 < -1e-5f) continue;
    float y = l1 * a.y + l2 * b.y + l3 * c.y;
    if (!best || y > *best) best = y;
  }
  return best;
}

}  // namespace engine::testing
