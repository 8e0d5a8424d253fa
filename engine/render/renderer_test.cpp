/*
 * Steps a small World with the null backend and checks the draw list the renderer leaves behind,
 * so no graphics context is needed. A test builds its scene, lets the fixture's Frame() run one
 * world step, then reads the FrameData, the plan of joined draws or the backend's counters.
 * Commands are tied back to the scene through their source pointers, which is how order and
 * omission are tested. Frame() hands out a reference to the renderer's own frame, which the next
 * step rebuilds, so vertices to be compared across frames must be copied first. The UI tests
 * depend on the fixed 200 by 100 pixel screen.
 */
#include "engine/render/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include "engine/camera/camera.h"
#include "engine/core/log.h"
#include "engine/render/light.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/render_settings.h"
#include "engine/render/trail_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/screen.h"

namespace engine {
namespace {

// Draw lists built with the null backend: what is drawn, and in which order.
class RendererTest : public ::testing::Test {
 protected:
  // The size must be set before the first frame. With a reference resolution of 200 by 100 a
  // canvas unit is then exactly one pixel, which the pixel values in the UI tests rely on.
  void SetUp() override { world.GetService<Screen>().SetSize(200, 100); }
  // The tag is what makes this the main camera; without one the renderer draws just the UI. The
  // pose is left at its default, so objects at positive z lie ahead.
  Camera* AddCamera() {
    GameObject* o = world.CreateObject("Main Camera");
    o->SetTag(Camera::kMainCameraTag);
    return o->AddComponent<Camera>();
  }
  // The material is new on each call, so changing one box's look leaves the others alone. Tests
  // about instancing assign a shared mesh afterwards. The alpha of `c` picks the pass: 1 is
  // opaque, 0.5 see-through, and 0 leaves the box out.
  MeshRenderer* AddBox(const char* name, Vector3 at, Color c) {
    GameObject* o = world.CreateObject(name);
    o->transform().SetPosition(at);
    return o->AddComponent<MeshRenderer>(Mesh::Box(), std::make_shared<Material>(c));
  }
  Canvas* AddCanvas(int order) {
    GameObject* o = world.CreateObject("Canvas");
    auto* c = o->AddComponent<Canvas>();
    c->sortingOrder = order;
    return c;
  }
  Image* AddImage(Canvas* canvas, const char* name) {
    GameObject* o = world.CreateObject(name, &canvas->transform());
    return o->AddComponent<Image>();
  }
  // Runs a whole world step, so trails, particles and transform changes are up to date in the
  // frame. The returned reference shows the newest frame after a later call, not the one it was
  // taken from.
  const FrameData& Frame() {
    world.Step(1.0 / 60.0);
    return renderer.lastFrame();
  }
  // Filters the latest frame by kind and keeps the draw order. It does not step the world, so call
  // Frame() first.
  std::vector<const Component*> Sources(DrawKind kind) {
    std::vector<const Component*> out;
    for (const DrawCommand& c : renderer.lastFrame().commands)
      if (c.kind == kind) out.push_back(c.source);
    return out;
  }
  World world;
  // Must stay below `world`: members are initialised in the order they are declared, and this
  // reference is taken from it.
  Renderer& renderer = world.GetService<Renderer>();
};

TEST_F(RendererTest, SkyThenOpaqueThenTransparentFarthestFirstThenUi) {
  AddCamera();
  world.GetService<RenderSettings>().skybox = Material::Sky(Color::blue(), Color::white());
  // Created nearest first, with the opaque wall between the two panes in creation order, so the
  // expected result can't come about by scene order alone. Distances are 5, 20 and 15.
  MeshRenderer* nearGlass = AddBox("near glass", {0, 0, 5}, {1, 0, 0, 0.5f});
  MeshRenderer* wall = AddBox("wall", {0, 0, 20}, Color::blue());
  MeshRenderer* farGlass = AddBox("far glass", {0, 0, 15}, {0, 1, 0, 0.5f});
  Image* image = AddImage(AddCanvas(0), "image");
  const FrameData& f = Frame();
  // Stops the test here on a wrong count, since the lines below index the commands directly.
  ASSERT_EQ(f.commands.size(), 5u);
  EXPECT_EQ(f.commands[0].kind, DrawKind::Sky);
  // The first colour given to Material::Sky arrives as color2. The second is the horizon, which
  // the fog test uses.
  EXPECT_EQ(f.commands[0].color2, Color::blue());
  std::vector<const Component*> order;
  for (const DrawCommand& c : f.commands) order.push_back(c.source);
  // The sky belongs to no component, so its source is null.
  EXPECT_EQ(order, (std::vector<const Component*>{nullptr, wall, farGlass, nearGlass, image}));
  EXPECT_EQ(f.commands[1].pass, DrawPass::Opaque);
  EXPECT_EQ(f.commands[2].pass, DrawPass::Transparent);
  EXPECT_EQ(f.commands[4].pass, DrawPass::Overlay);
}

TEST_F(RendererTest, TheFogTakesTheSkysHorizonWhenAskedAndEachMeshItsSurface) {
  AddCamera();
  RenderSettings& settings = world.GetService<RenderSettings>();
  settings.fog = true;
  settings.fogColor = Color::red();
  settings.skybox = Material::Sky(Color::blue(), {0.9f, 0.6f, 0.3f, 1});
  MeshRenderer* box = AddBox("box", {0, 0, 5}, Color::white());
  box->material->surface = Surface::Brick;
  // A sky is present, but fogFromSky is still off, so the colour from the settings wins.
  EXPECT_EQ(Frame().fogColor, Color::red());
  settings.fogFromSky = true;
  const FrameData& f = Frame();
  EXPECT_EQ(f.fogColor, (Color{0.9f, 0.6f, 0.3f, 1}));
  // The sky is command 0 and the box command 1.
  ASSERT_EQ(f.commands.size(), 2u);
  EXPECT_EQ(f.commands[1].surface, Surface::Brick);
  EXPECT_TRUE(f.surfaceDetail);
  settings.surfaceDetail = false;
  EXPECT_FALSE(Frame().surfaceDetail);
}

TEST_F(RendererTest, ParticlesAndTrailsSortWithTransparentMeshes) {
  AddCamera();
  MeshRenderer* glass = AddBox("glass", {0, 0, 10}, {1, 1, 1, 0.5f});
  GameObject* fx = world.CreateObject("confetti");
  fx->transform().SetPosition({0, 0, 20});
  ParticleSystemDef pd;
  // One burst of three with no further emission and no speed gives a known vertex count and keeps
  // the particles at the emitter, 20 m away. The sort is then 20 (particles), 10 (glass), 5
  // (trail).
  pd.burstCount = 3;
  pd.emissionRate = 0;
  pd.startSpeedMin = pd.startSpeedMax = 0;
  auto* ps = fx->AddComponent<ParticleSystem>(pd);
  GameObject* wheel = world.CreateObject("wheel");
  wheel->transform().SetPosition({0, 0, 5});
  auto* trail = wheel->AddComponent<TrailRenderer>();
  // The trail needs a point from before the move and one from after it. This step gives the first,
  // and the step inside Frame() gives the second.
  world.Step(1.0 / 60.0);
  wheel->transform().Translate({1, 0, 0});
  Frame();
  EXPECT_EQ(Sources(DrawKind::WorldStrip), (std::vector<const Component*>{ps, trail}));
  std::vector<const Component*> transparent;
  // There is no sky, opaque mesh or canvas in this scene, so the whole command list is the
  // transparent pass.
  for (const DrawCommand& c : renderer.lastFrame().commands) transparent.push_back(c.source);
  EXPECT_EQ(transparent, (std::vector<const Component*>{ps, glass, trail}));
  // Three camera-facing quads of two triangles; the trail's two points make one segment, of two
  // halves across.
  EXPECT_EQ(renderer.lastFrame().commands[0].count, 3u * 6u);
  // One segment of two halves, each two triangles of three vertices: 2 * 2 * 3 = 12.
  EXPECT_EQ(renderer.lastFrame().commands[2].count, 12u);
}

TEST_F(RendererTest, ATrailIsFullAlongItsMiddleAndClearAtItsSides) {
  AddCamera();
  TrailRendererDef td;
  // Equal widths and colours at both ends keep the expected values the same along the whole trail,
  // so the checks below need not know how far along a vertex lies.
  td.startWidth = td.endWidth = 0.4f;
  td.startColor = td.endColor = {0.1f, 0.1f, 0.1f, 0.8f};
  GameObject* wheel = world.CreateObject("wheel");
  wheel->transform().SetPosition({-1, -1, 8});
  wheel->AddComponent<TrailRenderer>(td);
  // The wheel is stepped at x = -1, -0.5, 0 and 0.5, and Frame() steps it once more at 1, so the
  // trail is a straight line along x.
  for (int i = 0; i < 4; ++i) {
    world.Step(1.0 / 60.0);
    wheel->transform().Translate({0.5f, 0, 0});
  }
  const FrameData& f = Frame();
  ASSERT_EQ(Sources(DrawKind::WorldStrip).size(), 1u);
  int middle = 0, sides = 0;
  for (const WorldVertex& v : f.worldVertices) {
    // The trail runs along x at y = -1, z = 8: its middle on that line, its sides 0.2 m off it.
    const float off = std::hypot(v.position.y + 1, v.position.z - 8);
    if (off < 1e-3f) {
      EXPECT_NEAR(v.color.a, 0.8f, 1e-4f) << "the middle";
      ++middle;
    } else {
      // Half of the 0.4 m width. The colour stays opaque at 0.8 on the middle line and falls to 0
      // here, so the edges blend out.
      EXPECT_NEAR(off, 0.2f, 1e-3f);
      EXPECT_EQ(v.color.a, 0.0f) << "a side at " << v.position.x;
      ++sides;
    }
  }
  // Without these two counts the loop would pass on an empty vertex list or on a trail lacking one
  // of the two kinds.
  EXPECT_GT(middle, 0);
  EXPECT_GT(sides, 0);
}

TEST_F(RendererTest, HiddenDisabledAndIncompleteRenderersAreLeftOut) {
  AddCamera();
  MeshRenderer* shown = AddBox("shown", {0, 0, 5}, Color::red());
  AddBox("disabled", {0, 0, 5}, Color::red())->SetEnabled(false);
  AddBox("hidden", {0, 0, 5}, Color::red())->gameObject().SetActive(false);
  // A renderer may lose its material at run time; it is then skipped like a disabled one.
  AddBox("no material", {0, 0, 5}, Color::red())->material.reset();
  // Zero alpha drops the mesh from the list altogether instead of making it a see-through draw.
  AddBox("invisible", {0, 0, 5}, {1, 0, 0, 0})->gameObject();
  Frame();
  EXPECT_EQ(Sources(DrawKind::Mesh), (std::vector<const Component*>{shown}));
}

TEST_F(RendererTest, SwappedAndSharedMaterialsShowTheirCurrentColour) {
  AddCamera();
  auto shared = std::make_shared<Material>(Color::red());
  MeshRenderer* a = AddBox("a", {0, 0, 5}, Color::white());
  MeshRenderer* b = AddBox("b", {0, 0, 6}, Color::white());
  a->material = shared;
  b->material = shared;
  // The colour changes after both renderers took the material, so the frame has to read it from
  // the material rather than from a copy made on assignment.
  shared->SetColor(Material::kMainColor, Color::green());
  const FrameData& f = Frame();
  ASSERT_EQ(f.commands.size(), 2u);
  EXPECT_EQ(f.commands[0].color, Color::green());
  EXPECT_EQ(f.commands[1].color, Color::green());
  // Swapping the material also changes the pass. `a` is still opaque and comes first, which puts
  // `b` at index 1.
  b->material = std::make_shared<Material>(Color(0, 0, 1, 0.4f));
  Frame();
  EXPECT_EQ(renderer.lastFrame().commands[1].pass, DrawPass::Transparent);
}

// The draw calls a frame turns into: one instanced draw per mesh and look of the opaque meshes,
// one per see-through mesh, UI runs of one texture and clip joined.
TEST_F(RendererTest, OpaqueMeshesOfOneMeshAndLookAreOneDrawWhateverTheirOrderAndColour) {
  // Batches are formed by mesh and look, not by neighbourhood in the scene. Twenty lit bricks of
  // differing red, then other objects, then a blue brick still have to end in one draw.
  AddCamera();
  auto box = Mesh::Box(), ball = Mesh::Sphere();
  auto add = [&](const char* name, std::shared_ptr<Mesh> mesh, Color c, bool lit, float z) {
    MeshRenderer* r = AddBox(name, {0, 0, z}, c);
    // Replaces the mesh AddBox gave it, because batches need the same Mesh object and not merely
    // an equal shape.
    r->mesh = std::move(mesh);
    r->material->lit = lit;
    return r;
  };
  std::vector<MeshRenderer*> lit;
  for (int i = 0; i < 20; ++i) lit.push_back(add("brick", box, {i / 20.0f, 0, 0, 1}, true, 5.0f + i));
  MeshRenderer* flat = add("unlit brick", box, Color::red(), false, 6);
  MeshRenderer* ballR = add("ball", ball, Color::red(), true, 7);
  lit.push_back(add("late brick", box, Color::blue(), true, 8));  // after the others in scene order
  // These two share mesh, colour and look but still get a draw apiece, because see-through meshes
  // must keep their farthest-first order. Glass b at 10 m therefore comes before glass a at 9 m.
  MeshRenderer* glassA = add("glass a", box, {1, 1, 1, 0.5f}, true, 9);
  MeshRenderer* glassB = add("glass b", box, {1, 1, 1, 0.5f}, true, 10);
  const FrameData& f = Frame();
  const DrawPlan& plan = f.plan;
  // Lit boxes, the unlit box, the ball, then the two see-through boxes farthest first.
  ASSERT_EQ(plan.main.size(), 5u);
  EXPECT_EQ(plan.draws, 5);
  auto sources = [&](const DrawBatch& b) {
    std::vector<const Component*> out;
    // A batch holds no commands itself: it is the range [first, first + count) of plan.members,
    // whose entries are indices into the frame's commands.
    for (std::uint32_t k = b.first; k < b.first + b.count; ++k) out.push_back(f.commands[plan.members[k]].source);
    return out;
  };
  EXPECT_EQ(sources(plan.main[0]), std::vector<const Component*>(lit.begin(), lit.end()));
  EXPECT_EQ(sources(plan.main[1]), (std::vector<const Component*>{flat}));
  EXPECT_EQ(sources(plan.main[2]), (std::vector<const Component*>{ballR}));
  EXPECT_EQ(sources(plan.main[3]), (std::vector<const Component*>{glassB}));
  EXPECT_EQ(sources(plan.main[4]), (std::vector<const Component*>{glassA}));
  // Three indices make a triangle. The factor 24 is the 20 bricks, the late brick, the unlit one
  // and the two panes.
  const std::int64_t boxTriangles = static_cast<std::int64_t>(box->indices.size() / 3);
  EXPECT_EQ(plan.triangles, boxTriangles * 24 + static_cast<std::int64_t>(ball->indices.size() / 3));
}

TEST_F(RendererTest, MeshesOfOneMeshButAnotherSurfaceAreDrawnApart) {
  AddCamera();
  auto box = Mesh::Box();
  const Surface surfaces[] = {Surface::Brick, Surface::Cardboard, Surface::Brick, Surface::Plain};
  float z = 5;
  // Cardboard stands between the two bricks in scene order and in depth, so a count of 2 in the
  // first batch shows that bricks are gathered across it. The increment comes first, placing the
  // boxes at z = 6, 7, 8 and 9.
  for (Surface s : surfaces) {
    MeshRenderer* r = AddBox("box", {0, 0, z += 1}, Color::white());
    r->mesh = box;
    r->material->surface = s;
  }
  const DrawPlan& plan = Frame().plan;
  ASSERT_EQ(plan.main.size(), 3u) << "bricks, cardboard, plain";
  EXPECT_EQ(plan.main[0].count, 2u);
}

TEST_F(RendererTest, UiQuadsJoinOneDrawOnlyWhileTextureAndClipStayTheSame) {
  Canvas* canvas = AddCanvas(0);
  canvas->referenceResolution = {200, 100};
  auto add = [&](const char* name, Component* parent, Vector2 size) {
    auto* image = world.CreateObject(name, &parent->transform())->AddComponent<Image>();
    image->rectTransform()->SetSize(size);
    return image;
  };
  add("a", canvas, {10, 10});
  add("b", canvas, {10, 10});
  add("c", canvas, {10, 10});
  Frame();
  EXPECT_EQ(renderer.lastFrame().plan.draws, 1) << "three plain images in a row";
  // A mask's children are clipped: the run breaks before them and after them.
  Image* panel = add("panel", canvas, {40, 40});
  panel->gameObject().AddComponent<RectMask>();
  // Both children get the same clip and texture and so join each other. "after" is outside the
  // mask and starts a third draw, even though it looks like the first run.
  add("inside 1", panel, {80, 80});
  add("inside 2", panel, {80, 80});
  add("after", canvas, {10, 10});
  Frame();
  EXPECT_EQ(renderer.lastFrame().plan.draws, 3) << "plain (with the panel), clipped, plain";
}

TEST_F(RendererTest, MeshesOutsideTheViewAndSmallOnesBeyondTheDetailDistanceAreNotDrawn) {
  AddCamera();  // at the origin, looking along +z with a 60 degree view
  world.GetService<RenderSettings>().detailDistance = 100;
  struct Case {
    const char* name;
    Vector3 at;
    float size;
    bool drawn;
  };
  // Culling has to go by bounds and not by centres. The 70 m box centred at x = 40 spans x 5 to 75
  // and so reaches into view, while the 1 m box at the same place does not. The detail distance of
  // 100 removes the 1 m box at 150 but keeps the 10 m one there.
  const Case cases[] = {
      {"ahead", {0, 0, 10}, 1, true},
      {"behind", {0, 0, -10}, 1, false},
      {"far to the side", {40, 0, 10}, 1, false},
      {"reaching in from the side", {40, 0, 10}, 70, true},
      {"above", {0, 50, 10}, 1, false},
      {"small beyond the detail distance", {0, 0, 150}, 1, false},
      {"large beyond the detail distance", {0, 0, 150}, 10, true},
      {"small just inside the detail distance", {0, 0, 99}, 1, true},
  };
  // Filled in creation order, which is also the order of opaque commands, so the comparison checks
  // order as well as presence.
  std::vector<const Component*> expected;
  for (const Case& c : cases) {
    MeshRenderer* r = AddBox(c.name, c.at, Color::red());
    r->transform().SetLocalScale(Vector3::one() * c.size);
    if (c.drawn) expected.push_back(r);
  }
  Frame();
  EXPECT_EQ(Sources(DrawKind::Mesh), expected);
}

TEST_F(RendererTest, ACoarserMeshIsDrawnWhereTheCameraIsFartherThanItsDistanceFromTheBounds) {
  AddCamera();  // at the origin, looking along +z
  // A 10 m box whose near face is `at` - 5 metres ahead; the coarser mesh from 30 m on, opaque
  // and see-through alike.
  struct Case {
    const char* name;
    float at;
    bool transparent, far;
  };
  // The distance runs to the near face, 5 m before the centre. At 34.9 the face is at 29.9, within
  // the 30 m limit, so the full mesh stays although the centre is beyond it; at 36 the face is at
  // 31 and the coarse mesh takes over.
  const Case cases[] = {
      {"near", 20, false, false},
      {"its near face just inside the distance", 34.9f, false, false},
      {"its centre beyond but its face inside", 34.0f, false, false},
      {"beyond", 36, false, true},
      {"see-through, near", 20, true, false},
      {"see-through, beyond", 60, true, true},
  };
  // Same shape as the full mesh but a separate object, so the pointer in the command tells which
  // one was picked.
  std::shared_ptr<Mesh> coarse = Mesh::Box();
  for (const Case& c : cases) {
    MeshRenderer* r = AddBox(c.name, {0, 0, c.at}, {1, 0, 0, c.transparent ? 0.5f : 1.0f});
    r->transform().SetLocalScale(Vector3::one() * 10);
    r->farMesh = coarse;
    r->farDistance = 30;
    const FrameData& f = Frame();
    ASSERT_EQ(f.commands.size(), 1u) << c.name;
    EXPECT_EQ(f.commands[0].mesh, c.far ? coarse.get() : r->mesh.get()) << c.name;
    // The box must be gone before the next case, which expects a single command.
    world.DestroyImmediate(&r->gameObject());
  }
}

TEST_F(RendererTest, ShadowCastersAreTakenFromAroundTheViewAndBlobsFromTheNearestSmallCasters) {
  Camera* camera = AddCamera();
  camera->transform().SetPosition({0, 10, -10});
  camera->transform().SetEulerAngles({30, 0, 0});
  GameObject* sun = world.CreateObject("sun");
  sun->transform().SetEulerAngles({50, -30, 0});
  sun->AddComponent<Light>();
  RenderSettings& settings = world.GetService<RenderSettings>();
  settings.shadows = ShadowMode::Map;
  settings.shadowDistance = 60;
  auto box = Mesh::Box();
  auto add = [&](const char* name, Vector3 at, Color c) {
    MeshRenderer* r = AddBox(name, at, c);
    r->mesh = box;
    return r;
  };
  MeshRenderer* seen = add("seen", {0, 0, 10}, Color::red());
  // Out of sight itself, but its shadow can fall into view, so it has to be a caster without being
  // drawn.
  MeshRenderer* behind = add("behind the camera", {0, 0, -14}, Color::red());
  // Well past the shadow distance of 60, so it is drawn but casts nothing.
  add("far away", {0, 0, 600}, Color::red())->transform().SetLocalScale(Vector3::one() * 3);
  add("no shadow", {0, 0, 12}, Color::red())->castShadows = false;
  add("see-through", {0, 0, 14}, {1, 0, 0, 0.5f});
  MeshRenderer* ground = AddBox("ground", {0, -1, 0}, Color::green());  // a sheet shades only itself
  // A plane has no height, which puts it under kSheetFlatness, and it is larger than kSheetRadius.
  ground->mesh = Mesh::Plane(100);
  const FrameData& f = Frame();
  EXPECT_EQ(f.shadows, ShadowKind::Map);
  std::vector<const MeshRenderer*> casters;
  // Casters carry no source here, so they are recognised by position: element 14 of the model
  // matrix is the translation along z, and no two objects in this scene share a z. The size check
  // below then rules out extra casters.
  for (const ShadowCaster& c : f.shadowCasters)
    for (const MeshRenderer* r : {seen, behind})
      if (c.model.m[14] == r->transform().position().z) casters.push_back(r);
  EXPECT_EQ(casters, (std::vector<const MeshRenderer*>{seen, behind}));
  EXPECT_EQ(f.shadowCasters.size(), 2u);
  EXPECT_EQ(Sources(DrawKind::Mesh).size(), 5u) << "seen, far away, no shadow, see-through, ground";
  // The extra draw is the shadow pass: two casters of one mesh go out as one instanced draw.
  EXPECT_EQ(f.plan.draws, static_cast<int>(f.plan.main.size()) + 1) << "both casters share the box mesh";

  // Blobs: the nearest small casters whose disc is in view, bottom centre and footprint.
  settings.shadows = ShadowMode::Blobs;
  // Together with "seen" at z = 10 this offers more casters than there are blob slots, so the
  // farthest crates must be dropped. They stand 1 m apart with discs of 0.5 m, so neighbours touch
  // at most.
  for (std::size_t i = 0; i < kMaxBlobShadows + 4; ++i) add("crate", {0, 0.5f, 20.0f + i}, Color::red());
  const FrameData& b = Frame();
  EXPECT_EQ(b.shadows, ShadowKind::Blobs);
  ASSERT_EQ(b.blobs.size(), kMaxBlobShadows);
  EXPECT_NEAR(b.blobs[0].base.z, 10, 1e-4f) << "the nearest caster first";
  // The unit box is centred at y = 0, so its bottom is at -0.5. The radius below is half its side,
  // not half its diagonal.
  EXPECT_NEAR(b.blobs[0].base.y, -0.5f, 1e-4f);
  EXPECT_NEAR(b.blobs[0].radius, 0.5f, 1e-4f);
  // "seen" takes one slot, so the last crate served stands at z = 20 + kMaxBlobShadows - 2.
  for (const BlobShadow& blob : b.blobs) EXPECT_LT(blob.base.z, 20.0f + kMaxBlobShadows) << "a far crate got a blob";
  // A stack (a truck and its load) throws one disc around it all, on the ground under it.
  for (MeshRenderer* r : world.FindObjectsOfType<MeshRenderer>()) r->castShadows = false;
  // With the scale below the truck spans y 0.5 to 1.5 and z 8 to 12. The load boxes have their
  // bottoms at 1.5, 2.5 and 3.5, within kBlobStackHeight of the truck's 0.5, so the four casters
  // share a disc. Half the truck's length of 4 gives the least radius, 2.
  MeshRenderer* body = add("truck", {0, 1, 10}, Color::red());
  body->transform().SetLocalScale({2, 1, 4});
  body->castShadows = true;
  for (float y : {2.0f, 3.0f, 4.0f}) add("load", {0.3f, y, 10.5f}, Color::red());
  const FrameData& stack = Frame();
  ASSERT_EQ(stack.blobs.size(), 1u);
  EXPECT_NEAR(stack.blobs[0].base.y, 0.5f, 1e-4f) << "under the truck's bottom";
  EXPECT_GE(stack.blobs[0].radius, 2.0f) << "around the whole truck";

  // Without a sun there is nothing to shade.
  sun->SetActive(false);
  EXPECT_EQ(Frame().shadows, ShadowKind::None);
  // The two causes of None are checked apart: above, the mode was still Blobs with the sun off;
  // here the sun is back and the mode is Off.
  settings.shadows = ShadowMode::Off;
  sun->SetActive(true);
  EXPECT_EQ(Frame().shadows, ShadowKind::None);
}

TEST_F(RendererTest, UiFollowsCanvasOrderThenTreeOrder) {
  // Made before the lower canvas on purpose, so creation order and sorting order disagree.
  Canvas* top = AddCanvas(5);
  Canvas* bottom = AddCanvas(-1);
  Image* t1 = AddImage(top, "t1");
  Image* b1 = AddImage(bottom, "b1");
  Image* b2 = AddImage(bottom, "b2");
  GameObject* child = world.CreateObject("child", &b1->transform());
  Image* b1child = child->AddComponent<Image>();
  const FrameData& f = Frame();
  EXPECT_FALSE(f.hasCamera);
  EXPECT_EQ(f.clearColor, Color::black());
  EXPECT_EQ(Sources(DrawKind::UiQuads), (std::vector<const Component*>{b1, b1child, b2, t1}));
  // Moving b2 to the front reorders siblings only; b1child stays directly behind its parent b1.
  b2->transform().SetAsFirstSibling();
  Frame();
  EXPECT_EQ(Sources(DrawKind::UiQuads), (std::vector<const Component*>{b2, b1, b1child, t1}));
}

TEST_F(RendererTest, ImageQuadsFollowRotationAndScale) {
  Canvas* canvas = AddCanvas(0);
  canvas->referenceResolution = {200, 100};
  Image* image = AddImage(canvas, "image");
  image->rectTransform()->SetSize({20, 10});
  image->transform().SetLocalEulerAngles({0, 0, 90});
  image->transform().SetLocalScale({2, 2, 1});
  const FrameData& f = Frame();
  ASSERT_EQ(f.uiVertices.size(), 6u);
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  // Compares the extent and not single vertices, so the test does not depend on which corner comes
  // first after the turn.
  for (const UiVertex& v : f.uiVertices) {
    minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
    minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
  }
  // Turned a quarter, doubled: 20 wide and 40 tall around the screen's centre.
  EXPECT_NEAR(minX, 90, 1e-3);
  EXPECT_NEAR(maxX, 110, 1e-3);
  EXPECT_NEAR(minY, 30, 1e-3);
  EXPECT_NEAR(maxY, 70, 1e-3);
}

TEST_F(RendererTest, SpritePathsOutsideTheContentFolderAreRefused) {
  LogCapture log;
  // Each entry breaks the path rule differently: a step to the parent, an absolute path, a "."
  // segment, a backslash, an empty path and an empty segment.
  for (const char* path : {"../secret", "/etc/passwd", "Sprites/./coin", "Sprites\\coin", "", "a//b"})
    EXPECT_EQ(renderer.SpriteTexture(path), 0u) << path;
  EXPECT_TRUE(log.Contains("is not a resource path"));
  auto* backend = dynamic_cast<NullRenderBackend*>(&renderer.backend());
  ASSERT_NE(backend, nullptr);
  // Refusal comes before any texture is made, so the backend has seen nothing.
  EXPECT_EQ(backend->texturesCreated(), 0);
  // A second capture, begun after the refusals, so the single error counted below belongs to the
  // missing picture.
  LogCapture missing;
  EXPECT_EQ(renderer.SpriteTexture("Sprites/none"), 0u);
  EXPECT_EQ(renderer.SpriteTexture("Sprites/none"), 0u);
  EXPECT_EQ(missing.On(LogChannel::Error).size(), 1u);  // reported once, then cached
}

TEST_F(RendererTest, SteadyTextUploadsItsGlyphsOnceAndKeepsItsBuffers) {
  Canvas* canvas = AddCanvas(0);
  GameObject* o = world.CreateObject("label", &canvas->transform());
  auto* text = o->AddComponent<Text>();
  text->text = "<b>Score</b> <color=#FF0000>120</color>";
  text->rectTransform()->SetSize({300, 60});
  Frame();
  auto* backend = dynamic_cast<NullRenderBackend*>(&renderer.backend());
  ASSERT_NE(backend, nullptr);
  // Taken after the first frame, which has already loaded the fonts and uploaded the glyphs. Later
  // frames of the same text must leave both counters alone.
  int textures = backend->texturesCreated(), updates = backend->textureUpdates();
  std::size_t vertices = renderer.lastFrame().uiVertices.size();
  std::size_t capacity = renderer.lastFrame().uiVertices.capacity();
  EXPECT_EQ(vertices, 8u * 6u);  // "Score120": blanks draw nothing
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(backend->texturesCreated(), textures);
  EXPECT_EQ(backend->textureUpdates(), updates);
  EXPECT_EQ(renderer.lastFrame().uiVertices.size(), vertices);
  // Unchanged capacity shows that the vertex buffer is reused and not grown again from frame to
  // frame.
  EXPECT_EQ(renderer.lastFrame().uiVertices.capacity(), capacity);
}

TEST_F(RendererTest, AnOutlinedTextDrawsItsRimUnderItsGlyphsAndFadesItWithTheText) {
  Canvas* canvas = AddCanvas(0);
  canvas->referenceResolution = {200, 100};  // one canvas unit is one pixel
  auto* text = world.CreateObject("label", &canvas->transform())->AddComponent<Text>();
  text->text = "Go";
  text->fontSize = 20;
  text->rectTransform()->SetSize({100, 40});
  text->color = {1, 1, 1, 0.5f};
  // Finds the leftmost and rightmost x among the vertices [from, to), so rim and glyphs can be
  // measured separately in one buffer.
  auto extent = [](const std::vector<UiVertex>& v, std::size_t from, std::size_t to) {
    float x0 = 1e9f, x1 = -1e9f;
    for (std::size_t i = from; i < to; ++i) x0 = std::min(x0, v[i].x), x1 = std::max(x1, v[i].x);
    return std::pair{x0, x1};
  };
  // A copy, because the next Frame() overwrites the renderer's vertices and the two frames are
  // compared below.
  const std::vector<UiVertex> plain = Frame().uiVertices;
  ASSERT_EQ(plain.size(), 2u * 6u);
  text->outlineColor = {0, 0, 0, 0.8f};
  text->outlineWidth = 3;
  const std::vector<UiVertex>& outlined = Frame().uiVertices;
  // Two rings of eight stamps, then the glyphs themselves, last so they lie on top.
  ASSERT_EQ(outlined.size(), 17u * plain.size());
  // "Go" is 2 glyphs, or 12 vertices. The outlined frame has 17 * 12 = 204, of which the first 192
  // are the rim.
  const std::size_t glyphs = outlined.size() - plain.size();
  for (std::size_t i = 0; i < glyphs; ++i) {
    // The outline's alpha is multiplied by the text's: 0.8 * 0.5 = 0.4. The rim thus fades
    // together with its text.
    EXPECT_EQ(outlined[i].color, Color(0, 0, 0, 0.4f)) << i;
  }
  for (std::size_t i = glyphs; i < outlined.size(); ++i) {
    EXPECT_EQ(outlined[i].x, plain[i - glyphs].x);
    EXPECT_EQ(outlined[i].color, text->color);
  }
  auto [px0, px1] = extent(plain, 0, plain.size());
  auto [ox0, ox1] = extent(outlined, 0, glyphs);
  // The outer ring reaches the full outline width, 3 pixels, past the glyphs on the left and on
  // the right.
  EXPECT_NEAR(px0 - ox0, 3, 0.01);
  EXPECT_NEAR(ox1 - px1, 3, 0.01);
  EXPECT_EQ(Sources(DrawKind::UiQuads).size(), 1u) << "one draw: rim and glyphs share the atlas";
}

TEST_F(RendererTest, TextWrapsInsideItsWidthOrOverflowsOnOneLine) {
  Canvas* canvas = AddCanvas(0);
  canvas->referenceResolution = {200, 100};  // one canvas unit is one pixel
  auto* text = world.CreateObject("label", &canvas->transform())->AddComponent<Text>();
  text->text = "one two three four";
  text->fontSize = 16;
  text->rectTransform()->SetSize({60, 80});  // x 70..130
  struct Extent {
    float minX = 1e9f, maxX = -1e9f;
    std::vector<float> rows;  // glyph bottoms, one per line
  };
  // Steps a frame on every call, so a change to the text or its overflow mode shows in the next
  // measurement.
  auto measure = [&] {
    Extent e;
    std::vector<float> bottoms;
    const auto& vertices = Frame().uiVertices;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      e.minX = std::min(e.minX, vertices[i].x), e.maxX = std::max(e.maxX, vertices[i].x);
      if (i % 6 == 0) bottoms.push_back(vertices[i].y);  // each quad starts at its lower-left corner
    }
    // Glyphs of one line sit within a few pixels of each other; lines are a font height apart.
    std::sort(bottoms.begin(), bottoms.end());
    // The bottoms are sorted, so a gap of more than 8 pixels from the current row's lowest glyph
    // means a new line. At font size 16, letters reaching below the baseline stay within that gap.
    for (float b : bottoms)
      if (e.rows.empty() || b - e.rows.back() > 8) e.rows.push_back(b);
    return e;
  };
  Extent wrapped = measure();
  EXPECT_GE(wrapped.rows.size(), 3u);
  // One pixel of slack on both sides allows for glyph quads that reach slightly past the text's
  // width.
  EXPECT_GE(wrapped.minX, 70 - 1);
  EXPECT_LE(wrapped.maxX, 130 + 1);
  text->horizontalOverflow = HorizontalWrapMode::Overflow;
  Extent overflowing = measure();
  EXPECT_EQ(overflowing.rows.size(), 1u);
  EXPECT_LT(overflowing.minX, 70);  // centred, so it runs past both sides
  EXPECT_GT(overflowing.maxX, 130);
  // Line breaks written in the text still break an overflowing text.
  text->text = "one\ntwo";
  EXPECT_EQ(measure().rows.size(), 2u);
}

TEST_F(RendererTest, MasksGiveTheirChildrenAScissorOfTheOverlap) {
  Canvas* canvas = AddCanvas(0);
  canvas->referenceResolution = {200, 100};  // one canvas unit is one pixel; the centre is (100, 50)
  auto add = [&](const char* name, Component* parent, Vector2 pos, Vector2 size) {
    auto* image = world.CreateObject(name, &parent->transform())->AddComponent<Image>();
    image->rectTransform()->SetSize(size);
    image->rectTransform()->SetAnchoredPosition(pos);
    return image;
  };
  Image* panel = add("panel", canvas, {0, 0}, {80, 40});  // x 60..140, y 30..70
  RectMask* mask = panel->gameObject().AddComponent<RectMask>();
  Image* strip = add("strip", panel, {0, 0}, {180, 10});
  Image* window = add("window", panel, {40, 20}, {30.4f, 30.4f});  // x 124.8..155.2, y 54.8..85.2
  window->gameObject().AddComponent<RectMask>();
  // Nested masks intersect: the window sticks out of the panel to the right and above, so this
  // image is left with their common corner.
  Image* inWindow = add("inWindow", window, {0, 0}, {100, 100});
  Image* gone = add("gone", panel, {0, 0}, {10, 10});
  GameObject* away = world.CreateObject("away", &gone->transform());
  // Moved 300 units aside, this mask shares no area with the panel. The clip for its child is
  // empty, and the child is dropped instead of being drawn with an empty scissor.
  away->AddComponent<RectMask>()->GetComponent<RectTransform>()->SetAnchoredPosition({300, 0});  // off the panel
  add("hidden", away->GetComponent<RectMask>(), {0, 0}, {10, 10});
  Canvas* popup = world.CreateObject("popup", &panel->transform())->AddComponent<Canvas>();
  popup->overrideSorting = true;
  // Expected after "loose" although its object is older and sits earlier in the tree, because its
  // canvas is drawn separately from the parent canvas.
  Image* onPopup = add("onPopup", popup, {0, 0}, {150, 150});
  Image* loose = add("loose", panel, {0, 0}, {150, 150});
  loose->maskable = false;
  Frame();
  auto* backend = dynamic_cast<NullRenderBackend*>(&renderer.backend());
  ASSERT_NE(backend, nullptr);
  using Draw = NullRenderBackend::UiDraw;
  // The backend records single commands and not joined draws: strip and window share texture and
  // clip but appear as two entries.
  std::vector<std::tuple<const Component*, bool, PixelRect>> got;
  // An empty rectangle stands in for the clip of an unclipped draw, so the comparison doesn't
  // depend on what that field happens to hold.
  for (const Draw& d : backend->uiDraws()) got.emplace_back(d.source, d.clipped, d.clipped ? d.clip : PixelRect{});
  // Position, then size: x 60 to 140 is 80 wide, y 30 to 70 is 40 high. For inWindow the edges are
  // rounded before the size is taken: 124.8 becomes 125 and 140 - 125 = 15.
  PixelRect panelRect{60, 30, 80, 40};
  EXPECT_EQ(got, (std::vector<std::tuple<const Component*, bool, PixelRect>>{
                     {panel, false, {}},                       // a mask does not clip itself
                     {strip, true, panelRect},
                     {window, true, panelRect},
                     {inWindow, true, {125, 55, 15, 15}},     // overlap x 124.8..140, y 54.8..70, rounded
                     {gone, true, panelRect},                 // "hidden": nothing left of it, not drawn
                     {loose, false, {}},
                     {onPopup, false, {}},                    // a canvas that sorts on its own starts afresh
                 }));
  // The draw list carries the same scissor, and a mask switched off clips nothing.
  for (const DrawCommand& c : renderer.lastFrame().commands) {
    if (c.source == strip) {
      EXPECT_EQ(c.clip, panelRect);
    }
  }
  mask->SetEnabled(false);
  Frame();
  for (const Draw& d : backend->uiDraws()) {
    if (d.source == strip) {
      EXPECT_FALSE(d.clipped);
    }
  }
}

TEST_F(RendererTest, LinkHitTestFindsTheLinkDrawnUnderThePoint) {
  Canvas* canvas = AddCanvas(0);
  canvas->referenceResolution = {200, 100};
  GameObject* o = world.CreateObject("consent", &canvas->transform());
  auto* text = o->AddComponent<Text>();
  text->text = "ab <link=terms>cd</link> <link=\"privacy\">ef</link>";
  text->fontSize = 20;
  text->alignment = TextAnchor::MiddleLeft;
  text->rectTransform()->SetSize({180, 40});
  // The centre of glyph i as drawn (six vertices a glyph, blanks draw nothing).
  auto glyph = [&](std::size_t i) {
    const auto& v = Frame().uiVertices;
    EXPECT_EQ(v.size(), 6u * 6u);
    // Vertices 0 and 2 of a quad are opposite corners, so their midpoint is the centre even when
    // the text is turned or scaled.
    return Vector2{(v[6 * i].x + v[6 * i + 2].x) * 0.5f, (v[6 * i].y + v[6 * i + 2].y) * 0.5f};
  };
  using Found = std::optional<std::string>;
  struct Case {
    const char* where;
    std::size_t glyph;
    Found link;
  };
  const Case cases[] = {
      {"a", 0, std::nullopt}, {"b", 1, std::nullopt}, {"c", 2, "terms"},
      {"d", 3, "terms"},      {"e", 4, "privacy"},    {"f", 5, "privacy"},
  };
  // The argument glyph() steps a frame first, so the hit test runs against the layout that was
  // just drawn.
  for (const Case& c : cases) EXPECT_EQ(renderer.FindLinkAt(*text, glyph(c.glyph)), c.link) << c.where;
  EXPECT_EQ(renderer.FindLinkAt(*text, {glyph(3).x, glyph(3).y + 30}), std::nullopt) << "above the line";
  // Turned and doubled, the link is still found where it is drawn now.
  o->transform().SetLocalEulerAngles({0, 0, 90});
  o->transform().SetLocalScale({2, 2, 1});
  EXPECT_EQ(renderer.FindLinkAt(*text, glyph(5)), "privacy");
  EXPECT_EQ(renderer.FindLinkAt(*text, glyph(1)), std::nullopt);
  o->transform().SetLocalEulerAngles({0, 0, 0});
  o->transform().SetLocalScale({1, 1, 1});
  // Kept as a fixed screen point for the checks below. Calling glyph() again there would fail, as
  // masked or hidden text leaves no vertices to read.
  Vector2 terms = glyph(2);
  // Masked away, hidden, or with rich text off there is no link to press.
  GameObject* clip = world.CreateObject("clip", &canvas->transform());
  // Ten pixels around the screen's centre, while the left-aligned text starts near x = 10, so the
  // mask hides the link's position.
  clip->AddComponent<RectMask>()->GetComponent<RectTransform>()->SetSize({10, 10});
  // The second argument keeps the text where it is on screen, so `terms` still points at the same
  // letter after both moves.
  o->transform().SetParent(&clip->transform(), true);
  EXPECT_EQ(renderer.FindLinkAt(*text, terms), std::nullopt) << "masked";
  o->transform().SetParent(&canvas->transform(), true);
  EXPECT_EQ(renderer.FindLinkAt(*text, terms), "terms");
  text->richText = false;
  EXPECT_EQ(renderer.FindLinkAt(*text, terms), std::nullopt) << "plain text";
  // Rich text is turned back on so that being hidden is the one reason left for finding no link.
  text->richText = true;
  o->SetActive(false);
  EXPECT_EQ(renderer.FindLinkAt(*text, terms), std::nullopt) << "hidden";
}

TEST_F(RendererTest, CaptureWithoutPixelsReportsWhy) {
  // A frame is drawn first, so the failures below come from the backend having no pixels and not
  // from nothing having been drawn.
  Frame();
  PixelImage image;
  EXPECT_FALSE(renderer.ReadPixels(image));
  std::string error;
  EXPECT_FALSE(renderer.WritePng(::testing::TempDir() + "/never.png", &error));
  // The message has to name the null backend, so that a caller can tell why no picture was
  // written.
  EXPECT_NE(error.find("null"), std::string::npos);
}

}  // namespace
}  // namespace engine
