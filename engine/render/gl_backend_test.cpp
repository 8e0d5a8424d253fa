/*
 * Builds small worlds in code, steps them once per frame through an offscreen OpenGL context, and
 * compares chosen pixels of the read-back image with colours worked out by hand. The fixture owns
 * the world and the platform. Its helpers add cameras, boxes and canvases, and Frame() ties
 * stepping and reading together, so a test changes the scene or the shared render settings and
 * then asks for another frame. Expected positions rest on the default camera at the origin looking
 * along +z with a 60 degree vertical view, and on a canvas whose units equal pixels. The drawing
 * backend must be released before the platform that holds its context.
 */
#include "engine/render/gl_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "engine/camera/camera.h"
#include "engine/platform/window.h"
#include "engine/render/offscreen_test_support.h"
#include "engine/render/display_settings.h"
#include "engine/render/light.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/render_settings.h"
#include "engine/render/renderer.h"
#include "engine/render/trail_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_mask.h"

namespace engine {
namespace {

// Width and height of the offscreen target. The pixel positions written out in the tests, such as
// 64 for the middle, assume 128 and must be worked out again if it changes.
constexpr int kSize = 128;

// Small scenes drawn offscreen through OpenGL and checked pixel by pixel.
class GlBackendTest : public ::testing::Test {
 protected:
  // The content folder is made before the renderer starts, so tests can drop pictures into it.
  // When the offscreen start fails this returns early, which is why TearDown checks the platform
  // before touching the renderer.
  void SetUp() override {
    content = std::filesystem::path(::testing::TempDir()) / "render_content";
    std::filesystem::create_directories(content / "Sprites");
    RendererDef rd;
    rd.contentRoot = content;
    if (!testing::StartOffscreenGl(world, kSize, kSize, platform, rd)) return;
    // With both ambient colours black, a lit surface gets light only from what the test itself
    // adds.
    settings().ambientLight = Color::black();
    settings().ambientGroundLight = Color::black();
  }
  void TearDown() override {
    // The GL objects go while their context still exists.
    if (platform) renderer().SetBackend(nullptr);
  }
  Renderer& renderer() { return world.GetService<Renderer>(); }
  RenderSettings& settings() { return world.GetService<RenderSettings>(); }
  // Tagged as the main camera and left at the origin looking along +z; tests that need another
  // view move it afterwards.
  Camera* AddCamera(Color background = Color::black()) {
    GameObject* o = world.CreateObject("Main Camera");
    o->SetTag(Camera::kMainCameraTag);
    auto* cam = o->AddComponent<Camera>();
    cam->SetBackgroundColor(background);
    return cam;
  }
  // Boxes are unlit unless asked otherwise, so the expected pixel is simply the material's colour.
  // Each box gets its own material and mesh. The position is the box's centre: a 1 m box at z 5
  // has its front face at 4.5.
  MeshRenderer* AddBox(Vector3 at, Color c, bool lit = false, Vector3 size = Vector3::one()) {
    GameObject* o = world.CreateObject("box");
    o->transform().SetPosition(at);
    auto mat = std::make_shared<Material>(c);
    mat->lit = lit;
    return o->AddComponent<MeshRenderer>(Mesh::Box(size), mat);
  }
  Canvas* AddCanvas() {
    auto* c = world.CreateObject("Canvas")->AddComponent<Canvas>();
    // The reference resolution equals the target size, so one canvas unit is one pixel and the
    // canvas centre falls at 64, 64.
    c->referenceResolution = {kSize, kSize};
    return c;
  }
  // Advances the world by one 60 Hz step and reads back what that step drew. Each call moves time
  // on, so settings changed between two calls show in the second image. A failed read is reported
  // but does not stop the test.
  PixelImage Frame() {
    world.Step(1.0 / 60.0);
    PixelImage image;
    EXPECT_TRUE(renderer().ReadPixels(image));
    EXPECT_EQ(image.width, kSize);
    return image;
  }
  // Pixel at x from the left and y from the bottom, like screen and canvas points.
  static Color At(const PixelImage& image, int x, int yUp) { return image.At(x, image.height - 1 - yUp); }
  // Alpha is not compared. The label tells apart the several pixels a test samples.
  static void ExpectColor(Color actual, Color expected, float tolerance, const std::string& where) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << where;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << where;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << where;
  }

  World world;
  // Members are destroyed in reverse order, so the platform and its context go before the world
  // and its renderer. That is why TearDown must drop the backend first.
  std::unique_ptr<Platform> platform;
  std::filesystem::path content;
};

TEST_F(GlBackendTest, SkyGradientRunsFromTheHorizonUpAndARedBoxShowsThroughTheCamera) {
  AddCamera(Color::green());
  Color top{0.1f, 0.2f, 0.9f}, horizon{0.9f, 0.9f, 0.8f};
  settings().skybox = Material::Sky(top, horizon);
  // The box is lit, so full red at its centre shows that the sun reaches the front face: ambient
  // light is still black here.
  auto* box = AddBox({0, 0, 5}, Color::red(), true);
  GameObject* sun = world.CreateObject("sun");
  sun->AddComponent<Light>();  // shines along +z onto the box's front face
  PixelImage image = Frame();
  ExpectColor(At(image, kSize / 2, kSize / 2), Color::red(), 0.02f, "box centre");
  // Top row: the view ray rises by atan(tan(30 deg) * ndc y).
  float ndcY = 1.0f - 1.0f / kSize;
  float rise = std::tan(30.0f * kDeg2Rad) * ndcY;
  // The sine of the ray's elevation, which is the y of its normalised direction. For the top row
  // ndcY is 0.992, rise 0.573 and t 0.497; easing lifts t to about 0.78, giving a colour near
  // 0.28, 0.35, 0.88.
  float t = rise / std::sqrt(1.0f + rise * rise);
  // Eased: the horizon's colour holds low, the top's fills the upper sky.
  t = 1.0f - std::pow(1.0f - t, 2.2f);
  ExpectColor(At(image, kSize / 2, kSize - 1), Color::Lerp(horizon, top, t), 0.02f, "sky top");
  ExpectColor(At(image, 2, 2), horizon, 0.02f, "below the horizon");
  // Unlit by a light facing away, the same face falls to the ambient level.
  sun->transform().SetEulerAngles({0, 180, 0});
  // Both ambient colours are equal, so the direction the face looks in does not matter and red
  // comes out at exactly half.
  settings().ambientLight = {0.5f, 0.5f, 0.5f};
  settings().ambientGroundLight = {0.5f, 0.5f, 0.5f};
  ExpectColor(At(Frame(), kSize / 2, kSize / 2), {0.5f, 0, 0}, 0.02f, "ambient only");
  // Seen from behind the camera nothing is drawn where the box was: the sky shows.
  box->transform().SetPosition({0, 0, -5});
  // Green tells the two apart: the red box has none, while the sky near the horizon has about 0.9.
  EXPECT_GT(At(Frame(), kSize / 2, kSize / 2).g, 0.5f);
}

TEST_F(GlBackendTest, MeshesDrawnAsOneInstancedDrawKeepTheirOwnPlaceScaleAndColour) {
  AddCamera();
  auto shared = Mesh::Box();
  struct Case {
    Vector3 at;
    float scale;
    Color color;
    int x, y;  // a pixel inside it
  };
  // At 10 m one metre is about 11 pixels of the 128; the camera looks along +z.
  const Case cases[] = {
      {{-2, 2, 10}, 1, Color::red(), 39, 89},
      {{2, 2, 10}, 1, Color::green(), 88, 89},
      {{0, -2, 10}, 2, Color::blue(), 64, 38},  // 2 m wide: x 52 to 76
  };
  for (const Case& c : cases) {
    MeshRenderer* r = AddBox(c.at, c.color);
    // Sharing one mesh is what lets the three boxes go into a single draw; AddBox gave each a mesh
    // of its own. Their materials stay separate, so colour has to travel per instance.
    r->mesh = shared;
    r->transform().SetLocalScale(Vector3::one() * c.scale);
  }
  PixelImage image = Frame();
  // The pixel checks below would also pass with three separate draws, so the batching is checked
  // here on the frame's draw plan.
  ASSERT_EQ(renderer().lastFrame().plan.main.size(), 1u) << "one draw for the three";
  for (const Case& c : cases) ExpectColor(At(image, c.x, c.y), c.color, 0.02f, "box at x " + std::to_string(c.x));
  ExpectColor(At(image, 64, 89), Color::black(), 0.02f, "between the two upper boxes");
  // The front face of the doubled box is 9 m away, where a metre is about 12.3 pixels, so it
  // starts near x 52. At scale 1 it would start near 58 and pixel 55 would be black.
  ExpectColor(At(image, 55, 38), Color::blue(), 0.02f, "the scaled box reaches out");
}

// A lit floor under a lit box, with the sun straight above: the shadow map or the blob darkens
// the floor under the box and nowhere else; without shadows the floor is lit evenly.
TEST_F(GlBackendTest, TheSunsShadowFallsUnderACasterAsAShadowMapOrABlob) {
  Camera* camera = AddCamera();
  camera->transform().SetPosition({0, 8, -8});
  camera->transform().SetEulerAngles({45, 0, 0});
  GameObject* sun = world.CreateObject("sun");
  sun->transform().SetEulerAngles({90, 0, 0});  // shining straight down
  sun->AddComponent<Light>();
  settings().ambientLight = {0.2f, 0.2f, 0.2f};
  // The floor is 0.1 m thick and centred at -0.05, which puts its top at y 0, the height of the
  // two sample points.
  AddBox({0, -0.05f, 0}, Color::white(), true, {30, 0.1f, 30});
  // A box 3.6 m wide 2 m above the floor; the camera looks under its front edge at the floor
  // below it.
  AddBox({0, 2.5f, 0}, Color::red(), true, {3.6f, 1, 3.6f});
  // The first point lies well inside the caster's 1.8 m half width yet stays visible: the line
  // from the camera to it passes y 2 at z -2.45, in front of the box's edge at -1.8. The second is
  // clear of the box's footprint.
  const Vector3 under{0.8f, 0, -0.6f}, open{5, 0, 0};
  // Projects a world point to a pixel, with y counted from the bottom as At expects, by mapping
  // -1..1 onto 0..128. It uses the matrices of the last drawn frame, so call it only after
  // Frame().
  auto pixel = [&](Vector3 p) {
    Matrix4x4 vp = renderer().lastFrame().projection * renderer().lastFrame().view;
    Vector3 c = vp.MultiplyPoint(p);
    return std::pair<int, int>{static_cast<int>((c.x * 0.5f + 0.5f) * kSize), static_cast<int>((c.y * 0.5f + 0.5f) * kSize)};
  };
  struct Case {
    ShadowMode mode;
    bool darker;
  };
  for (Case c : {Case{ShadowMode::Off, false}, Case{ShadowMode::Map, true}, Case{ShadowMode::Blobs, true}}) {
    settings().shadows = c.mode;
    settings().shadowMapSize = 1024;
    PixelImage image = Frame();
    auto [ux, uy] = pixel(under);
    auto [ox, oy] = pixel(open);
    float u = At(image, ux, uy).r, o = At(image, ox, oy).r;
    const std::string mode = std::to_string(static_cast<int>(c.mode));
    // Sun plus the 0.2 ambient exceeds 1 and is cut off at white, so open ground reads 1 in each
    // mode.
    EXPECT_NEAR(o, 1.0f, 0.03f) << "open ground in sun, mode " << mode;
    if (c.darker)
      EXPECT_LT(u, o - 0.25f) << "under the box, mode " << mode;
    else
      EXPECT_NEAR(u, o, 0.02f) << "no shadow, mode " << mode;
  }
}

TEST_F(GlBackendTest, AmbientLightComesFromTheSkyAboveAndTheGroundBelow) {
  // A lit grey box seen from in front and a little below: its front face looks sideways and its
  // underside down, and no sun shines. Sideways takes half of each ambient, down the ground's.
  AddCamera();
  settings().ambientLight = {0.8f, 0.8f, 0.8f};
  settings().ambientGroundLight = {0.2f, 0.2f, 0.2f};
  AddBox({0, 0, 5}, Color::white(), true, {1, 1, 1});
  // The underside is at y 1.5 and starts at z 2.5. The sampled ray, four rows below the top, rises
  // 0.546 per metre and meets it at about z 2.75, while the front face lies just above the view.
  AddBox({0, 2.0f, 4}, Color::white(), true, {3, 1, 3});  // its underside fills the top of the view
  PixelImage image = Frame();
  // Half of 0.8 plus half of 0.2 makes 0.5; the white material passes the light through unchanged.
  ExpectColor(At(image, kSize / 2, kSize / 2), {0.5f, 0.5f, 0.5f}, 0.02f, "a face looking sideways");
  ExpectColor(At(image, kSize / 2, kSize - 4), {0.2f, 0.2f, 0.2f}, 0.02f, "a face looking down");
}

TEST_F(GlBackendTest, SurfaceDetailBreaksUpAFlatColourUntilItIsSwitchedOff) {
  struct Case {
    Surface surface;
    bool detail;
    bool varied;
  };
  const Case cases[] = {{Surface::Plain, true, false}, {Surface::Grass, true, true}, {Surface::Asphalt, true, true},
                        {Surface::Cardboard, true, true}, {Surface::Grass, false, false}};
  AddCamera();
  settings().ambientLight = {0.6f, 0.6f, 0.6f};
  settings().ambientGroundLight = {0.6f, 0.6f, 0.6f};
  // The wall overfills the view: its half width is 6 m, while the view reaches only about 3.2 m at
  // its front face. No background pixel can add a colour to the count.
  MeshRenderer* wall = AddBox({0, 0, 6}, {0.5f, 0.6f, 0.4f}, true, {12, 12, 1});
  for (const Case& c : cases) {
    wall->material->surface = c.surface;
    settings().surfaceDetail = c.detail;
    PixelImage image = Frame();
    // Distinct colours in the whole image, with red, green and blue packed into one integer and
    // alpha left out. Even lighting makes an undetailed wall a single colour, so any variation
    // comes from the surface detail.
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
      colours.insert((std::uint32_t{image.rgba[i]} << 16) | (std::uint32_t{image.rgba[i + 1]} << 8) | image.rgba[i + 2]);
    if (c.varied)
      EXPECT_GT(colours.size(), 40u) << "surface " << static_cast<int>(c.surface);
    else
      EXPECT_EQ(colours.size(), 1u) << "surface " << static_cast<int>(c.surface) << ", detail " << c.detail;
  }
}

TEST_F(GlBackendTest, FogBlendsDistantSurfacesTowardsTheFogColour) {
  AddCamera();
  AddBox({0, 0, 10.5f}, Color::white());  // its front face is 10 m away
  settings().fog = true;
  settings().fogColor = Color::black();
  struct Case {
    FogMode mode;
    float start, end, density;
  };
  const Case cases[] = {
      {FogMode::Linear, 0, 20, 0},
      {FogMode::Linear, 5, 45, 0},
      {FogMode::Exponential, 0, 0, 0.05f},
      {FogMode::ExponentialSquared, 0, 0, 0.08f},
  };
  for (const Case& c : cases) {
    settings().fogMode = c.mode;
    settings().fogStartDistance = c.start;
    settings().fogEndDistance = c.end;
    settings().fogDensity = c.density;
    // White seen through black fog leaves a pixel equal to the visibility, so this holds the drawn
    // fog to the same function the settings offer on the CPU. By the usual formulas the cases give
    // 0.5, 0.875, about 0.61 and about 0.53.
    float v = settings().FogVisibility(10.0f);
    ExpectColor(At(Frame(), kSize / 2, kSize / 2), {v, v, v}, 0.02f, "mode " + std::to_string(static_cast<int>(c.mode)));
  }
  settings().fog = false;
  ExpectColor(At(Frame(), kSize / 2, kSize / 2), Color::white(), 0.01f, "fog off");
}

TEST_F(GlBackendTest, TransparentSurfacesBlendOverWhatIsBehindThem) {
  AddCamera();
  // Listed first, drawn last: the renderer draws opaque surfaces before blending.
  AddBox({0, 0, 4}, {1, 0, 0, 0.5f});
  AddBox({0, 0, 12}, Color::blue(), false, {10, 10, 1});
  PixelImage image = Frame();
  // Half red over full blue gives 0.5 of each, which holds only if the glass box blends one face
  // at this pixel; its back face blending too would raise red to 0.75.
  ExpectColor(At(image, kSize / 2, kSize / 2), {0.5f, 0, 0.5f}, 0.02f, "glass over the wall");
  // The glass covers about x 48 to 80 and the wall about 16 to 112, so pixel 20 sees the wall
  // alone.
  ExpectColor(At(image, 20, kSize / 2), Color::blue(), 0.02f, "wall beside the glass");
}

TEST_F(GlBackendTest, ParticlesAndTrailsDrawAsCameraFacingStrips) {
  AddCamera();
  ParticleSystemDef pd;
  // With no automatic play, emission, speed or fading, the single emitted particle stays still at
  // full colour and its pixel can be predicted.
  pd.playOnAwake = false;
  pd.emissionRate = 0;
  pd.startSpeedMin = pd.startSpeedMax = 0;
  pd.startSizeMin = pd.startSizeMax = 1.0f;
  pd.startColorA = pd.startColorB = Color::red();
  pd.fadeOut = false;
  GameObject* fx = world.CreateObject("sparks");
  fx->transform().SetPosition({0, 0.5f, 5});
  fx->AddComponent<ParticleSystem>(pd)->Emit(1);
  TrailRendererDef td;
  td.startWidth = td.endWidth = 0.5f;
  td.startColor = td.endColor = Color::green();
  td.minVertexDistance = 0.1f;
  GameObject* wheel = world.CreateObject("wheel");
  wheel->transform().SetPosition({-1.5f, -1.5f, 5});
  wheel->AddComponent<TrailRenderer>(td);
  // Stepping before each move lets the trail see the wheel at each stop. The 0.5 m moves are well
  // above the 0.1 m minimum distance, and the later Frame() call steps once more after the last
  // move.
  for (int i = 0; i < 6; ++i) {
    world.Step(1.0 / 60.0);
    wheel->transform().Translate({0.5f, 0, 0});
  }
  PixelImage frame = Frame();
  // 0.5 m up at 5 m is 0.17 of the half-height; 1.5 m down is 0.52 of it.
  ExpectColor(At(frame, 64, 64 + 11), Color::red(), 0.02f, "particle");
  // Across the trail (0.5 m, about 11 pixels): green along its middle, fading to its sides.
  float brightest = 0;
  int soft = 0;
  // The trail's middle lies near y 31 and it is about 11 pixels wide, so rows 22 to 40 cover it
  // with room on both sides. The peak must be known first, because the second pass counts a pixel
  // as soft relative to it.
  for (int y = 64 - 42; y <= 64 - 24; ++y) brightest = std::max(brightest, At(frame, 64, y).g);
  for (int y = 64 - 42; y <= 64 - 24; ++y) soft += At(frame, 64, y).g > 0.1f && At(frame, 64, y).g < brightest - 0.3f;
  EXPECT_GT(brightest, 0.85f) << "the trail's middle";
  EXPECT_GE(soft, 2) << "the trail's sides fade";
  ExpectColor(At(frame, 64, 64 - 52), Color::black(), 0.01f, "below the trail");
}

TEST_F(GlBackendTest, UiImageFillsItsRectangleOnlyAndHonoursRotation) {
  AddCamera(Color::black());
  Canvas* canvas = AddCanvas();
  Image* image = world.CreateObject("panel", &canvas->transform())->AddComponent<Image>();
  image->color = Color::yellow();
  image->rectTransform()->SetSize({40, 40});
  // The square covers 44 to 84 on both axes, so an offset of 17 is inside and 23 is outside.
  PixelImage frame = Frame();
  ExpectColor(At(frame, 64, 64), Color::yellow(), 0.02f, "centre");
  ExpectColor(At(frame, 64 + 17, 64 + 17), Color::yellow(), 0.02f, "inside a corner");
  ExpectColor(At(frame, 64 + 23, 64), Color::black(), 0.01f, "right of it");
  ExpectColor(At(frame, 64, 64 - 23), Color::black(), 0.01f, "below it");
  // Turned 45 degrees the square becomes a diamond: its old corners are empty.
  image->transform().SetLocalEulerAngles({0, 0, 45});
  frame = Frame();
  // The diamond reaches 20 times the root of 2, about 28.3 pixels, along each axis. The old corner
  // has offsets adding up to 34 and falls outside, while 26 along x is still inside.
  ExpectColor(At(frame, 64 + 17, 64 + 17), Color::black(), 0.01f, "old corner after turning");
  ExpectColor(At(frame, 64 + 26, 64), Color::yellow(), 0.02f, "diamond tip");
}

TEST_F(GlBackendTest, PicturesAreLoadedFromContentTheRightWayUp) {
  PixelImage picture;
  picture.width = 2;
  picture.height = 2;
  picture.rgba = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};  // red over blue
  // The first two pixels are the top row, so a picture loaded upside down would swap the colours
  // checked below. The sprite names the file relative to the content root and without its
  // extension.
  ASSERT_TRUE(WritePng(content / "Sprites" / "flag.png", picture));
  Canvas* canvas = AddCanvas();
  Image* image = world.CreateObject("flag", &canvas->transform())->AddComponent<Image>();
  image->sprite = Sprite("Sprites/flag");
  image->rectTransform()->SetSize({64, 64});
  PixelImage frame = Frame();
  // Each picture row spans 32 screen pixels with its centre 16 from the middle. Sampling at 24
  // stays clear of the border, where filtering could mix the two colours.
  ExpectColor(At(frame, 64, 64 + 24), Color::red(), 0.02f, "upper half");
  ExpectColor(At(frame, 64, 64 - 24), Color::blue(), 0.02f, "lower half");
}

TEST_F(GlBackendTest, TextDrawsInsideItsRectangleWithRichTextColours) {
  Canvas* canvas = AddCanvas();
  Text* text = world.CreateObject("label", &canvas->transform())->AddComponent<Text>();
  text->text = "<color=#FF0000>WWW</color>\nWWW";
  text->color = Color::green();
  text->fontSize = 28;
  text->alignment = TextAnchor::UpperLeft;
  text->rectTransform()->SetSize({100, 80});  // x 14..114, y 24..104 in screen pixels
  PixelImage frame = Frame();
  // Counts stand in for exact glyph shapes: enough strongly coloured pixels must appear for each
  // line, and no visible ink may fall outside the rectangle.
  int red = 0, green = 0, outside = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      Color c = At(frame, x, y);
      bool lit = c.r > 0.3f || c.g > 0.3f || c.b > 0.3f;
      bool inside = x >= 14 && x < 114 && y >= 24 && y < 104;
      if (lit && !inside) ++outside;
      if (c.r > 0.6f && c.g < 0.2f && y >= 64) ++red;     // first line, in the upper half
      if (c.g > 0.6f && c.r < 0.2f && y < 80) ++green;    // second line
    }
  EXPECT_GT(red, 40);
  EXPECT_GT(green, 40);
  EXPECT_EQ(outside, 0);
}

TEST_F(GlBackendTest, MaskedChildrenShowOnlyInsideTheMaskAndLaterGraphicsAreNotClipped) {
  Canvas* canvas = AddCanvas();
  // The parent is taken as a Component so that the canvas and an image can both serve, and each
  // rectangle is centred on its parent plus the offset.
  auto add = [&](const char* name, Component* parent, Vector2 pos, Vector2 size, Color color) {
    auto* image = world.CreateObject(name, &parent->transform())->AddComponent<Image>();
    image->color = color;
    image->rectTransform()->SetSize(size);
    image->rectTransform()->SetAnchoredPosition(pos);
    return image;
  };
  Image* panel = add("panel", canvas, {0, 0}, {60, 40}, {0.3f, 0.3f, 0.3f});  // x 34..94, y 44..84
  panel->gameObject().AddComponent<RectMask>();
  add("strip", panel, {0, 0}, {120, 10}, Color::red());                       // x 4..124
  auto* label = world.CreateObject("label", &panel->transform())->AddComponent<Text>();
  label->text = "WWWWWWWW";
  label->color = Color::white();
  label->fontSize = 16;
  // Overflow lets the line run past its 60 pixel rectangle, so the mask, not wrapping, has to cut
  // it off.
  label->horizontalOverflow = HorizontalWrapMode::Overflow;
  label->rectTransform()->SetSize({60, 20});
  label->rectTransform()->SetAnchoredPosition({0, 12});                         // y 66..86, text runs past x
  // A child of the canvas, not of the panel, added after the masked children. It shows only if
  // clipping ends with them.
  add("badge", canvas, {40, 0}, {20, 20}, Color::green());                    // after the mask: x 94..114
  PixelImage frame = Frame();
  std::string error;
  EXPECT_TRUE(WritePng(std::filesystem::path(::testing::TempDir()) / "render_mask.png", frame, &error)) << error;
  ExpectColor(At(frame, 64, 64), Color::red(), 0.02f, "strip inside the mask");
  ExpectColor(At(frame, 36, 64), Color::red(), 0.02f, "strip at the mask's left edge");
  ExpectColor(At(frame, 31, 64), Color::black(), 0.01f, "strip left of the mask");
  ExpectColor(At(frame, 10, 64), Color::black(), 0.01f, "strip far left");
  ExpectColor(At(frame, 104, 64), Color::green(), 0.02f, "a later graphic outside the mask");
  ExpectColor(At(frame, 64, 50), {0.3f, 0.3f, 0.3f}, 0.02f, "the mask's own picture");
  int textInside = 0, outside = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      Color c = At(frame, x, y);
      bool white = c.r > 0.6f && c.g > 0.6f && c.b > 0.6f;
      bool inMask = x >= 34 && x < 94 && y >= 44 && y < 84;
      if (white && inMask) ++textInside;
      // One test on red catches the strip, the text and the panel, since each has at least 0.3 of
      // it. The badge's own rectangle is left out.
      if (c.r > 0.1f && !inMask && !(x >= 94 && x < 114 && y >= 54 && y < 74)) ++outside;
    }
  EXPECT_GT(textInside, 40);
  EXPECT_EQ(outside, 0) << "nothing of the masked children leaks past the mask";
}

TEST_F(GlBackendTest, ALinkIsFoundWhereItsLettersAreOnScreen) {
  Canvas* canvas = AddCanvas();
  auto* text = world.CreateObject("consent", &canvas->transform())->AddComponent<Text>();
  text->text = "See <color=#FF0000><link=terms>Terms</link></color>\nand <color=#00FF00><link=privacy>Privacy</link></color>";
  text->color = Color::white();
  text->fontSize = 22;
  text->rectTransform()->SetSize({120, 60});
  PixelImage frame = Frame();
  std::string error;
  EXPECT_TRUE(WritePng(std::filesystem::path(::testing::TempDir()) / "render_links.png", frame, &error)) << error;
  // Where each colour is drawn, the hit test names that colour's link (or none for white).
  struct Ink {
    const char* name;
    std::function<bool(Color)> is;
    std::optional<std::string> link;
    int pixels = 0, hits = 0;
  };
  Ink inks[] = {
      {"red", [](Color c) { return c.r > 0.7f && c.g < 0.2f && c.b < 0.2f; }, "terms"},
      {"green", [](Color c) { return c.g > 0.7f && c.r < 0.2f && c.b < 0.2f; }, "privacy"},
      {"white", [](Color c) { return c.r > 0.7f && c.g > 0.7f && c.b > 0.7f; }, std::nullopt},
  };
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      for (Ink& ink : inks)
        if (ink.is(At(frame, x, y))) {
          ++ink.pixels;
          // Pixel centres, y up like the pointer.
          if (renderer().FindLinkAt(*text, {x + 0.5f, y + 0.5f}) == ink.link) ++ink.hits;
        }
  for (const Ink& ink : inks) {
    EXPECT_GT(ink.pixels, 30) << ink.name;
    // Equality is strict: a single inked pixel answered with the wrong link, or with a link under
    // white text, fails the test.
    EXPECT_EQ(ink.hits, ink.pixels) << ink.name;
  }
  // The text's rectangle covers x 4 to 124 and y 34 to 94, so this point is outside it.
  EXPECT_EQ(renderer().FindLinkAt(*text, {2, 2}), std::nullopt);
}

TEST_F(GlBackendTest, ScreenshotsRoundTripThroughPng) {
  AddCamera(Color(0.2f, 0.4f, 0.6f));
  // The image is not needed here, but a frame has to be drawn before the renderer can write one
  // out.
  Frame();
  std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "render_shot.png";
  std::string error;
  ASSERT_TRUE(renderer().WritePng(file, &error)) << error;
  PixelImage back;
  ASSERT_TRUE(LoadPicture(file, back, &error)) << error;
  EXPECT_EQ(back.width, kSize);
  EXPECT_EQ(back.height, kSize);
  // These values are whole steps in 8 bits (51, 102 and 153), so the trip through the file costs
  // no rounding. The background is uniform, so row order does not matter.
  ExpectColor(back.At(5, 5), {0.2f, 0.4f, 0.6f}, 0.01f, "background");
}

TEST_F(GlBackendTest, AScaledRenderSizeIsDrawnOffScreenAndReadBackAtThatSize) {
  world.GetService<DisplaySettings>().SetRenderScale(0.5f);
  AddCamera(Color(0.2f, 0.4f, 0.6f));
  AddBox({0, 0, 5}, Color(1, 0, 0));
  // Steps and reads by hand because Frame() expects the full width, while half scale gives a 64 by
  // 64 image.
  world.Step(1.0 / 60.0);
  PixelImage image;
  ASSERT_TRUE(renderer().ReadPixels(image));
  EXPECT_EQ(image.width, kSize / 2);
  EXPECT_EQ(image.height, kSize / 2);
  ExpectColor(At(image, kSize / 4, kSize / 4), {1, 0, 0}, 0.01f, "box in the middle");
  ExpectColor(At(image, 1, 1), {0.2f, 0.4f, 0.6f}, 0.01f, "background");
  // Back at full size the window is drawn straight again.
  world.GetService<DisplaySettings>().SetRenderScale(1.0f);
  ExpectColor(At(Frame(), kSize / 2, kSize / 2), {1, 0, 0}, 0.01f, "box at full size");
}

}  // namespace
}  // namespace engine
