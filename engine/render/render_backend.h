#pragma once
// The seam between the renderer and the graphics API. The renderer turns the scene into one
// FrameData (a draw list plus the vertex arrays it points into); a backend only executes it.
// The null backend draws nothing, for tests and headless runs; the OpenGL backend lives in
// gl_backend.h.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/surface.h"

namespace engine {

class Component;
class Mesh;

// A texture made by a backend. 0 is always a 1 x 1 white texture (plain colour).
using TextureId = std::uint32_t;

enum class DrawKind : std::uint8_t {
  Sky,         // full-screen gradient behind everything
  Mesh,        // a mesh with a model matrix and a material colour
  WorldStrip,  // camera-facing triangles in world space (particles, trails): worldVertices
  UiQuads,     // screen-space triangles (images, text glyphs): uiVertices
};

enum class DrawPass : std::uint8_t { Background, Opaque, Transparent, Overlay };

// A rectangle of the target in whole pixels from the bottom-left corner.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

struct DrawCommand {
  DrawKind kind = DrawKind::Mesh;
  DrawPass pass = DrawPass::Opaque;
  const Component* source = nullptr;  // the renderer, graphic or effect that asked for it
  const Mesh* mesh = nullptr;         // Mesh only; alive for the duration of Draw
  Matrix4x4 model;                    // Mesh only: local -> world
  Matrix4x4 normalMatrix;             // Mesh only: local normals -> world normals
  Color color = Color::white();       // Mesh: material colour; Sky: horizon colour
  Color color2 = Color::white();      // Sky: top colour
  bool lit = true;                    // Mesh only
  bool fog = true;                    // Mesh and WorldStrip
  Surface surface = Surface::Plain;   // Mesh only: the detail drawn over a lit colour
  std::uint32_t first = 0;            // WorldStrip / UiQuads: first vertex
  std::uint32_t count = 0;            // WorldStrip / UiQuads: vertex count (triangle list)
  TextureId texture = 0;              // UiQuads only
  bool clipped = false;               // UiQuads only: draw only inside clip (a mask's scissor)
  PixelRect clip;
  float distance = 0;                 // metres from the camera (transparent sorting)
};

struct WorldVertex {
  Vector3 position;  // world metres
  Color color;
};

// One mesh drawn into the shadow map: what blocks the sun.
struct ShadowCaster {
  const Mesh* mesh = nullptr;  // alive for the duration of Draw
  Matrix4x4 model;             // local -> world
};

// The most blob shadows a frame carries (the nearest casters win).
inline constexpr std::size_t kMaxBlobShadows = 16;

// A soft dark disc under a caster where the shadow map is off: the caster's bottom centre
// (world metres) and the radius of its footprint (metres).
struct BlobShadow {
  Vector3 base;
  float radius = 0;
};

// A run of draw list entries that goes out as one draw call.
struct DrawBatch {
  std::uint32_t command = 0;  // first command of the batch (kind, pass, look, mesh)
  std::uint32_t first = 0;    // Mesh: first index into DrawPlan::members; strips, UI: first vertex
  std::uint32_t count = 0;    // Mesh: instances; strips, UI: vertices
};

// How a frame's draw list turns into draw calls (PlanDraws). Opaque meshes that share a mesh and
// a look (lit, fog) go out as one instanced draw, where their first one stood: the depth test
// sorts them. Transparent meshes and the sky keep a draw each, in order; strips, and UI quads of
// one texture and clip, that follow each other go out as one. Shadow casters of one mesh make
// one depth-only draw each.
struct DrawPlan {
  std::vector<DrawBatch> shadow;  // into the shadow map; `first` indexes shadowMembers
  std::vector<DrawBatch> main;    // in drawing order
  std::vector<std::uint32_t> members;        // command indices of the mesh batches, batch by batch
  std::vector<std::uint32_t> shadowMembers;  // FrameData::shadowCasters indices, batch by batch
  int draws = 0;                  // draw calls of the frame, shadow pass included
  std::int64_t triangles = 0;     // triangles drawn, shadow pass included
  // Reused between frames.
  struct Group {
    const Mesh* mesh = nullptr;
    bool lit = false, fog = false;
    Surface surface = Surface::Plain;
    std::uint32_t count = 0, offset = 0;
    std::size_t at = 0;  // where in `main` the group's batch goes
  };
  std::vector<Group> groups;
  std::vector<std::uint32_t> groupOf;
};

enum class ShadowKind : std::uint8_t { None, Blobs, Map };

struct UiVertex {
  float x = 0, y = 0;  // screen pixels from the bottom-left
  float u = 0, v = 0;  // texture coordinates, v = 0 at the picture's top row
  Color color;
};

// Everything one frame draws, in order.
struct FrameData {
  int width = 0, height = 0;  // render size in pixels
  // Size of the window the picture is shown in; 0 or equal to the render size: drawn straight
  // into it. A smaller render size is drawn off screen and scaled up to the window.
  int outputWidth = 0, outputHeight = 0;
  Color clearColor = Color::black();
  bool hasCamera = false;
  Matrix4x4 view, projection;  // world -> camera, camera -> clip
  Vector3 cameraPosition;
  // Light: direction it travels (unit), colour times intensity, ambient.
  Vector3 lightDirection{0, 0, 1};
  Color lightColor = Color::black();
  Color ambient = Color::black();        // ambient light from the sky (on surfaces facing up)
  Color ambientGround = Color::black();  // ambient light from the ground (on surfaces facing down)
  bool surfaceDetail = true;             // draw the surfaces' procedural detail
  // Fog: mode 0 none, 1 linear, 2 exponential, 3 exponential squared.
  int fogMode = 0;
  Color fogColor;
  float fogStart = 0, fogEnd = 0, fogDensity = 0;

  // Shadows: none, soft discs under the casters, or a shadow map of shadowMapSize texels a side
  // seen through shadowViewProj (world -> the map's clip space), fading out towards
  // shadowDistance metres from the camera.
  ShadowKind shadows = ShadowKind::None;
  int shadowMapSize = 0;
  Matrix4x4 shadowViewProj;
  float shadowDistance = 0;

  std::vector<DrawCommand> commands;
  std::vector<WorldVertex> worldVertices;
  std::vector<UiVertex> uiVertices;
  std::vector<ShadowCaster> shadowCasters;  // Map only
  std::vector<BlobShadow> blobs;            // Blobs only, nearest the camera first
  DrawPlan plan;                            // made from the lists by PlanDraws

  // Empties the lists but keeps their memory, so a steady scene allocates nothing per frame.
  void Reset() {
    commands.clear();
    worldVertices.clear();
    uiVertices.clear();
    shadowCasters.clear();
    blobs.clear();
    shadows = ShadowKind::None;
  }
};

// Fills frame.plan from the frame's lists (see DrawPlan).
void PlanDraws(FrameData& frame);

class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  // Short name for messages ("null", "opengl").
  virtual const char* name() const = 0;
  // Makes an RGBA8 texture from `rgba` (rows top first, w * h * 4 bytes); never returns 0.
  virtual TextureId CreateTexture(int width, int height, const std::uint8_t* rgba) = 0;
  // Replaces a texture's pixels (same layout as CreateTexture).
  virtual void UpdateTexture(TextureId id, int width, int height, const std::uint8_t* rgba) = 0;
  // Executes one frame's draw list into the current target.
  virtual void Draw(const FrameData& frame) = 0;
  // Waits until everything drawn so far is finished (for measuring what a frame costs).
  virtual void Finish() {}
  // Reads the latest frame back at its render size, RGBA8 rows top first; false when there are
  // no pixels to read.
  virtual bool ReadPixels(int width, int height, std::vector<std::uint8_t>& rgba) = 0;
};

// Draws nothing; counts what it was given and records the clip each UI draw would use.
class NullRenderBackend : public RenderBackend {
 public:
  // One UI draw of the latest frame: who asked for it, and the scissor it would set (if any).
  struct UiDraw {
    const Component* source = nullptr;
    bool clipped = false;
    PixelRect clip;
  };

  const char* name() const override { return "null"; }
  TextureId CreateTexture(int, int, const std::uint8_t*) override { return ++textures_; }
  void UpdateTexture(TextureId, int, int, const std::uint8_t*) override { ++updates_; }
  void Draw(const FrameData& frame) override {
    ++frames_;
    uiDraws_.clear();
    for (const DrawCommand& c : frame.commands)
      if (c.kind == DrawKind::UiQuads) uiDraws_.push_back({c.source, c.clipped, c.clip});
  }
  bool ReadPixels(int, int, std::vector<std::uint8_t>&) override { return false; }

  int framesDrawn() const { return frames_; }
  int texturesCreated() const { return static_cast<int>(textures_); }
  int textureUpdates() const { return updates_; }
  const std::vector<UiDraw>& uiDraws() const { return uiDraws_; }

 private:
  TextureId textures_ = 0;
  int frames_ = 0;
  int updates_ = 0;
  std::vector<UiDraw> uiDraws_;
};

}  // namespace engine
