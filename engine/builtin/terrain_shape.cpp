#include "engine/builtin/terrain_shape.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <limits>
#include <unordered_map>

#include "engine/render/mesh.h"

namespace engine {

namespace {

float Smooth(float e0, float e1, float x) {
  float t = mathf::Clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}

// A repeatable value in [0, 1) for a lattice point.
float Hash2(int x, int z, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^ static_cast<std::uint32_t>(z) * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<float>(h & 0xffffffu) / static_cast<float>(0x1000000);
}

// Smooth value noise in [0, 1].
float Noise2(float x, float z, std::uint32_t seed) {
  float fx = std::floor(x), fz = std::floor(z);
  int ix = static_cast<int>(fx), iz = static_cast<int>(fz);
  float tx = x - fx, tz = z - fz;
  tx = tx * tx * (3 - 2 * tx);
  tz = tz * tz * (3 - 2 * tz);
  float a = Hash2(ix, iz, seed), b = Hash2(ix + 1, iz, seed);
  float c = Hash2(ix, iz + 1, seed), d = Hash2(ix + 1, iz + 1, seed);
  return mathf::Lerp(mathf::Lerp(a, b, tx), mathf::Lerp(c, d, tx), tz);
}

Color Mix(Color a, Color b, float t) { return Color::Lerp(a, b, mathf::Clamp01(t)); }
Color Scale(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

// Smooth normals from the triangles, each triangle turned to face up (all ground and road does).
void FaceUp(Mesh& m) {
  m.normals.assign(m.positions.size(), Vector3::zero());
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    Vector3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
    Vector3 n = Vector3::Cross(b - a, c - a);
    if (n.y < 0) {
      std::swap(m.indices[t + 1], m.indices[t + 2]);
      n = n * -1.0f;
    }
    for (int k = 0; k < 3; ++k) m.normals[m.indices[t + static_cast<std::size_t>(k)]] += n;
  }
  for (Vector3& n : m.normals) n = n.magnitude() > 1e-8f ? n.normalized() : Vector3::up();
  m.MarkChanged();
}

// Adds a strip between two rows of points (same count), with a colour per row.
void Strip(Mesh& m, const std::vector<Vector3>& a, const std::vector<Vector3>& b, Color ca, Color cb) {
  auto base = static_cast<std::uint32_t>(m.positions.size());
  auto n = static_cast<std::uint32_t>(a.size());
  for (const Vector3& p : a) {
    m.positions.push_back(p);
    m.colors.push_back(ca);
  }
  for (const Vector3& p : b) {
    m.positions.push_back(p);
    m.colors.push_back(cb);
  }
  for (std::uint32_t i = 0; i + 1 < n; ++i)
    m.indices.insert(m.indices.end(), {base + i, base + n + i, base + i + 1, base + i + 1, base + n + i, base + n + i + 1});
}

}  // namespace

TerrainShape::TerrainShape(const TerrainDef& def, std::vector<Vector3> road, std::vector<GroundPad> pads)
    : def_(def), pads_(std::move(pads)) {
  // Larger feet first, so a post or a trunk beside a lane or a lot keeps the ground at its own foot.
  std::stable_sort(pads_.begin(), pads_.end(), [](const GroundPad& a, const GroundPad& b) {
    return a.halfSize.x * a.halfSize.y > b.halfSize.x * b.halfSize.y;
  });
  // Straight back from the start, so the road never begins in view of the truck's camera.
  if (road.size() >= 2 && def_.leadIn > 0) {
    Vector3 back = road[0] - road[1];
    back.y = 0;
    if (back.magnitude() > 1e-4f) {
      back = back.normalized();
      std::vector<Vector3> lead;
      for (float s = def_.leadIn; s > 0.5f; s -= 1.0f) lead.push_back(road[0] + back * s);
      road.insert(road.begin(), lead.begin(), lead.end());
    }
  }
  road_ = std::move(road);
  for (std::size_t i = 0; i < road_.size(); i += kCoarseStep) coarse_.push_back(road_[i]);
  if (!road_.empty() && (road_.size() - 1) % kCoarseStep != 0) coarse_.push_back(road_.back());

  float inf = std::numeric_limits<float>::max();
  nearMin_ = {inf, inf};
  nearMax_ = {-inf, -inf};
  auto cover = [&](float x, float z) {
    nearMin_ = {std::min(nearMin_.x, x), std::min(nearMin_.y, z)};
    nearMax_ = {std::max(nearMax_.x, x), std::max(nearMax_.y, z)};
  };
  for (const Vector3& p : road_) cover(p.x, p.z);
  for (const GroundPad& p : pads_) cover(p.center.x, p.center.y);
  if (road_.empty() && pads_.empty()) cover(0, 0);
  nearMin_ = {nearMin_.x - def_.nearMargin, nearMin_.y - def_.nearMargin};
  nearMax_ = {nearMax_.x + def_.nearMargin, nearMax_.y + def_.nearMargin};
  groundMin_ = {nearMin_.x - def_.farMargin, nearMin_.y - def_.farMargin};
  groundMax_ = {nearMax_.x + def_.farMargin, nearMax_.y + def_.farMargin};
}

float TerrainShape::RoadDistance(float x, float z, float* roadHeight) const {
  if (road_.empty()) {
    if (roadHeight) *roadHeight = 0;
    return std::numeric_limits<float>::max();
  }
  // The sparse points first: far from the road they are near enough, and close to it they say
  // which stretches of the fine line can hold the nearest point.
  auto dist2 = [&](const Vector3& p) { return (p.x - x) * (p.x - x) + (p.z - z) * (p.z - z); };
  float coarseBest = std::numeric_limits<float>::max();
  std::size_t coarseAt = 0;
  for (std::size_t k = 0; k < coarse_.size(); ++k)
    if (float d2 = dist2(coarse_[k]); d2 < coarseBest) {
      coarseBest = d2;
      coarseAt = k;
    }
  const float dc = std::sqrt(coarseBest);
  if (dc > kExactReach || road_.size() == 1) {
    if (roadHeight) *roadHeight = coarse_[coarseAt].y;
    return road_.size() == 1 ? std::sqrt(dist2(road_[0])) : dc;
  }
  float best = std::numeric_limits<float>::max(), height = 0;
  const float window = dc + kCoarseStep;
  for (std::size_t k = 0; k < coarse_.size(); ++k) {
    if (std::sqrt(dist2(coarse_[k])) > window) continue;
    std::size_t from = k * kCoarseStep > kCoarseStep ? k * kCoarseStep - kCoarseStep : 0;
    std::size_t to = std::min(road_.size() - 1, k * kCoarseStep + kCoarseStep);
    for (std::size_t i = from; i < to; ++i) {
      Vector3 a = road_[i], b = road_[i + 1];
      float dx = b.x - a.x, dz = b.z - a.z;
      float len2 = dx * dx + dz * dz;
      float t = len2 > 0 ? mathf::Clamp01(((x - a.x) * dx + (z - a.z) * dz) / len2) : 0.0f;
      float px = a.x + dx * t - x, pz = a.z + dz * t - z;
      float d2 = px * px + pz * pz;
      if (d2 < best) {
        best = d2;
        height = a.y + (b.y - a.y) * t;
      }
    }
  }
  if (roadHeight) *roadHeight = height;
  return std::sqrt(best);
}

float TerrainShape::PadDistance(const GroundPad& pad, float x, float z) const {
  Vector2 d{x - pad.center.x, z - pad.center.y};
  Vector2 across{-pad.axis.y, pad.axis.x};
  float u = std::fabs(d.x * pad.axis.x + d.y * pad.axis.y) - pad.halfSize.x;
  float v = std::fabs(d.x * across.x + d.y * across.y) - pad.halfSize.y;
  float ou = std::max(u, 0.0f), ov = std::max(v, 0.0f);
  return std::sqrt(ou * ou + ov * ov);
}

float TerrainShape::Hills(float x, float z) const {
  float n = 0.55f * Noise2(x / 110.0f, z / 110.0f, def_.seed) + 0.3f * Noise2(x / 45.0f, z / 45.0f, def_.seed + 1) +
            0.15f * Noise2(x / 17.0f, z / 17.0f, def_.seed + 2);
  return def_.hillHeight * std::pow(mathf::Clamp01((n - 0.2f) / 0.7f), 1.4f);
}

float TerrainShape::LandHeight(float x, float z, float nearest) const {
  // The land follows the road's heights, weighted by nearness, so it stays smooth between two
  // stretches of road at different heights.
  float sum = 0, weight = 0;
  for (const Vector3& p : coarse_) {
    float d2 = (p.x - x) * (p.x - x) + (p.z - z) * (p.z - z) + 100.0f;
    float w = 1.0f / (d2 * d2);
    sum += p.y * w;
    weight += w;
  }
  float land = weight > 0 ? sum / weight : 0.0f;
  return land + Hills(x, z) * Smooth(def_.hillStart, def_.hillStart + def_.hillReach, nearest);
}

float TerrainShape::Height(float x, float z) const {
  std::vector<float> padDistance;
  return GroundAt(x, z, padDistance, nullptr);
}

float TerrainShape::GroundAt(float x, float z, std::vector<float>& padDistance, float* roadDistance) const {
  float roadY = 0;
  const float d = RoadDistance(x, z, &roadY);
  if (roadDistance) *roadDistance = d;
  // Each foot's distance once: the rules below ask for it four times, over every foot.
  padDistance.resize(pads_.size());
  for (std::size_t i = 0; i < pads_.size(); ++i) padDistance[i] = PadDistance(pads_[i], x, z);
  const float edge = def_.roadWidth * 0.5f + def_.shoulder;
  float nearest = d - edge;
  for (float dp : padDistance) nearest = std::min(nearest, dp);
  float h = LandHeight(x, z, nearest);
  // The road's bed: flat under the asphalt and shoulders, a ditch, then a low bank into the land.
  const float bed = roadY - def_.bedDepth;
  if (d <= edge) {
    h = bed;
  } else if (d < edge + def_.bankWidth) {
    float t = (d - edge) / def_.bankWidth;
    float ditch = 0.12f * std::sin(mathf::Clamp01(t / 0.3f) * kPi);
    float bank = mathf::Lerp(bed, roadY + def_.bankHeight, Smooth(0.2f, 0.65f, t)) - ditch;
    h = mathf::Lerp(bank, h, Smooth(0.6f, 1.0f, t));
  }
  // Every piece stands on the ground: at its foot the ground is at its height, flat for a cell's
  // diagonal around it so that every triangle under the foot has its corners at that height.
  const float flat = std::max(0.25f, def_.cell) * 1.5f;
  for (std::size_t i = 0; i < pads_.size(); ++i) {
    const GroundPad& p = pads_[i];
    float reach = PadReach(p);
    float dp = padDistance[i] - flat;
    if (dp < reach) h = mathf::Lerp(p.height, h, Smooth(0.0f, reach, dp));
  }
  // Nothing rises through the road's surface.
  if (d <= edge) h = std::min(h, bed);
  // Around each foot the ground is at its height. Where feet are near each other the smallest
  // wins (a post beside a lane's slab), and of small ones the nearer (a trunk near a sign's post).
  // Beside the road only a foot below the verge's edge (a trunk or a post in the ditch) keeps the
  // ground at its height.
  auto area = [](const GroundPad& p) { return p.halfSize.x * p.halfSize.y; };
  float smallest = std::numeric_limits<float>::max();
  for (std::size_t i = 0; i < pads_.size(); ++i)
    if (padDistance[i] <= flat) smallest = std::min(smallest, area(pads_[i]));
  const GroundPad* nearestPad = nullptr;
  float nearestDistance = flat;
  for (std::size_t i = 0; i < pads_.size(); ++i)
    if (float dp = padDistance[i]; dp <= nearestDistance && area(pads_[i]) <= 20.0f * smallest + 1e-4f) {
      nearestDistance = dp;
      nearestPad = &pads_[i];
    }
  if (nearestPad && (d > edge || nearestPad->height <= roadY - kVergeDrop)) h = nearestPad->height;
  return h;
}

float TerrainShape::PadReach(const GroundPad& pad) const {
  return std::min(def_.padBlend, 1.0f + 2.0f * std::max(pad.halfSize.x, pad.halfSize.y));
}

float TerrainShape::Clearance(float x0, float z0, float side, bool feetOnly) const {
  // From the square's centre, less its half diagonal. What is shaped finely: the road's bed,
  // ditches and banks, and the ground around each foot; far from the road the sparse points
  // stand up to half their spacing off the line.
  const float cx = x0 + side * 0.5f, cz = z0 + side * 0.5f, reach = side * 0.7072f;
  const float flat = std::max(0.25f, def_.cell) * 1.5f;
  float d = feetOnly ? std::numeric_limits<float>::max()
                     : RoadDistance(cx, cz) - def_.roadWidth * 0.5f - def_.shoulder - def_.bankWidth -
                           static_cast<float>(kCoarseStep) * 0.5f;
  for (const GroundPad& p : pads_) d = std::min(d, PadDistance(p, cx, cz) - flat - PadReach(p));
  return std::max(0.0f, d - reach);
}

std::vector<GroundPiece> TerrainShape::BuildGround() const {
  // A quadtree of square patches of kPatch x kPatch cells over a lattice of `cell` metres: fine
  // along the road and at the feet, coarser with distance from them, so the far ground costs few
  // triangles. Neighbouring patches differ at most twice in cell size, and a finer patch's edge
  // vertices between its coarser neighbour's lie on that neighbour's edge, so no crack opens.
  constexpr int kPatch = 8;
  const float cell = std::max(0.25f, def_.cell);
  const float reach = std::max(cell, def_.fineReach);
  int side = kPatch;  // lattice cells across the root square
  while (static_cast<float>(side) * cell < std::max(groundMax_.x - groundMin_.x, groundMax_.y - groundMin_.y)) side *= 2;
  struct Node {
    int i = 0, j = 0, size = 0;  // lattice corner and side
    int child = -1;              // the first of four, or none
  };
  std::vector<Node> nodes{{0, 0, side, -1}};
  auto x = [&](int i) { return groundMin_.x + static_cast<float>(i) * cell; };
  auto z = [&](int j) { return groundMin_.y + static_cast<float>(j) * cell; };
  auto split = [&](std::size_t n) {
    Node node = nodes[n];
    int h = node.size / 2;
    nodes[n].child = static_cast<int>(nodes.size());
    for (int k = 0; k < 4; ++k) nodes.push_back({node.i + (k & 1) * h, node.j + (k >> 1) * h, h, -1});
  };
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    const Node node = nodes[n];
    if (node.size <= kPatch) continue;
    const float span = static_cast<float>(node.size) * cell;
    if (span / kPatch > cell * (1.0f + Clearance(x(node.i), z(node.j), span) / reach)) split(n);
  }
  // The leaf holding lattice cell (i, j); -1 outside the root.
  auto leafAt = [&](int i, int j) {
    if (i < 0 || j < 0 || i >= side || j >= side) return -1;
    int n = 0;
    while (nodes[static_cast<std::size_t>(n)].child >= 0) {
      const Node& node = nodes[static_cast<std::size_t>(n)];
      int h = node.size / 2;
      n = node.child + (i >= node.i + h ? 1 : 0) + (j >= node.j + h ? 2 : 0);
    }
    return n;
  };
  // The leaves just outside a side (0 west, 1 east, 2 south, 3 north), found at the middle of
  // each quarter of it: with sizes at most twice apart that finds every one.
  auto neighbours = [&](const Node& node, int sideIndex, auto&& visit) {
    for (int q = 0; q < 4; ++q) {
      int along = node.size * (2 * q + 1) / 8;
      int i = sideIndex == 0 ? node.i - 1 : sideIndex == 1 ? node.i + node.size : node.i + along;
      int j = sideIndex == 2 ? node.j - 1 : sideIndex == 3 ? node.j + node.size : node.j + along;
      visit(leafAt(i, j));
    }
  };
  // Split every leaf with a neighbour more than twice finer, until none is left.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      if (nodes[n].child >= 0 || nodes[n].size <= kPatch) continue;
      bool finer = false;
      for (int s = 0; s < 4; ++s)
        neighbours(nodes[n], s, [&](int leaf) {
          finer = finer || (leaf >= 0 && nodes[static_cast<std::size_t>(leaf)].size * 2 < nodes[n].size);
        });
      if (finer) {
        split(n);
        changed = true;
      }
    }
  }

  // Heights on the lattice, each worked out once, with the road's distance there.
  struct Point {
    float height, road;
  };
  std::unordered_map<std::int64_t, Point> lattice;
  std::vector<float> padDistance;
  auto point = [&](int i, int j) {
    auto key = static_cast<std::int64_t>(i) * (side + 3) + j;
    auto [it, fresh] = lattice.try_emplace(key, Point{});
    if (fresh) it->second.height = GroundAt(x(i), z(j), padDistance, &it->second.road);
    return it->second;
  };
  auto height = [&](int i, int j) { return point(i, j).height; };
  const float edge = def_.roadWidth * 0.5f + def_.shoulder;
  // The finest patches in small pieces, so the view picks them closely (they hold most of the
  // triangles); the rest in pieces four times as wide, so the far ground takes few draws.
  const int pieceCells = std::max(kPatch, static_cast<int>(kPieceSize / cell));
  auto pieceOf = [&](const Node& leaf) {
    const int span = leaf.size <= kPatch ? pieceCells : pieceCells * 4;
    return std::tuple{span, (leaf.i + leaf.size / 2) / span, (leaf.j + leaf.size / 2) / span};
  };
  // Lattice cells across a patch cell, near and far. Far, at least kFarCells, but a patch that
  // holds a foot keeps its own, so nothing stands above or in the ground seen from afar either;
  // around those the others come down until no two neighbours are more than twice apart.
  std::vector<int> farStep(nodes.size(), 0);
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    const Node& leaf = nodes[n];
    if (leaf.child >= 0) continue;
    const float span = static_cast<float>(leaf.size) * cell;
    const bool foot = leaf.size <= kPatch && Clearance(x(leaf.i), z(leaf.j), span, true) <= 0.0f;
    farStep[n] = foot ? leaf.size / kPatch : std::max(leaf.size / kPatch, kFarCells);
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      if (nodes[n].child >= 0) continue;
      for (int s = 0; s < 4; ++s)
        neighbours(nodes[n], s, [&](int other) {
          if (other >= 0 && farStep[n] > 2 * farStep[static_cast<std::size_t>(other)]) {
            farStep[n] /= 2;
            changed = true;
          }
        });
    }
  }
  // Seen from afar the ground lies no higher than the road's bed out to where its coarse cells
  // could carry a bank over the shoulders, but where a foot holds it.
  const float bedReach = edge + 1.5f * static_cast<float>(kFarCells) * cell;
  std::unordered_map<std::int64_t, float> farHeights;
  auto farHeight = [&](int i, int j) {
    auto key = static_cast<std::int64_t>(i) * (side + 3) + j;
    auto [it, fresh] = farHeights.try_emplace(key, 0.0f);
    if (fresh) {
      const Point here = point(i, j);
      it->second = here.height;
      const float px = x(i), pz = z(j);
      bool foot = false;
      for (const GroundPad& p : pads_) foot = foot || PadDistance(p, px, pz) < 1.5f * cell + PadReach(p) + cell;
      float roadY = 0;
      if (here.road < bedReach && !foot) {
        RoadDistance(px, pz, &roadY);
        it->second = std::min(here.height, roadY - def_.bedDepth);
      }
    }
    return it->second;
  };
  auto step = [&](const Node& leaf, bool far) {
    return far ? farStep[static_cast<std::size_t>(&leaf - nodes.data())] : leaf.size / kPatch;
  };
  auto emit = [&](Mesh& m, const Node& leaf, bool far) {
    const int st = step(leaf, far), cells = leaf.size / st;
    bool coarser[4] = {}, border[4] = {};
    for (int s = 0; s < 4; ++s)
      neighbours(leaf, s, [&](int n) {
        if (n < 0) return;
        const Node& other = nodes[static_cast<std::size_t>(n)];
        coarser[s] = coarser[s] || step(other, far) > st;
        border[s] = border[s] || pieceOf(other) != pieceOf(leaf);
      });
    const auto base = static_cast<std::uint32_t>(m.positions.size());
    const auto row = static_cast<std::uint32_t>(cells + 1);
    // The vertex each one's triangles use: on a side whose neighbour is coarser, every other
    // vertex (counted over the whole lattice, as the neighbour's are) lies halfway between two of
    // its, and its triangles take the one before it instead, so that side's edges are the
    // neighbour's own and not even a pixel shows through between them.
    std::vector<std::uint32_t> use(static_cast<std::size_t>(row) * row);
    for (std::uint32_t k = 0; k < use.size(); ++k) use[k] = base + k;
    for (int b = 0; b <= cells; ++b)
      for (int a = 0; a <= cells; ++a) {
        const int i = leaf.i + a * st, j = leaf.j + b * st;
        const std::uint32_t at = static_cast<std::uint32_t>(b) * row + static_cast<std::uint32_t>(a);
        auto h = [&](int hi, int hj) { return far ? farHeight(hi, hj) : height(hi, hj); };
        float y = h(i, j);
        if (((a == 0 && coarser[0]) || (a == cells && coarser[1])) && (j / st) % 2 == 1) {
          y = 0.5f * (h(i, j - st) + h(i, j + st));
          use[at] = base + at - row;
        }
        if (((b == 0 && coarser[2]) || (b == cells && coarser[3])) && (i / st) % 2 == 1) {
          y = 0.5f * (h(i - st, j) + h(i + st, j));
          use[at] = base + at - 1;
        }
        const float px = x(i), pz = z(j);
        m.positions.push_back({px, y, pz});
        // The slope over the finest cells around it, the same wherever the vertex is shared.
        Vector3 n{height(i - 1, j) - height(i + 1, j), 2.0f * cell, height(i, j - 1) - height(i, j + 1)};
        m.normals.push_back(n.normalized());
        // Grass in broad patches of tone, the ditches and verges bare, steep ground showing its earth.
        float tone = 0.88f + 0.24f * Noise2(px / 23.0f, pz / 23.0f, def_.seed + 7);
        Color c = Mix(Scale(def_.grass, tone), def_.dirt, 0.75f * (1.0f - Smooth(0.3f, 2.2f, point(i, j).road - edge)));
        float steep = 1.0f - Smooth(0.72f, 0.9f, m.normals.back().y);
        m.colors.push_back(Mix(c, Scale(def_.dirt, 0.95f), steep * 0.8f));
      }
    // Facing up, as FaceUp would turn them; those that lost a corner so are left out.
    auto triangle = [&](std::uint32_t p, std::uint32_t q, std::uint32_t r) {
      p = use[p - base], q = use[q - base], r = use[r - base];
      if (p != q && q != r && r != p) m.indices.insert(m.indices.end(), {p, q, r});
    };
    for (std::uint32_t b = 0; b + 1 < row; ++b)
      for (std::uint32_t a = 0; a + 1 < row; ++a) {
        std::uint32_t v = base + b * row + a, e = v + 1, n = v + row, ne = n + 1;
        triangle(v, n, e);
        triangle(e, n, ne);
      }
    if (!far) return;
    // The far version meets a nearer piece drawn finely beside it: a skirt down from its sides
    // there fills what the two edges leave open between them.
    for (int s = 0; s < 4; ++s) {
      if (!border[s]) continue;
      const Vector3 out = s == 0 ? Vector3{-1, 0, 0} : s == 1 ? Vector3{1, 0, 0} : s == 2 ? Vector3{0, 0, -1} : Vector3{0, 0, 1};
      for (std::uint32_t k = 0; k + 1 < row; ++k) {
        auto at = [&](std::uint32_t t) {
          return base + (s < 2 ? t * row + (s == 0 ? 0 : row - 1) : (s == 2 ? 0 : row - 1) * row + t);
        };
        const std::uint32_t top[2] = {at(k), at(k + 1)};
        const auto first = static_cast<std::uint32_t>(m.positions.size());
        for (std::uint32_t t : top)
          for (float drop : {0.0f, kSkirtDepth}) {
            m.positions.push_back(m.positions[t] - Vector3{0, drop, 0});
            m.normals.push_back(m.normals[t]);
            m.colors.push_back(m.colors[t]);
          }
        // Corners: 0 top, 1 bottom at the first; 2 top, 3 bottom at the second; facing out.
        std::uint32_t q[6] = {first, first + 1, first + 2, first + 2, first + 1, first + 3};
        const Vector3 along = m.positions[first + 2] - m.positions[first];
        if (Vector3::Dot(Vector3::Cross(Vector3{0, -1, 0}, along), out) < 0) {
          std::swap(q[1], q[2]);
          std::swap(q[4], q[5]);
        }
        m.indices.insert(m.indices.end(), std::begin(q), std::end(q));
      }
    }
  };
  std::map<std::tuple<int, int, int>, GroundPiece> pieces;
  for (const Node& leaf : nodes) {
    if (leaf.child >= 0) continue;
    if (x(leaf.i) >= groundMax_.x || z(leaf.j) >= groundMax_.y || x(leaf.i + leaf.size) <= groundMin_.x ||
        z(leaf.j + leaf.size) <= groundMin_.y)
      continue;
    GroundPiece& piece = pieces[pieceOf(leaf)];
    if (!piece.near) {
      piece.near = std::make_shared<Mesh>();
      piece.far = std::make_shared<Mesh>();
    }
    emit(*piece.near, leaf, false);
    emit(*piece.far, leaf, true);
  }
  std::vector<GroundPiece> out;
  for (auto& [at, piece] : pieces) {
    piece.near->MarkChanged();
    piece.far->MarkChanged();
    out.push_back(std::move(piece));
  }
  return out;
}

std::shared_ptr<Mesh> TerrainShape::BuildRoad() const {
  auto mesh = std::make_shared<Mesh>();
  if (road_.size() < 2) return mesh;
  const float half = def_.roadWidth * 0.5f, edge = half + def_.shoulder;
  const Color gravel = Mix(def_.dirt, def_.asphalt, 0.45f);
  const Color skirt = Mix(def_.dirt, def_.grass, 0.3f);
  // Right of each row, across the road, level with the ground.
  std::vector<Vector3> right(road_.size());
  for (std::size_t i = 0; i < road_.size(); ++i) {
    Vector3 f = road_[std::min(i + 1, road_.size() - 1)] - road_[i == 0 ? 0 : i - 1];
    f.y = 0;
    right[i] = f.magnitude() > 1e-5f ? Vector3::Cross(Vector3::up(), f.normalized()) : Vector3::right();
  }
  auto row = [&](float offset, float drop) {
    std::vector<Vector3> r(road_.size());
    for (std::size_t i = 0; i < road_.size(); ++i) r[i] = road_[i] + right[i] * offset + Vector3{0, -drop, 0};
    return r;
  };
  const float skirtDepth = def_.bedDepth + 0.35f;
  for (float side : {-1.0f, 1.0f}) {
    Strip(*mesh, row(side * (edge + 0.3f), skirtDepth), row(side * edge, kVergeDrop), skirt, gravel);
    Strip(*mesh, row(side * edge, kVergeDrop), row(side * half, 0.0f), gravel, Scale(gravel, 1.1f));
  }
  Strip(*mesh, row(-half, 0.0f), row(half, 0.0f), def_.asphalt, def_.asphalt);
  // Each end slopes down into the ground ahead of it, as the skirts do at the sides, instead of
  // ending in a cut above the road's bed (where the road meets an end site, or begins).
  const float offsets[] = {-(edge + 0.3f), -edge, -half, half, edge, edge + 0.3f};
  const float drops[] = {skirtDepth, kVergeDrop, 0.0f, 0.0f, kVergeDrop, skirtDepth};
  for (std::size_t at : {std::size_t{0}, road_.size() - 1}) {
    const std::size_t inner = at == 0 ? 1 : road_.size() - 2;
    Vector3 ahead = road_[at] - road_[inner];
    ahead.y = 0;
    ahead = ahead.magnitude() > 1e-5f ? ahead.normalized() : Vector3::forward();
    std::vector<Vector3> edgeRow, apronRow;
    for (std::size_t k = 0; k < std::size(offsets); ++k) {
      Vector3 p = road_[at] + right[at] * offsets[k];
      edgeRow.push_back(p + Vector3{0, -drops[k], 0});
      apronRow.push_back(p + ahead * kEndApron + Vector3{0, -skirtDepth, 0});
    }
    Strip(*mesh, edgeRow, apronRow, gravel, skirt);
  }
  // Lane marks: an edge line each side and a dashed centre line, a little above the asphalt.
  const float lift = 0.015f, w = def_.markWidth * 0.5f;
  for (float at : {-half + 0.35f, half - 0.35f})
    Strip(*mesh, row(at - w, -lift), row(at + w, -lift), def_.mark, def_.mark);
  float s = 0;
  std::vector<Vector3> a, b;
  auto flush = [&] {
    if (a.size() >= 2) Strip(*mesh, a, b, Mix(def_.mark, {0.96f, 0.82f, 0.3f, 1}, 0.8f), Mix(def_.mark, {0.96f, 0.82f, 0.3f, 1}, 0.8f));
    a.clear();
    b.clear();
  };
  for (std::size_t i = 0; i < road_.size(); ++i) {
    if (i > 0) s += Vector3::Distance(road_[i], road_[i - 1]);
    bool dash = std::fmod(s, 2.0f * def_.dashLength) < def_.dashLength;
    if (dash) {
      a.push_back(road_[i] - right[i] * w + Vector3{0, lift, 0});
      b.push_back(road_[i] + right[i] * w + Vector3{0, lift, 0});
    } else {
      flush();
    }
  }
  flush();
  FaceUp(*mesh);
  return mesh;
}

}  // namespace engine
