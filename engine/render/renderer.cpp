/*
 * Builds one FrameData from the world each time onRender fires and hands it to the backend. The 3D
 * part comes first: a walk of the scene fills the component lists, which then become culled mesh
 * commands, shadow casters or blobs, and see-through commands sorted by distance. The UI follows
 * in its own draw order, then the glyph atlas is uploaded and the draws are planned. Textures for
 * sprites and glyphs are made on first use and kept between frames, so they are tied to the
 * current backend and forgotten when it changes. Text layout is shared between drawing and finding
 * the link under a point.
 */
#include "engine/render/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/camera/camera.h"
#include "engine/core/log.h"
#include "engine/render/display_settings.h"
#include "engine/render/light.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/render_settings.h"
#include "engine/render/shadow_fit.h"
#include "engine/render/trail_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/screen.h"

namespace engine {

namespace {
// Resource paths follow the content rules: '/'-separated, relative, no '.', '..' or empty parts
// and no '\', so a designer's string can never name a file outside the content folder.
bool IsResourcePath(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos) return false;
  std::size_t start = 0;
  // `<=` lets the loop run once more after a trailing '/', so "a/" yields an empty last part and
  // is refused.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view part(path.data() + start, end - start);
    // A zero byte is refused too, because C file functions would end the name there.
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
    start = end + 1;
  }
  return true;
}

// True when `file` (after following links) lies inside `root`.
bool Inside(const std::filesystem::path& root, const std::filesystem::path& file) {
  std::error_code ec;
  // weakly_canonical also accepts a path whose last parts do not exist, so a missing picture gets
  // past this check and is reported by the loader instead.
  auto r = std::filesystem::weakly_canonical(root, ec);
  if (ec) return false;
  auto f = std::filesystem::weakly_canonical(file, ec);
  if (ec) return false;
  // Compares whole path parts rather than characters, so "content2/a.png" does not count as inside
  // "content".
  auto [ri, fi] = std::mismatch(r.begin(), r.end(), f.begin(), f.end());
  return ri == r.end();
}

// The point at fractions (s, t) of a rectangle given by its corners LL, UL, UR, LR.
Vector3 At(const Vector3 c[4], float s, float t) { return c[0] + (c[3] - c[0]) * s + (c[1] - c[0]) * t; }

// The planes of a view's frustum (from its world -> clip matrix), normals pointing inwards.
struct Frustum {
  // A point p is on the inner side of plane i when Dot(normal[i], p) + offset[i] >= 0.
  Vector3 normal[6];
  float offset[6] = {};
  // True unless the sphere lies wholly outside one plane.
  bool Sees(Vector3 center, float radius) const {
    // A sphere near a corner can pass all six tests and still be out of view; that costs a
    // needless draw but never loses a visible object.
    for (int i = 0; i < 6; ++i)
      if (Vector3::Dot(normal[i], center) + offset[i] < -radius) return false;
    return true;
  }
};

// A clip-space point is in view when -w <= x, y, z <= w. Each pair of limits gives two planes, w +
// a >= 0 and w - a >= 0, so adding and subtracting the matrix rows yields the planes directly in
// world space.
Frustum FrustumOf(const Matrix4x4& m) {
  Frustum f;
  auto row = [&](int r) { return std::array<float, 4>{m.at(r, 0), m.at(r, 1), m.at(r, 2), m.at(r, 3)}; };
  const std::array<float, 4> w = row(3);
  int k = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const std::array<float, 4> a = row(axis);
    for (float sign : {1.0f, -1.0f}) {
      Vector3 n{w[0] + sign * a[0], w[1] + sign * a[1], w[2] + sign * a[2]};
      float d = w[3] + sign * a[3];
      float len = n.magnitude();
      // With unit normals the plane equation gives metres, which Sees needs to compare against a
      // radius.
      if (len > 0) {
        n = n * (1.0f / len);
        d /= len;
      }
      f.normal[k] = n;
      f.offset[k] = d;
      ++k;
    }
  }
  return f;
}

// The world box (centre, half sizes) around a mesh drawn with `model`.
void WorldBox(const Matrix4x4& model, const Mesh& mesh, Vector3& center, Vector3& extents) {
  Vector3 c, e;
  mesh.LocalBounds(c, e);
  center = model.MultiplyPoint(c);
  // Absolute values add up how far each turned local axis reaches along one world axis. A box with
  // half sizes 1 turned 45 degrees about y reaches 0.707 + 0.707 = 1.41 along x.
  auto axis = [&](int r) {
    return std::fabs(model.at(r, 0)) * e.x + std::fabs(model.at(r, 1)) * e.y + std::fabs(model.at(r, 2)) * e.z;
  };
  extents = {axis(0), axis(1), axis(2)};
}

// Metres from a point to a box (centre, half sizes); 0 inside it.
float BoxDistance(Vector3 center, Vector3 extents, Vector3 p) {
  // How far the point overshoots the box along one axis. A point (4, 5, 0) from the centre of a
  // box with half sizes 1 overshoots by 3, 4 and 0, so it is 5 metres away.
  auto out = [](float d, float e) { return std::max(0.0f, std::fabs(d) - e); };
  return Vector3{out(p.x - center.x, extents.x), out(p.y - center.y, extents.y), out(p.z - center.z, extents.z)}.magnitude();
}

// Normals need the inverse scale to stay perpendicular on unevenly scaled meshes: with scale x = 2
// their x part is halved. An axis scaled to about 0 gets 0 instead of an infinite factor.
Matrix4x4 NormalMatrix(const WorldPose& pose) {
  Vector3 s = pose.scale;
  auto inv = [](float v) { return std::fabs(v) < kEpsilon ? 0.0f : 1.0f / v; };
  return Matrix4x4::TRS(Vector3::zero(), pose.rotation, {inv(s.x), inv(s.y), inv(s.z)});
}
}  // namespace

// atlas_ is built from def_, so def_ must be declared before it. The null backend stands in until
// SetBackend, so backend_ can be used without a check.
Renderer::Renderer(World& world)
    : world_(world), backend_(std::make_unique<NullRenderBackend>()), atlas_(def_.glyphAtlasSize) {
  // The callback captures `this`, so the destructor has to remove it before the renderer goes
  // away.
  renderToken_ = world_.onRender.Add([this] { Render(); });
}

Renderer::~Renderer() { world_.onRender.Remove(renderToken_); }

void Renderer::Configure(const RendererDef& def) {
  def_ = def;
  // The content root and fonts may have changed: sprites are looked up again, failed ones
  // included, and the next text loads the fonts anew.
  sprites_.clear();
  fontsTried_ = false;
}

void Renderer::SetBackend(std::unique_ptr<RenderBackend> backend) {
  backend_ = backend ? std::move(backend) : std::make_unique<NullRenderBackend>();
  // Texture ids mean nothing to another backend. Sprites reload on next use, and atlas texture 0
  // makes AddText create a new one from the atlas pixels, which are still in memory. Clearing
  // drawn_ makes ReadPixels refuse until the new backend has drawn.
  sprites_.clear();
  atlasTexture_ = 0;
  drawn_ = false;
}

void Renderer::CollectScene(GameObject& o) {
  // An inactive object hides its whole subtree, since its children are not visited.
  if (!o.activeSelf()) return;
  for (const auto& c : o.components()) {
    Component* comp = c.get();
    if (comp->destroying() || !comp->enabled()) continue;
    // The first enabled light in hierarchy order is the one used; further lights are ignored.
    if (auto* m = dynamic_cast<MeshRenderer*>(comp))
      meshes_.push_back(m);
    else if (auto* p = dynamic_cast<ParticleSystem*>(comp))
      particles_.push_back(p);
    else if (auto* t = dynamic_cast<TrailRenderer*>(comp))
      trails_.push_back(t);
    else if (auto* l = dynamic_cast<Light*>(comp); l && !light_)
      light_ = l;
  }
  for (GameObject* child : o.transform().children()) CollectScene(*child);
}

void Renderer::Render() {
  if (!drawing_) return;
  frame_.Reset();
  Screen& screen = world_.GetService<Screen>();
  // At least one pixel each way, so a screen without a size yet does not give an empty target.
  frame_.width = std::max(1, screen.width());
  frame_.height = std::max(1, screen.height());
  // Reset empties only the lists and the shadow kind, so the other fields still hold the last
  // frame's values and must be set again here.
  frame_.outputWidth = frame_.outputHeight = 0;
  if (const auto* display = world_.FindService<DisplaySettings>(); display && display->windowWidth() > 0) {
    frame_.outputWidth = display->windowWidth();
    frame_.outputHeight = display->windowHeight();
  }
  frame_.clearColor = Color::black();
  frame_.hasCamera = false;

  // Without a main camera only the UI is drawn, over black.
  if (Camera* camera = Camera::main(world_)) Build3D(*camera);

  std::uint32_t generation = atlas_.generation();
  // Marks the end of the 3D commands, so that laying the UI out again drops only what BuildUi
  // added.
  std::size_t commandMark = frame_.commands.size();
  BuildUi();
  if (atlas_.generation() != generation) {
    // The atlas was rebuilt part-way; lay the UI out again against the new one.
    frame_.commands.resize(commandMark);
    frame_.uiVertices.clear();
    BuildUi();
  }
  // Comes after the layout, which may have added glyphs, and before Draw, which samples them.
  UploadAtlas();
  PlanDraws(frame_);
  backend_->Draw(frame_);
  drawn_ = true;
}

void Renderer::Build3D(Camera& camera) {
  // The size is passed on before the projection and aspect are read, so that they are asked for
  // with this frame's size set.
  camera.SetPixelSize(frame_.width, frame_.height);
  const RenderSettings& settings = world_.GetService<RenderSettings>();
  frame_.hasCamera = true;
  frame_.clearColor = camera.backgroundColor();
  frame_.view = camera.worldToCameraMatrix();
  frame_.projection = camera.projectionMatrix();
  Vector3 eye = camera.transform().position();
  frame_.cameraPosition = eye;
  frame_.ambient = settings.ambientLight;
  frame_.ambientGround = settings.ambientGroundLight;
  frame_.surfaceDetail = settings.surfaceDetail;
  // Shifts the enum by one to make room for 0 as no fog: Linear becomes 1, Exponential 2,
  // ExponentialSquared 3. Reordering FogMode would break this mapping.
  frame_.fogMode = settings.fog ? 1 + static_cast<int>(settings.fogMode) : 0;
  frame_.fogColor = settings.fogColor;
  if (const Material* sky = settings.skybox.get(); sky && settings.fogFromSky)
    frame_.fogColor = sky->GetColor(Material::kSkyHorizonColor, sky->color);
  frame_.fogStart = settings.fogStartDistance;
  frame_.fogEnd = settings.fogEndDistance;
  frame_.fogDensity = settings.fogDensity;

  meshes_.clear();
  particles_.clear();
  trails_.clear();
  light_ = nullptr;
  for (GameObject* root : world_.roots()) CollectScene(*root);
  if (light_) {
    frame_.lightDirection = light_->transform().forward();
    Color c = light_->color;
    // A negative intensity counts as 0, so a light cannot darken the scene. Above 1 the colour may
    // exceed 1.
    float k = std::max(0.0f, light_->intensity);
    frame_.lightColor = {c.r * k, c.g * k, c.b * k, 1.0f};
  } else {
    // Black also turns shadows off through `sun` below.
    frame_.lightColor = Color::black();
  }

  if (const Material* sky = settings.skybox.get()) {
    DrawCommand cmd;
    cmd.kind = DrawKind::Sky;
    cmd.pass = DrawPass::Background;
    cmd.color = sky->GetColor(Material::kSkyHorizonColor, sky->color);
    cmd.color2 = sky->GetColor(Material::kSkyTopColor, sky->color);
    frame_.commands.push_back(cmd);
  }

  // Culling: what lies outside the view is not drawn; small things beyond the detail distance
  // neither. Shadow casters are picked against the shadow map's box instead, so a tree behind
  // the camera still throws its shadow into the picture.
  const Frustum frustum = FrustumOf(frame_.projection * frame_.view);
  const bool sun = light_ && (frame_.lightColor.r + frame_.lightColor.g + frame_.lightColor.b) > 0.0f;
  ShadowFit fit;
  // If Map is chosen with a size of 0 neither branch is taken, and the shadow kind stays None as
  // Reset left it.
  if (sun && settings.shadows == ShadowMode::Map && settings.shadowMapSize > 0) {
    ShadowView view{eye,
                    camera.transform().forward(),
                    camera.transform().right(),
                    camera.transform().up(),
                    camera.fieldOfView(),
                    camera.aspect(),
                    camera.nearClipPlane()};
    // Shadows beyond the far plane would not be seen, so the map's texels are not spread that far.
    float reach = std::min(settings.shadowDistance, camera.farClipPlane());
    fit = FitShadow(view, reach, frame_.lightDirection, settings.shadowMapSize);
    frame_.shadows = ShadowKind::Map;
    frame_.shadowMapSize = settings.shadowMapSize;
    frame_.shadowViewProj = fit.viewProj;
    frame_.shadowDistance = reach;
  } else if (sun && settings.shadows == ShadowMode::Blobs) {
    frame_.shadows = ShadowKind::Blobs;
    frame_.shadowDistance = settings.shadowDistance;
  }

  auto meshCommand = [&](MeshRenderer& r, const WorldPose& pose, const Matrix4x4& model, DrawPass pass,
                         const Mesh* mesh) {
    DrawCommand cmd;
    cmd.kind = DrawKind::Mesh;
    cmd.pass = pass;
    cmd.source = &r;
    cmd.mesh = mesh;
    cmd.model = model;
    cmd.normalMatrix = NormalMatrix(pose);
    cmd.color = r.material->color;
    cmd.lit = r.material->lit;
    cmd.fog = r.material->receivesFog;
    cmd.surface = r.material->surface;
    // See-through meshes are sorted by the object's origin, while culling below goes by the centre
    // of its box.
    cmd.distance = Vector3::Distance(pose.position, eye);
    frame_.commands.push_back(cmd);
  };
  // Holds indices into meshes_, so that list must not change until the see-through loop has run.
  transparentOrder_.clear();
  blobCandidates_.clear();
  for (std::size_t i = 0; i < meshes_.size(); ++i) {
    MeshRenderer& r = *meshes_[i];
    if (!r.mesh || !r.material) continue;
    const bool transparent = r.material->transparent();
    // Skipping a fully clear mesh loses no shadow, since see-through meshes do not cast any.
    if (transparent && r.material->color.a <= 0.0f) continue;
    const WorldPose pose = r.transform().worldPose();
    const Matrix4x4 model = Matrix4x4::TRS(pose.position, pose.rotation, pose.scale);
    Vector3 center, extents;
    WorldBox(model, *r.mesh, center, extents);
    // The sphere around the whole box: half sizes 3, 4 and 0 give a radius of 5.
    const float radius = extents.magnitude();
    const float distance = Vector3::Distance(center, eye);
    // Measured to the near side of the sphere: with a detail distance of 200 an object of radius 1
    // goes beyond 201 metres. Its shadow goes with it.
    if (radius < RenderSettings::kSmallObjectRadius && distance - radius > settings.detailDistance) continue;
    // The switch depends on the nearest side of the box, so a long object stays detailed while the
    // camera is beside one end of it. The shadow map gets the same mesh as the picture.
    const Mesh* mesh = r.farMesh && BoxDistance(center, extents, eye) > r.farDistance ? r.farMesh.get() : r.mesh.get();
    // No `continue` for a mesh out of view, because it may still cast a shadow into it.
    if (frustum.Sees(center, radius)) {
      if (transparent)
        transparentOrder_.push_back(i);
      else
        meshCommand(r, pose, model, DrawPass::Opaque, mesh);
    }
    // A large level sheet (the ground) only shades itself: it would fill the whole map for nothing.
    const bool sheet = extents.y <= kSheetFlatness * std::max(extents.x, extents.z) && radius > kSheetRadius;
    if (transparent || !r.castShadows || sheet) continue;
    if (frame_.shadows == ShadowKind::Map && fit.Holds(center, radius))
      frame_.shadowCasters.push_back({mesh, model});
    else if (frame_.shadows == ShadowKind::Blobs && radius <= kBlobCasterRadius &&
             distance - radius <= frame_.shadowDistance) {
      // The disc lies at the bottom of the box and covers the longer of its two horizontal half
      // sizes.
      BlobShadow blob{{center.x, center.y - extents.y, center.z}, std::max(extents.x, extents.z)};
      // Tested with a slightly larger radius than the disc has, so that one at the edge of the
      // view is kept.
      if (frustum.Sees(blob.base, blob.radius * 1.2f)) blobCandidates_.push_back({distance, blob});
    }
  }
  // Everything from here on is sorted by distance at the end; the sky and opaque meshes before it
  // keep their places.
  std::size_t firstTransparent = frame_.commands.size();
  for (std::size_t i : transparentOrder_) {
    // The box and mesh choice are worked out again because only the index was kept. The far mesh
    // rule must match the one in the first loop.
    MeshRenderer& r = *meshes_[i];
    const WorldPose pose = r.transform().worldPose();
    const Matrix4x4 model = Matrix4x4::TRS(pose.position, pose.rotation, pose.scale);
    Vector3 center, extents;
    WorldBox(model, *r.mesh, center, extents);
    const bool far = r.farMesh && BoxDistance(center, extents, eye) > r.farDistance;
    meshCommand(r, pose, model, DrawPass::Transparent, far ? r.farMesh.get() : r.mesh.get());
  }
  if (!blobCandidates_.empty()) {
    // Casters standing over one another (a truck, its wheels and its load) share one disc around
    // them all at the lowest base, so a stack throws one shadow on the road, not one on each box
    // below it. The largest go first, so the smaller ones fall into them; the nearest discs stay.
    std::sort(blobCandidates_.begin(), blobCandidates_.end(),
              [](const auto& a, const auto& b) { return a.second.radius > b.second.radius; });
    for (const auto& [distance, blob] : blobCandidates_) {
      bool merged = false;
      // The blob joins the first disc that fits, and the search ends there.
      for (BlobShadow& into : frame_.blobs) {
        Vector3 offset{blob.base.x - into.base.x, 0, blob.base.z - into.base.z};
        float d = offset.magnitude();
        // They must overlap by more than half the smaller radius: a blob of radius 1 joins a disc
        // of radius 2 when their centres are less than 2.5 apart. The height limit keeps a caster
        // on a bridge apart from one far below it.
        if (d >= into.radius + blob.radius * 0.5f || std::fabs(blob.base.y - into.base.y) > kBlobStackHeight) continue;
        // Three cases: the blob covers the disc and replaces its circle, neither covers the other
        // and the circle grows, or the disc already covers the blob and keeps its circle.
        if (d + into.radius <= blob.radius) {
          into.base.x = blob.base.x;
          into.base.z = blob.base.z;
          into.radius = blob.radius;
        } else if (d + blob.radius > into.radius) {
          // The smallest circle around both. With radii 2 and 1 and centres 2 apart, r = (2 + 2 +
          // 1) / 2 = 2.5, and the centre moves 0.5 towards the blob.
          float r = (d + into.radius + blob.radius) * 0.5f;
          Vector3 shift = d > 0 ? offset * ((r - into.radius) / d) : Vector3::zero();
          into.base.x += shift.x;
          into.base.z += shift.z;
          into.radius = r;
        }
        into.base.y = std::min(into.base.y, blob.base.y);
        merged = true;
        break;
      }
      if (!merged) frame_.blobs.push_back(blob);
    }
    auto nearer = [&eye](const BlobShadow& a, const BlobShadow& b) {
      return Vector3::Distance(a.base, eye) < Vector3::Distance(b.base, eye);
    };
    // Sorted only now, since merging moves the discs, and cut afterwards, so that a merged stack
    // takes one place out of kMaxBlobShadows.
    std::sort(frame_.blobs.begin(), frame_.blobs.end(), nearer);
    if (frame_.blobs.size() > kMaxBlobShadows) frame_.blobs.resize(kMaxBlobShadows);
  }

  Vector3 right = camera.transform().right(), up = camera.transform().up();
  // Turns the vertices added since `first` into one command. The caller must note `first` before
  // adding any; a source that added none gets no command.
  auto strip = [&](const Component* source, Vector3 where, std::uint32_t first) {
    auto count = static_cast<std::uint32_t>(frame_.worldVertices.size()) - first;
    if (count == 0) return;
    DrawCommand cmd;
    cmd.kind = DrawKind::WorldStrip;
    cmd.pass = DrawPass::Transparent;
    cmd.source = source;
    cmd.first = first;
    cmd.count = count;
    cmd.distance = Vector3::Distance(where, eye);
    frame_.commands.push_back(cmd);
  };
  for (ParticleSystem* ps : particles_) {
    auto first = static_cast<std::uint32_t>(frame_.worldVertices.size());
    for (const Particle& p : ps->particles()) {
      Color c = ps->DrawColor(p);
      if (c.a <= 0.0f) continue;
      // Half the size along the camera's right and up axes, so each quad faces the view and spans
      // p.size.
      Vector3 r = right * (p.size * 0.5f), u = up * (p.size * 0.5f);
      Vector3 a = p.position - r - u, b = p.position - r + u, cc = p.position + r + u, d = p.position + r - u;
      for (Vector3 v : {a, b, cc, a, cc, d}) frame_.worldVertices.push_back({v, c});
    }
    // A whole system is sorted as one, by its object's position; its particles are not sorted
    // among themselves.
    strip(ps, ps->transform().position(), first);
  }
  for (TrailRenderer* tr : trails_) {
    const auto& pts = tr->points();
    const TrailRendererDef& d = tr->def();
    Vector3 head = tr->transform().position();
    // The object itself is the newest point, so the strip reaches it between two recorded points.
    // It is left out when the last point is already there, because two equal points give no
    // direction.
    bool withHead = tr->emitting && (pts.empty() || Vector3::Distance(pts.back().position, head) > 1e-4f);
    std::size_t n = pts.size() + (withHead ? 1 : 0);
    // One point makes no strip, and n - 1 divides below.
    if (n < 2) continue;
    auto point = [&](std::size_t i) { return i < pts.size() ? pts[i].position : head; };
    auto first = static_cast<std::uint32_t>(frame_.worldVertices.size());
    Vector3 prevL, prevM, prevR;
    Color prevC, prevEdge;
    for (std::size_t i = 0; i < n; ++i) {
      // Oldest point (i = 0) takes the end values, the object the start values.
      float t = static_cast<float>(i) / static_cast<float>(n - 1);
      float width = mathf::Lerp(d.endWidth, d.startWidth, t);
      Color c = Color::Lerp(d.endColor, d.startColor, t);
      // Full along the middle, clear at both sides: a soft edge, as a tyre's mark has.
      Color edge{c.r, c.g, c.b, 0.0f};
      Vector3 p = point(i);
      // Runs from the previous point to the next, which smooths the bends; at either end the point
      // itself replaces the missing neighbour.
      Vector3 tangent = point(std::min(i + 1, n - 1)) - point(i == 0 ? 0 : i - 1);
      // Perpendicular to both the trail and the line to the eye, so the strip turns its flat side
      // to the camera.
      Vector3 side = Vector3::Cross(tangent, eye - p).normalized() * (width * 0.5f);
      Vector3 l = p - side, r = p + side;
      // The first point only fills the prev values. Each later one adds four triangles, two on
      // either side of the middle line, so 3 points give 24 vertices.
      if (i > 0)
        for (auto [v, col] : {std::pair{prevL, prevEdge}, std::pair{l, edge}, std::pair{p, c}, std::pair{prevL, prevEdge},
                              std::pair{p, c}, std::pair{prevM, prevC}, std::pair{prevM, prevC}, std::pair{p, c},
                              std::pair{r, edge}, std::pair{prevM, prevC}, std::pair{r, edge}, std::pair{prevR, prevEdge}})
          frame_.worldVertices.push_back({v, col});
      prevL = l;
      prevM = p;
      prevR = r;
      prevC = c;
      prevEdge = edge;
    }
    strip(tr, head, first);
  }
  // Farthest first, so nearer see-through surfaces blend over farther ones.
  std::stable_sort(frame_.commands.begin() + static_cast<std::ptrdiff_t>(firstTransparent), frame_.commands.end(),
                   [](const DrawCommand& a, const DrawCommand& b) { return a.distance > b.distance; });
}

// Sets clipped_ and clip_ for the commands that AppendUiCommand makes next, so it must run before
// each graphic is added. False means that no pixel of it can show.
bool Renderer::SetClip(const Graphic& g) {
  ScreenClip clip = ClipFor(g);
  clipped_ = clip.clipped;
  if (!clip.clipped) return true;
  // Whole pixels, edges rounded, kept on the target.
  auto edge = [](float v, int limit) { return std::clamp(static_cast<int>(std::lround(v)), 0, limit); };
  // Both edges are rounded rather than the width, so masks that touch share an edge. From 10.4
  // with width 20.3 the edges are 10 and 31, giving 21 pixels.
  int x0 = edge(clip.rect.x, frame_.width), x1 = edge(clip.rect.x + clip.rect.width, frame_.width);
  int y0 = edge(clip.rect.y, frame_.height), y1 = edge(clip.rect.y + clip.rect.height, frame_.height);
  clip_ = {x0, y0, x1 - x0, y1 - y0};
  return clip_.width > 0 && clip_.height > 0;
}

void Renderer::BuildUi() {
  // Comes first, as the corners and rectangles read below depend on the layout.
  UpdateCanvasLayouts(world_);
  for (Graphic* g : CollectGraphicsInDrawOrder(world_)) {
    if (!g->isActiveAndEnabled() || !g->rectTransform()) continue;
    if (!SetClip(*g)) continue;  // masked away entirely
    if (auto* image = dynamic_cast<Image*>(g))
      AddImage(*image);
    else if (auto* text = dynamic_cast<Text*>(g))
      AddText(*text);
  }
}

// Adds two triangles sharing the diagonal from LL to UR, but no command, so a text can put all its
// glyphs into one.
void Renderer::AddQuad(const Vector3 c[4], float u0, float v0, float u1, float v1, Color color) {
  // Corners LL, UL, UR, LR; v = 0 is the picture's top row.
  UiVertex ll{c[0].x, c[0].y, u0, v1, color}, ul{c[1].x, c[1].y, u0, v0, color};
  UiVertex ur{c[2].x, c[2].y, u1, v0, color}, lr{c[3].x, c[3].y, u1, v1, color};
  for (const UiVertex& v : {ll, ul, ur, ll, ur, lr}) frame_.uiVertices.push_back(v);
}

// Covers every UI vertex added since `first` with one texture and the current clip.
void Renderer::AppendUiCommand(const Graphic* source, TextureId texture, std::uint32_t first) {
  auto count = static_cast<std::uint32_t>(frame_.uiVertices.size()) - first;
  if (count == 0) return;
  DrawCommand cmd;
  cmd.kind = DrawKind::UiQuads;
  cmd.pass = DrawPass::Overlay;
  cmd.source = source;
  cmd.texture = texture;
  cmd.first = first;
  cmd.count = count;
  cmd.clipped = clipped_;
  cmd.clip = clip_;
  frame_.commands.push_back(cmd);
}

void Renderer::AddImage(const Image& image) {
  Color color = image.drawColor();
  if (color.a <= 0.0f) return;
  Vector3 corners[4];
  image.rectTransform()->GetWorldCorners(corners);
  // Texture 0 is plain white, so an image without a sprite, or whose picture failed to load, is
  // drawn as a rectangle in its colour.
  TextureId texture = 0;
  if (!image.sprite.empty()) {
    int w = 0, h = 0;
    texture = SpriteTexture(image.sprite.path(), &w, &h);
    if (texture != 0 && image.preserveAspect && w > 0 && h > 0) {
      // Sides are measured between the corners, so the fit also holds for a turned or scaled
      // rectangle.
      float rw = Vector3::Distance(corners[0], corners[3]), rh = Vector3::Distance(corners[0], corners[1]);
      if (rw > 0 && rh > 0) {
        float picture = static_cast<float>(w) / static_cast<float>(h), box = rw / rh;
        // The larger side is filled and the other shrunk and centred. A square picture in a 200 x
        // 100 box has picture = 1 and box = 2, so fw = 0.5, fh = 1 and s0 = 0.25.
        float fw = picture < box ? picture / box : 1.0f, fh = picture < box ? 1.0f : box / picture;
        float s0 = (1 - fw) * 0.5f, t0 = (1 - fh) * 0.5f;
        Vector3 fit[4] = {At(corners, s0, t0), At(corners, s0, t0 + fh), At(corners, s0 + fw, t0 + fh),
                          At(corners, s0 + fw, t0)};
        std::copy(std::begin(fit), std::end(fit), corners);
      }
    }
  }
  auto first = static_cast<std::uint32_t>(frame_.uiVertices.size());
  AddQuad(corners, 0, 0, 1, 1, color);
  AppendUiCommand(&image, texture, first);
}

// Used for both drawing and link finding, so a press is tested against the same layout that is
// drawn. Each call overwrites runs_ and glyphs_, which callers must use before the next call.
// False means there is nothing to lay out: no text, no fonts or a rectangle without area.
bool Renderer::LayoutText(const Text& text, Vector3 corners[4], float& wPx, float& hPx,
                          std::vector<LinkCell>* linkCells) {
  if (text.text.empty()) return false;
  if (!fontsTried_) {
    // Set before loading, so missing fonts are reported once rather than every frame.
    fontsTried_ = true;
    std::string error;
    if (!atlas_.LoadFonts(def_.regularFont, def_.boldFont, &error)) log::Error("Text: " + error);
  }
  if (!atlas_.hasFonts()) return false;
  RectTransform* rt = text.rectTransform();
  rt->GetWorldCorners(corners);
  wPx = Vector3::Distance(corners[0], corners[3]);
  hPx = Vector3::Distance(corners[0], corners[1]);
  if (wPx <= 0.0f || hPx <= 0.0f) return false;
  Rect local = rt->rect();
  // Screen pixels per local unit: a rectangle 50 units high shown 100 pixels high makes font size
  // 20 come out at 40 pixels.
  float scale = local.height > 0 ? hPx / local.height : 1.0f;

  bool bold = text.fontStyle == FontStyle::Bold;
  runs_.clear();
  if (text.richText)
    runs_ = ParseRichText(text.text, text.color, bold);
  else
    runs_.push_back({text.text, bold, text.color});
  // Applied to every run, so colours set inside rich text are tinted too.
  for (TextRun& run : runs_) run.color = run.color * text.tint;

  TextBox box;
  box.width = wPx;
  box.height = hPx;
  box.pixelSize = text.fontSize * scale;
  box.lineSpacing = text.lineSpacing;
  box.alignment = text.alignment;
  box.wrap = text.horizontalOverflow == HorizontalWrapMode::Wrap;
  atlas_.Layout(runs_, box, glyphs_, linkCells);
  return true;
}

void Renderer::AddText(const Text& text) {
  Vector3 corners[4];
  float wPx = 0, hPx = 0;
  if (!LayoutText(text, corners, wPx, hPx, nullptr)) return;
  // Created after the layout, so it already holds this text's glyphs; those added by later texts
  // go up in UploadAtlas.
  if (atlasTexture_ == 0) {
    atlasTexture_ = backend_->CreateTexture(atlas_.size(), atlas_.size(), atlas_.pixels().data());
    atlas_.MarkUploaded();
  }
  auto first = static_cast<std::uint32_t>(frame_.uiVertices.size());
  // Adds all glyphs shifted by (dx, dy) text box pixels. With a rim colour the glyph's own alpha
  // still counts, so the outline fades with its letter.
  auto addGlyphs = [&](float dx, float dy, const Color* rim) {
    for (const GlyphQuad& g : glyphs_) {
      if (g.color.a <= 0.0f) continue;
      Color c = rim ? Color(rim->r, rim->g, rim->b, rim->a * g.color.a) : g.color;
      float x0 = g.x0 + dx, x1 = g.x1 + dx, y0 = g.y0 + dy, y1 = g.y1 + dy;
      Vector3 q[4] = {At(corners, x0 / wPx, y0 / hPx), At(corners, x0 / wPx, y1 / hPx),
                      At(corners, x1 / wPx, y1 / hPx), At(corners, x1 / wPx, y0 / hPx)};
      // The glyph's v1 belongs to its top edge y1, and AddQuad takes the top v first, hence the
      // swapped order.
      AddQuad(q, g.u0, g.v1, g.u1, g.v0, c);
    }
  };
  if (text.outlineColor.a > 0.0f && text.outlineWidth > 0.0f) {
    // The glyphs stamped around a ring (and a ring half as wide, so thick rims have no gaps) in
    // the rim's colour, under the glyphs themselves.
    Rect local = text.rectTransform()->rect();
    float width = text.outlineWidth * (local.height > 0 ? hPx / local.height : 1.0f);
    Color rim = text.outlineColor;
    // Two rings of eight stamps, 45 degrees apart, put 16 extra quads under each visible glyph.
    for (float radius : {width, width * 0.5f})
      for (int i = 0; i < 8; ++i) {
        float angle = static_cast<float>(i) * 0.785398163f;
        addGlyphs(std::cos(angle) * radius, std::sin(angle) * radius, &rim);
      }
  }
  // Added last so the letters cover their outline; the single command below draws both in this
  // order.
  addGlyphs(0, 0, nullptr);
  AppendUiCommand(&text, atlasTexture_, first);
}

std::optional<std::string> Renderer::FindLinkAt(const Text& text, Vector2 screen) {
  if (!text.isActiveAndEnabled() || !text.richText || !text.rectTransform()) return std::nullopt;
  if (!ClipFor(text).Contains(screen)) return std::nullopt;  // masked away where pressed
  Vector3 corners[4];
  float wPx = 0, hPx = 0;
  if (!LayoutText(text, corners, wPx, hPx, &linkCells_)) return std::nullopt;
  // Into the text box's pixels through the rectangle's own frame, so turned and scaled texts work.
  const RectTransform& rt = *text.rectTransform();
  Rect r = rt.rect();
  if (r.width <= 0 || r.height <= 0) return std::nullopt;
  Vector3 local = rt.transform().InverseTransformPoint({screen.x, screen.y, 0});
  // From the rectangle's local units to text box pixels: with r.x = -50, a width of 100 and wPx =
  // 200, local x = 0 becomes 100.
  float x = (local.x - r.x) / r.width * wPx, y = (local.y - r.y) / r.height * hPx;
  // Each cell includes its left and lower edges but not the opposite ones, so a point on a shared
  // edge hits only one.
  for (const LinkCell& c : linkCells_)
    if (x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1) return runs_[c.run].link;
  return std::nullopt;
}

void Renderer::UploadAtlas() {
  // Glyphs added by FindLinkAt between frames also leave the atlas dirty and go up with the next
  // Render.
  if (atlasTexture_ != 0 && atlas_.dirty()) {
    backend_->UpdateTexture(atlasTexture_, atlas_.size(), atlas_.size(), atlas_.pixels().data());
    atlas_.MarkUploaded();
  }
}

// Failures are cached too, as texture 0, so a bad path is reported once and not read again until
// Configure or SetBackend clears the cache.
TextureId Renderer::SpriteTexture(const std::string& resourcePath, int* width, int* height) {
  auto it = sprites_.find(resourcePath);
  if (it == sprites_.end()) {
    Sprite sprite;
    if (!IsResourcePath(resourcePath)) {
      log::Error("Image: \"" + resourcePath + "\" is not a resource path; it is drawn as a plain rectangle");
    } else {
      std::filesystem::path file = def_.contentRoot / (resourcePath + ".png");
      PixelImage picture;
      std::string error;
      // The check on the text cannot see links on disk, so the resolved file is compared with the
      // content root as well.
      if (!Inside(def_.contentRoot, file))
        log::Error("Image: \"" + resourcePath + "\" leads outside the content folder");
      else if (!LoadPicture(file, picture, &error))
        log::Error("Image: " + error);
      else {
        sprite.texture = backend_->CreateTexture(picture.width, picture.height, picture.rgba.data());
        sprite.width = picture.width;
        sprite.height = picture.height;
      }
    }
    it = sprites_.emplace(resourcePath, sprite).first;
  }
  if (width) *width = it->second.width;
  if (height) *height = it->second.height;
  return it->second.texture;
}

// Uses the size of the last frame built, not the current screen size. When the backend has no
// pixels, `out` is emptied so that no size is left without data.
bool Renderer::ReadPixels(PixelImage& out) {
  if (!drawn_) return false;
  out.width = frame_.width;
  out.height = frame_.height;
  if (!backend_->ReadPixels(frame_.width, frame_.height, out.rgba)) {
    out = {};
    return false;
  }
  return true;
}

bool Renderer::WritePng(const std::filesystem::path& path, std::string* error) {
  PixelImage image;
  if (!ReadPixels(image)) {
    if (error) *error = std::string("the ") + backend_->name() + " backend has no frame to capture";
    return false;
  }
  // The qualifier is needed because the member function of the same name hides the free one.
  return engine::WritePng(path, image, error);
}

}  // namespace engine
