#include "engine/builtin/terrain.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_settings.h"
#include "engine/spline/spline_follower.h"

namespace engine {

namespace {

// Parts of a piece whose foot is this close above its lowest point stand on the ground.
constexpr float kFootReach = 0.5f;
// A part no taller than this is a slab the ground runs up to the top of (a lot, a lane).
constexpr float kSlab = 0.6f;
// A slab thinner than this is paint on another slab.
constexpr float kPaint = 0.1f;
// Metres the ground stays under a slab's top, so the slab's own top is what shows.
constexpr float kUnderSlab = 0.03f;

struct Part {
  float bottom = 0, top = 0;
  GroundPad pad;
};

bool Moves(const GameObject& o) {
  return !o.GetComponentsInChildren<SplineFollower>(true).empty() || !o.GetComponentsInChildren<Rigidbody>(true).empty();
}

bool HasRenderer(const GameObject& o) {
  if (o.GetComponent<MeshRenderer>()) return true;
  for (const GameObject* c : o.transform().children())
    if (c->GetComponent<MeshRenderer>()) return true;
  return false;
}

// The world box of a renderer's mesh as seen from above, with its lowest and highest point.
bool Measure(const MeshRenderer& r, Part& part) {
  if (!r.mesh || r.mesh->positions.empty()) return false;
  Vector3 lo = r.mesh->positions[0], hi = lo;
  for (const Vector3& p : r.mesh->positions) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  const Matrix4x4 m = r.transform().localToWorldMatrix();
  Vector3 right = r.transform().right();
  Vector2 axis{right.x, right.z};
  const float len = axis.magnitude();
  axis = len > 1e-3f ? Vector2{axis.x / len, axis.y / len} : Vector2{1, 0};
  const Vector2 across{-axis.y, axis.x};
  float inf = std::numeric_limits<float>::max();
  float u0 = inf, u1 = -inf, v0 = inf, v1 = -inf;
  part.bottom = inf;
  part.top = -inf;
  for (int k = 0; k < 8; ++k) {
    Vector3 c = m.MultiplyPoint({(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z});
    float u = c.x * axis.x + c.z * axis.y, v = c.x * across.x + c.z * across.y;
    u0 = std::min(u0, u);
    u1 = std::max(u1, u);
    v0 = std::min(v0, v);
    v1 = std::max(v1, v);
    part.bottom = std::min(part.bottom, c.y);
    part.top = std::max(part.top, c.y);
  }
  float u = (u0 + u1) * 0.5f, v = (v0 + v1) * 0.5f;
  part.pad.axis = axis;
  part.pad.center = {axis.x * u + across.x * v, axis.y * u + across.y * v};
  part.pad.halfSize = {(u1 - u0) * 0.5f, (v1 - v0) * 0.5f};
  return true;
}

void AddPiece(const GameObject& piece, std::vector<GroundPad>& pads) {
  std::vector<Part> parts;
  for (const MeshRenderer* r : piece.GetComponentsInChildren<MeshRenderer>(true)) {
    Part p;
    if (Measure(*r, p)) parts.push_back(p);
  }
  if (parts.empty()) return;
  float lowest = std::numeric_limits<float>::max();
  for (const Part& p : parts) lowest = std::min(lowest, p.bottom);
  bool slab = false;
  float slabTop = 0;
  for (const Part& p : parts)
    if (p.bottom <= lowest + kFootReach && p.top - p.bottom <= kSlab && p.top - p.bottom >= kPaint) {
      slabTop = slab ? std::min(slabTop, p.top) : p.top;  // the base slab, under any others
      slab = true;
    }
  // Each part that reaches down to the piece's lowest point is a foot: a slab's top (the ground
  // just under it), a post's bottom. Paint on a slab (a stop line) and what stands on it (a house
  // on its lot) rest on the slab: there the ground is the slab's.
  for (Part& p : parts) {
    if (p.bottom > lowest + kFootReach) continue;
    const float height = p.top - p.bottom;
    const bool onSlab = slab && p.bottom >= slabTop - 0.05f;
    if (onSlab && height < kPaint) continue;
    p.pad.height = onSlab ? slabTop - kUnderSlab : height <= kSlab ? p.top - kUnderSlab : p.bottom;
    p.pad.depth = std::max(0.0f, p.pad.height - p.bottom);
    pads.push_back(p.pad);
  }
}

void Collect(const GameObject& o, const GameObject* skip, std::vector<GroundPad>& pads) {
  for (const GameObject* child : o.transform().children()) {
    if (child == skip || Moves(*child)) continue;
    if (HasRenderer(*child))
      AddPiece(*child, pads);
    else
      Collect(*child, skip, pads);
  }
}

}  // namespace

std::vector<GroundPad> FindGroundPads(const GameObject& root, const GameObject* skip) {
  std::vector<GroundPad> pads;
  Collect(root, skip, pads);
  return pads;
}

void Terrain::Awake() { Rebuild(); }

void Terrain::Rebuild() {
  const Spline* path = spline ? spline.get() : GetComponent<Spline>();
  if (!path || path->length() <= 0.0f) {
    log::Error("Terrain '" + gameObject().name() + "': no road spline to shape the ground along");
    return;
  }
  std::vector<Vector3> road;
  const float length = path->length();
  const auto rows = static_cast<int>(std::ceil(length));
  for (int i = 0; i <= rows; ++i) road.push_back(path->GetPointAtDistance(length * static_cast<float>(i) / static_cast<float>(rows)));
  std::vector<GroundPad> pads;
  if (Transform* parent = transform().parent()) pads = FindGroundPads(parent->gameObject(), &gameObject());
  shape_ = std::make_unique<TerrainShape>(def, std::move(road), std::move(pads));

  // Drawn in world space: the children sit at the origin whatever this object's transform.
  auto place = [](Transform& t) {
    t.SetPosition(Vector3::zero());
    t.SetRotation(Quaternion::identity());
  };
  auto renderer = [&](const std::string& name, Transform* parent, Surface surface) {
    GameObject* o = world().CreateObject(name, parent);
    auto* r = o->AddComponent<MeshRenderer>();
    r->material->name = name;
    r->material->surface = surface;
    r->castShadows = false;  // shades itself by its slopes; in the shadow pass it would fill the map
    return r;
  };
  Transform* holder = groundHolder_.get();
  if (!holder) {
    holder = &world().CreateObject("Ground", &transform())->transform();
    groundHolder_ = Handle<Transform>(holder);
  }
  place(*holder);
  std::vector<GroundPiece> pieces = shape_->BuildGround();
  std::erase_if(ground_, [](const Handle<MeshRenderer>& r) { return !r; });
  while (ground_.size() > pieces.size()) {
    world().Destroy(&ground_.back()->gameObject());
    ground_.pop_back();
  }
  std::shared_ptr<Material> grass = ground_.empty() ? nullptr : ground_.front()->material;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i == ground_.size()) {
      MeshRenderer* r = renderer("Ground " + std::to_string(i), holder, Surface::Grass);
      if (grass) r->material = grass;  // one look for every piece
      grass = r->material;
      grass->name = "Ground";
      ground_.emplace_back(r);
    }
    place(ground_[i]->transform());
    ground_[i]->mesh = std::move(pieces[i].near);
    ground_[i]->farMesh = std::move(pieces[i].far);
    ground_[i]->farDistance = def.farDetail;
  }
  MeshRenderer* asphalt = asphalt_.get();
  if (!asphalt) {
    asphalt = renderer("Asphalt", &transform(), Surface::Asphalt);
    asphalt_ = Handle<MeshRenderer>(asphalt);
  }
  place(asphalt->transform());
  asphalt->mesh = shape_->BuildRoad();
  FollowRenderSettings();
}

void Terrain::LateUpdate() { FollowRenderSettings(); }

void Terrain::FollowRenderSettings() {
  const bool on = world().GetService<RenderSettings>().terrain;
  for (const Handle<MeshRenderer>& h : ground_)
    if (MeshRenderer* g = h.get(); g && g->enabled() != on) g->SetEnabled(on);
}

}  // namespace engine
