#pragma once
// The per-world renderer, run from World::onRender. Each frame it draws, in this order:
//   1. the sky (RenderSettings::skybox) or the main camera's background colour;
//   2. opaque meshes through the main camera, in scene order (the backend draws those of one mesh
//      and look as one instanced draw, see DrawPlan);
//   3. transparent meshes, particles and trails, farthest first;
//   4. the UI: every graphic of every active canvas in draw order (canvas sorting order, then
//      parents before children, earlier siblings first), over the whole screen, each clipped to
//      what the rectangle masks above it leave (a scissor rectangle in the draw list).
// Meshes outside the camera's view, and small ones beyond RenderSettings::detailDistance, are left
// out. Before all that the sun's shadow casters go into a shadow map fitted to the view, or the
// nearest small casters get blob shadows, as RenderSettings::shadows says.
// Without a main camera only the UI is drawn, over black. The frame goes to a RenderBackend: the
// null one (the default) draws nothing, the OpenGL one draws into the current GL context.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/world.h"
#include "engine/render/image_codec.h"
#include "engine/render/render_backend.h"
#include "engine/render/text_layout.h"

namespace engine {

class Camera;
class Graphic;
class Image;
class Light;
class MeshRenderer;
class ParticleSystem;
class Text;
class TrailRenderer;

struct RendererDef {
  std::filesystem::path contentRoot = "content";  // where "Sprites/coin" finds Sprites/coin.png
  std::filesystem::path regularFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::filesystem::path boldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  int glyphAtlasSize = 1024;  // pixels on a side
};

class Renderer : public WorldService {
 public:
  // Blob shadows go under casters no bigger than this (bounding sphere, metres).
  static constexpr float kBlobCasterRadius = 4.0f;
  // Casters whose bases lie within this height (metres) of each other and overlap share a blob.
  static constexpr float kBlobStackHeight = 4.0f;
  // A mesh this flat (height over width) and larger than kSheetRadius metres casts no shadow.
  static constexpr float kSheetFlatness = 0.01f;
  static constexpr float kSheetRadius = 10.0f;

  explicit Renderer(World& world);
  ~Renderer() override;

  // Replaces the settings; pictures and glyphs are loaded again on next use.
  void Configure(const RendererDef& def);
  const RendererDef& def() const { return def_; }
  // Draws through `backend` from now on (nullptr: the null backend). Textures are made anew.
  // A GL backend must be replaced (SetBackend(nullptr)) before its context is destroyed.
  void SetBackend(std::unique_ptr<RenderBackend> backend);
  RenderBackend& backend() { return *backend_; }

  // Builds and draws one frame at the Screen's size (called from onRender); nothing while drawing
  // is off.
  void Render();
  // Turns drawing off and on (a run that wants only a later frame's picture skips the ones before).
  void SetDrawing(bool on) { drawing_ = on; }
  // The draw list of the latest frame.
  const FrameData& lastFrame() const { return frame_; }

  // The latest frame's pixels, rows top first; false without pixels (null backend, nothing drawn).
  bool ReadPixels(PixelImage& out);
  // Writes the latest frame as a PNG; false and `error` when there is nothing to write or it fails.
  bool WritePng(const std::filesystem::path& path, std::string* error = nullptr);

  // The id of the link (<link=ID>) of `text` under a screen point (pixels, y up), laid out as it
  // is drawn; nothing when no link is there, the text is hidden or a mask hides that point.
  std::optional<std::string> FindLinkAt(const Text& text, Vector2 screen);

  // Texture of a picture by resource path, loaded and cached on first use; 0 (plain white) when
  // the path is not a valid resource path or the file cannot be read (reported once).
  TextureId SpriteTexture(const std::string& resourcePath, int* width = nullptr, int* height = nullptr);

 private:
  bool drawing_ = true;
  struct Sprite {
    TextureId texture = 0;
    int width = 0, height = 0;
  };
  void Build3D(Camera& camera);
  void BuildUi();
  void AddImage(const Image& image);
  void AddText(const Text& text);
  // Lays `text` out into runs_ and glyphs_ as drawn; false when there is nothing to draw.
  bool LayoutText(const Text& text, Vector3 corners[4], float& wPx, float& hPx, std::vector<LinkCell>* linkCells);
  void AddQuad(const Vector3 corners[4], float u0, float v0, float u1, float v1, Color c);
  void AppendUiCommand(const Graphic* source, TextureId texture, std::uint32_t first);
  // Takes the masks' clip for the next UI commands; false when they leave nothing to draw.
  bool SetClip(const Graphic& g);
  void CollectScene(GameObject& o);
  void UploadAtlas();

  World& world_;
  RendererDef def_;
  std::unique_ptr<RenderBackend> backend_;
  EventToken renderToken_ = 0;
  FrameData frame_;
  bool drawn_ = false;

  std::unordered_map<std::string, Sprite> sprites_;
  GlyphAtlas atlas_;
  bool fontsTried_ = false;
  TextureId atlasTexture_ = 0;

  // Reused every frame.
  std::vector<MeshRenderer*> meshes_;
  std::vector<ParticleSystem*> particles_;
  std::vector<TrailRenderer*> trails_;
  Light* light_ = nullptr;
  bool clipped_ = false;  // the clip of the graphic being added
  PixelRect clip_;
  std::vector<GlyphQuad> glyphs_;
  std::vector<LinkCell> linkCells_;
  std::vector<TextRun> runs_;
  std::vector<std::size_t> transparentOrder_;  // visible see-through renderers (meshes_ indices)
  std::vector<std::pair<float, BlobShadow>> blobCandidates_;  // with their distance to the camera
};

}  // namespace engine
