/*
 * Tells the component registry which engine types content files can name, with their fields, enum
 * names and defaults. RegisterEngineComponents calls one function for each area. Field binds a
 * member directly, while Property passes the value to a small lambda, which calls a setter, writes
 * into a nested definition or splits a packed value. Enums and the Graphic base are registered
 * ahead of the types that use them. Beside the tables are SceneLook's Awake, which fills the
 * world's render settings, and the helpers through which renderers share built-in meshes but get
 * materials of their own.
 */
#include "engine/builtin/engine_components.h"

#include "engine/audio/audio_source.h"

#include "engine/builtin/road.h"
#include "engine/builtin/terrain.h"
#include "engine/camera/camera.h"
#include "engine/camera/camera_brain.h"
#include "engine/camera/virtual_camera.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particle_system.h"
#include "engine/render/render_settings.h"
#include "engine/render/trail_renderer.h"
#include "engine/spline/spline.h"
#include "engine/spline/spline_follower.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_mask.h"

namespace engine {

// Wrapping a lambda in this type spells out the component C and the value type V; a bare lambda
// has no such template arguments to deduce from. V can be a plain value, an enum, a list, a
// pointer to another object or component, or a shared_ptr to an asset.
template <class C, class V>
using Setter = std::function<void(C&, V)>;

// The rectangle's values go through its setters, while Canvas, Image and Text have theirs written
// straight into members. The RectTransform defaults describe a 100 by 100 box with anchors and
// pivot in the middle and no offset.
void RegisterUiComponents(ComponentRegistry& r) {
  r.Register<RectTransform>("RectTransform")
      .Property("anchorMin", Setter<RectTransform, Vector2>([](RectTransform& t, Vector2 v) { t.SetAnchorMin(v); }),
                Vector2(0.5f, 0.5f))
      .Property("anchorMax", Setter<RectTransform, Vector2>([](RectTransform& t, Vector2 v) { t.SetAnchorMax(v); }),
                Vector2(0.5f, 0.5f))
      .Property("pivot", Setter<RectTransform, Vector2>([](RectTransform& t, Vector2 v) { t.SetPivot(v); }),
                Vector2(0.5f, 0.5f))
      .Property("sizeDelta", Setter<RectTransform, Vector2>([](RectTransform& t, Vector2 v) { t.SetSizeDelta(v); }),
                Vector2(100, 100))
      .Property("anchoredPosition",
                Setter<RectTransform, Vector2>([](RectTransform& t, Vector2 v) { t.SetAnchoredPosition(v); }),
                Vector2(0, 0));
  r.Register<Canvas>("Canvas")
      .Field("sortingOrder", &Canvas::sortingOrder, 0)
      .Field("overrideSorting", &Canvas::overrideSorting, false)
      .Field("referenceResolution", &Canvas::referenceResolution, Vector2(540, 1170))
      .Field("matchWidthOrHeight", &Canvas::matchWidthOrHeight, 0.5f);
  // Registered without fields: a file can add the mask but has nothing to set on it.
  r.Register<RectMask>("RectMask");
  // Images and texts inherit these.
  r.RegisterBase<Graphic>("Graphic")
      .Field("color", &Graphic::color, Color::white())
      .Field("raycastTarget", &Graphic::raycastTarget, true)
      .Field("maskable", &Graphic::maskable, true);
  r.Register<Image>("Image")
      .Field("sprite", &Image::sprite, Sprite()).Field("preserveAspect", &Image::preserveAspect, false);
  // The strings are what content files contain, so the C++ names may change freely, but changing a
  // string breaks the files that use it. A value added to the enum also needs an entry here before
  // a file can name it.
  r.Enum<TextAnchor>("TextAnchor", {{"UpperLeft", TextAnchor::UpperLeft},
                                    {"UpperCenter", TextAnchor::UpperCenter},
                                    {"UpperRight", TextAnchor::UpperRight},
                                    {"MiddleLeft", TextAnchor::MiddleLeft},
                                    {"MiddleCenter", TextAnchor::MiddleCenter},
                                    {"MiddleRight", TextAnchor::MiddleRight},
                                    {"LowerLeft", TextAnchor::LowerLeft},
                                    {"LowerCenter", TextAnchor::LowerCenter},
                                    {"LowerRight", TextAnchor::LowerRight}});
  r.Enum<FontStyle>("FontStyle", {{"Normal", FontStyle::Normal}, {"Bold", FontStyle::Bold}});
  r.Enum<HorizontalWrapMode>("HorizontalWrapMode",
                             {{"Wrap", HorizontalWrapMode::Wrap}, {"Overflow", HorizontalWrapMode::Overflow}});
  r.Register<Text>("Text")
      .Field("text", &Text::text, std::string())
      .Field("fontSize", &Text::fontSize, 32.0f)
      .Field("alignment", &Text::alignment, TextAnchor::MiddleCenter)
      .Field("fontStyle", &Text::fontStyle, FontStyle::Normal)
      .Field("richText", &Text::richText, true)
      .Field("lineSpacing", &Text::lineSpacing, 1.0f)
      .Field("horizontalOverflow", &Text::horizontalOverflow, HorizontalWrapMode::Wrap)
      // Without defaults here: the class's values (no outline) stand when a file leaves these out.
      .Field("outlineColor", &Text::outlineColor)
      .Field("outlineWidth", &Text::outlineWidth);
  // interactable and targetGraphic go through setters, so what the button does on such a change
  // also happens on loading; the tints are plain members. The target is a Graphic pointer, so it
  // can be an image or a text.
  r.Register<Button>("Button")
      .Property("interactable", Setter<Button, bool>([](Button& b, bool on) { b.SetInteractable(on); }), true)
      .Property("targetGraphic", Setter<Button, Graphic*>([](Button& b, Graphic* g) { b.SetTargetGraphic(g); }))
      // Without defaults here: the class's values stand when a file leaves these out.
      .Field("normalTint", &Button::normalTint)
      .Field("highlightedTint", &Button::highlightedTint)
      .Field("pressedTint", &Button::pressedTint)
      .Field("disabledTint", &Button::disabledTint)
      .Field("fadeDuration", &Button::fadeDuration);
}

// A file sets points and ups as two properties, but the spline takes both lists in one SetPoints
// call. Each setter therefore passes along the list it does not change, as def() holds it at that
// moment. An empty list in its place would throw away what the other property had set.
void RegisterSplineComponents(ComponentRegistry& r) {
  // File names leave out the k of the C++ names: "Uniform" stands for kUniform.
  r.Enum<SplineKind>("SplineKind", {{"Centripetal", SplineKind::kCentripetal}, {"Uniform", SplineKind::kUniform}});
  r.Register<Spline>("Spline")
      .Property("points", Setter<Spline, std::vector<Vector3>>([](Spline& s, std::vector<Vector3> p) {
                  // The ups are copied out first, because the list read here is part of the same
                  // spline that SetPoints changes.
                  s.SetPoints(std::move(p), std::vector<Vector3>(s.def().ups));
                }))
      .Property("ups", Setter<Spline, std::vector<Vector3>>([](Spline& s, std::vector<Vector3> u) {
                  // The mirror case: the spline's own points are copied and the new ups moved in.
                  s.SetPoints(std::vector<Vector3>(s.def().points), std::move(u));
                }))
      .Property("globalUp", Setter<Spline, Vector3>([](Spline& s, Vector3 up) { s.SetGlobalUp(up); }))
      .Property("kind", Setter<Spline, SplineKind>([](Spline& s, SplineKind k) { s.SetKind(k); }));
  // speed, playOnStart and startRelativePosition fall back on 10, true and 0. spline points to
  // another component and has no default here, so a file has to name the one to follow.
  r.Register<SplineFollower>("SplineFollower")
      .Property("speed", Setter<SplineFollower, float>([](SplineFollower& f, float v) { f.SetSpeed(v); }), 10.0f)
      .Property("playOnStart", Setter<SplineFollower, bool>([](SplineFollower& f, bool v) { f.SetPlayOnStart(v); }),
                true)
      .Property("startRelativePosition",
                Setter<SplineFollower, float>([](SplineFollower& f, float v) { f.SetStartRelativePosition(v); }), 0.0f)
      .Property("spline", Setter<SplineFollower, Spline*>([](SplineFollower& f, Spline* s) { f.SetSpline(s); }));
}

// A Range applies to the entry just before it, so a new field must not be put between the two:
// boxCount has 0 to 10000 and seed 0 to 1000000. Road's values are members of the component, while
// Terrain's, apart from its spline, are written into its def with no setter call. The seed comes
// in as a signed int and is cast to unsigned; its range starts at 0, as -1 would turn into
// 4294967295.
void RegisterRoadComponents(ComponentRegistry& r) {
  // The defaults are the class's.
  r.Register<Road>("Road")
      .Field("spline", &Road::spline)
      .Field("width", &Road::width)
      .Field("thickness", &Road::thickness)
      .Field("segmentLength", &Road::segmentLength)
      .Field("uvMetresPerRepeat", &Road::uvMetresPerRepeat)
      .Field("boxLength", &Road::boxLength)
      .Field("boxCount", &Road::boxCount)
      .Range(0, 10000)
      .Field("colliders", &Road::colliders)
      .Field("material", &Road::material);
  // The defaults are TerrainDef's.
  r.Register<Terrain>("Terrain")
      .Field("spline", &Terrain::spline)
      .Property("roadWidth", Setter<Terrain, float>([](Terrain& t, float v) { t.def.roadWidth = v; }))
      .Property("hillHeight", Setter<Terrain, float>([](Terrain& t, float v) { t.def.hillHeight = v; }))
      .Property("seed", Setter<Terrain, int>([](Terrain& t, int v) { t.def.seed = static_cast<std::uint32_t>(v); }))
      .Range(0, 1000000)
      .Property("grass", Setter<Terrain, Color>([](Terrain& t, Color c) { t.def.grass = c; }))
      .Property("dirt", Setter<Terrain, Color>([](Terrain& t, Color c) { t.def.dirt = c; }))
      .Property("asphalt", Setter<Terrain, Color>([](Terrain& t, Color c) { t.def.asphalt = c; }));
}

// Some properties pack two numbers into a Vector2, and the lambda hands x and y on as separate
// arguments: clipPlanes goes to SetClipPlanes and damping to SetDamping. The order in the file is
// thus the order of those arguments.
void RegisterCameraComponents(ComponentRegistry& r) {
  r.Register<Camera>("Camera")
      .Property("fieldOfView", Setter<Camera, float>([](Camera& c, float v) { c.SetFieldOfView(v); }), 60.0f)
      .Property("backgroundColor", Setter<Camera, Color>([](Camera& c, Color v) { c.SetBackgroundColor(v); }))
      .Property("clipPlanes", Setter<Camera, Vector2>([](Camera& c, Vector2 v) { c.SetClipPlanes(v.x, v.y); }))
      // Seconds the main camera eases between two live virtual cameras; the world's camera brain
      // holds it, so the camera that sets it last wins.
      .Property("defaultBlend", Setter<Camera, float>([](Camera& c, float seconds) {
                  // The value goes to a service of the camera's world, not to the camera, so the
                  // camera must already belong to a world when this property is applied.
                  c.world().GetService<CameraBrain>().SetDefaultBlend(seconds);
                }));
  // These names also drop the k: "World" stands for kWorld.
  r.Enum<FollowSpace>("FollowSpace", {{"TargetHeading", FollowSpace::kTargetHeading},
                                      {"TargetLocal", FollowSpace::kTargetLocal},
                                      {"World", FollowSpace::kWorld}});
  // follow and lookAt are separate references to game objects, so a camera can move with one
  // object and aim at another. Only priority has a default here, 10; for the rest the class's
  // values stand.
  r.Register<VirtualCamera>("VirtualCamera")
      .Property("priority", Setter<VirtualCamera, int>([](VirtualCamera& c, int v) { c.SetPriority(v); }), 10)
      .Property("follow", Setter<VirtualCamera, GameObject*>([](VirtualCamera& c, GameObject* g) { c.SetFollow(g); }))
      .Property("lookAt", Setter<VirtualCamera, GameObject*>([](VirtualCamera& c, GameObject* g) { c.SetLookAt(g); }))
      .Property("followOffset",
                Setter<VirtualCamera, Vector3>([](VirtualCamera& c, Vector3 v) { c.SetFollowOffset(v); }))
      .Property("followSpace",
                Setter<VirtualCamera, FollowSpace>([](VirtualCamera& c, FollowSpace v) { c.SetFollowSpace(v); }))
      .Property("lookAtOffset",
                Setter<VirtualCamera, Vector3>([](VirtualCamera& c, Vector3 v) { c.SetLookAtOffset(v); }))
      .Property("damping", Setter<VirtualCamera, Vector2>([](VirtualCamera& c, Vector2 v) { c.SetDamping(v.x, v.y); }))
      .Property("fieldOfView", Setter<VirtualCamera, float>([](VirtualCamera& c, float v) { c.SetFieldOfView(v); }));
}

// No member is bound directly: each value goes through a method of the body or collider, so
// whatever that method does on a change also happens on loading. A body left at the defaults has
// mass 1, is moved by gravity and has a little angular drag. maxAngularVelocity has no default
// here and keeps the class's value.
void RegisterPhysicsComponents(ComponentRegistry& r) {
  r.Register<Rigidbody>("Rigidbody")
      .Property("mass", Setter<Rigidbody, float>([](Rigidbody& b, float v) { b.SetMass(v); }), 1.0f)
      .Property("isKinematic", Setter<Rigidbody, bool>([](Rigidbody& b, bool v) { b.SetKinematic(v); }), false)
      .Property("useGravity", Setter<Rigidbody, bool>([](Rigidbody& b, bool v) { b.SetUseGravity(v); }), true)
      .Property("drag", Setter<Rigidbody, float>([](Rigidbody& b, float v) { b.SetDrag(v); }), 0.0f)
      .Property("angularDrag", Setter<Rigidbody, float>([](Rigidbody& b, float v) { b.SetAngularDrag(v); }), 0.05f)
      .Property("maxAngularVelocity",
                Setter<Rigidbody, float>([](Rigidbody& b, float v) { b.SetMaxAngularVelocity(v); }));
  // The defaults give a solid box of size one, centred on its object.
  r.Register<BoxCollider>("BoxCollider")
      .Property("size", Setter<BoxCollider, Vector3>([](BoxCollider& c, Vector3 v) { c.SetSize(v); }), Vector3::one())
      .Property("center", Setter<BoxCollider, Vector3>([](BoxCollider& c, Vector3 v) { c.SetCenter(v); }),
                Vector3::zero())
      .Property("isTrigger", Setter<BoxCollider, bool>([](BoxCollider& c, bool v) { c.SetTrigger(v); }), false);
}

// Copies the look into the world's RenderSettings when the component awakes. A field changed later
// is not carried over by this method. The settings are one service for the whole world, so if two
// of these awake, the later one overwrites all that the earlier one set.
void SceneLook::Awake() {
  RenderSettings& settings = world().GetService<RenderSettings>();
  // A given skybox wins, and skyTop and skyHorizon are then not used; without one a sky material
  // is built from the two colours.
  settings.skybox = skybox ? skybox : Material::Sky(skyTop, skyHorizon);
  settings.ambientLight = ambient;
  // Alpha serves as the mark for "set": with alpha 0 the ground light takes the ambient colour,
  // whatever red, green and blue hold. Any alpha above 0, even 0.01, makes groundAmbient count.
  settings.ambientGroundLight = groundAmbient.a > 0.0f ? groundAmbient : ambient;
  settings.fogFromSky = fogFromSky;
  settings.fog = fog;
  // The mode is fixed because the look describes fog by a start and an end distance; a file has no
  // field to choose another.
  settings.fogMode = FogMode::Linear;
  settings.fogColor = fogColor;
  settings.fogStartDistance = fogStart;
  settings.fogEndDistance = fogEnd;
}

namespace {
// None and values without a case give null, which leaves a renderer without a mesh. A shape added
// to the enum needs a case here, or naming it has the same result.
std::shared_ptr<Mesh> BuildShape(MeshShape shape) {
  switch (shape) {
    case MeshShape::Box: return Mesh::Box();
    case MeshShape::Cylinder: return Mesh::Cylinder();
    case MeshShape::Plane: return Mesh::Plane();
    case MeshShape::Quad: return Mesh::Quad();
    case MeshShape::Sphere: return Mesh::Sphere();
    default: return nullptr;
  }
}

// One mesh per built-in shape and world, shared by every renderer that names it: a scene of
// thousands of boxes holds one box (and the GPU one copy of it), not thousands.
struct BuiltinShapes : WorldService {
  // Counts up to Sphere, taken as the last shape. If one is added after it, this line must name
  // the new one; until then MakeShape finds its index out of range and builds it anew for each
  // renderer.
  static constexpr std::size_t kCount = static_cast<std::size_t>(MeshShape::Sphere) + 1;
  explicit BuiltinShapes(World&) {}
  // The entries start null and are filled on first use. Each one holds a reference of its own, so
  // a mesh stays alive as long as this service, even when no renderer uses it any more.
  std::shared_ptr<Mesh> meshes[kCount];
};

// Returns the current world's shared mesh for a shape, building it at the first request. None, an
// index past the table, or having no current world goes straight to BuildShape and nothing is
// kept. As the result is shared, editing the mesh of one renderer would change all the others with
// that shape.
std::shared_ptr<Mesh> MakeShape(MeshShape shape) {
  auto index = static_cast<std::size_t>(shape);
  World* world = World::Current();
  if (shape == MeshShape::None || !world || index >= BuiltinShapes::kCount) return BuildShape(shape);
  // A reference to the table's entry, so the assignment below fills the table itself; the caller
  // gets a copy of the pointer.
  std::shared_ptr<Mesh>& mesh = world->GetService<BuiltinShapes>().meshes[index];
  if (!mesh) mesh = BuildShape(shape);
  return mesh;
}

// The colour shorthands of a renderer change a material of its own: a copy of the shared one it
// may have been given, so the change never reaches the other renderers using that material.
Material& OwnMaterial(MeshRenderer& m) {
  // Each call copies again, and the copies build on each other. With "color" and "lit" in a file,
  // the first call copies the shared material and sets the colour; the second copies that copy,
  // colour included, and sets lit. Without a material the copy starts from a default one. A
  // material assigned afterwards would replace the copy and lose these changes.
  m.material = std::make_shared<Material>(m.material ? *m.material : Material());
  return *m.material;
}
}  // namespace

// Material is registered as an asset, a file of its own that several renderers can name, while the
// others are components on objects. This is why the MeshRenderer shorthands go through
// OwnMaterial: writing to the shared material would recolour each renderer that uses it.
void RegisterRenderComponents(ComponentRegistry& r) {
  r.Enum<Surface>("Surface", {{"Plain", Surface::Plain},
                              {"Asphalt", Surface::Asphalt},
                              {"Grass", Surface::Grass},
                              {"Dirt", Surface::Dirt},
                              {"Brick", Surface::Brick},
                              {"Cardboard", Surface::Cardboard},
                              {"Plaster", Surface::Plaster},
                              {"Roof", Surface::Roof},
                              {"Wood", Surface::Wood},
                              {"Leaves", Surface::Leaves},
                              {"Metal", Surface::Metal}});
  // A new shape touches three places: this list, the switch in BuildShape and the count in
  // BuiltinShapes.
  r.Enum<MeshShape>("MeshShape", {{"None", MeshShape::None},
                                  {"Box", MeshShape::Box},
                                  {"Cylinder", MeshShape::Cylinder},
                                  {"Plane", MeshShape::Plane},
                                  {"Quad", MeshShape::Quad},
                                  {"Sphere", MeshShape::Sphere}});
  // Material files: "color" (alpha below 1 draws see-through), "lit", "fog", named colours, and
  // the two colours of a sky.
  r.Asset<Material>("Material")
      .Field("color", &Material::color)
      .Field("lit", &Material::lit)
      .Field("fog", &Material::receivesFog)
      .Field("surface", &Material::surface)
      .Property("colors", Setter<Material, std::map<std::string, Color>>([](Material& m, std::map<std::string, Color> c) {
                  // Sets only the colours the file names; others in the material stay as they are.
                  // skyTop and skyHorizon below go through SetColor too, under fixed names.
                  for (const auto& [name, color] : c) m.SetColor(name, color);
                }))
      .Property("skyTop", Setter<Material, Color>([](Material& m, Color c) { m.SetColor(Material::kSkyTopColor, c); }))
      .Property("skyHorizon",
                Setter<Material, Color>([](Material& m, Color c) { m.SetColor(Material::kSkyHorizonColor, c); }));
  // "material" first: the shorthands after it tint a copy of it.
  r.Register<MeshRenderer>("MeshRenderer")
      .Property("material", Setter<MeshRenderer, std::shared_ptr<Material>>(
                                [](MeshRenderer& m, std::shared_ptr<Material> mat) { m.material = std::move(mat); }))
      .Property("mesh", Setter<MeshRenderer, MeshShape>([](MeshRenderer& m, MeshShape s) { m.mesh = MakeShape(s); }),
                MeshShape::None)
      .Property("color", Setter<MeshRenderer, Color>([](MeshRenderer& m, Color c) { OwnMaterial(m).color = c; }))
      .Property("lit", Setter<MeshRenderer, bool>([](MeshRenderer& m, bool v) { OwnMaterial(m).lit = v; }))
      .Property("receivesFog",
                Setter<MeshRenderer, bool>([](MeshRenderer& m, bool v) { OwnMaterial(m).receivesFog = v; }))
      .Field("castShadows", &MeshRenderer::castShadows, true)
      .Property("surface",
                Setter<MeshRenderer, Surface>([](MeshRenderer& m, Surface s) { OwnMaterial(m).surface = s; }));
  r.Register<Light>("Light").Field("color", &Light::color, Color::white()).Field("intensity", &Light::intensity, 1.0f);
  // All the setters write into the system's def() without defaults, so what a file leaves out
  // keeps the definition's value. Two numbers are limited twice over or by range alone: burstCount
  // has just its Range of 0 to 10000, while the maxParticles setter also turns a negative number
  // such as -5 into 0.
  r.Register<ParticleSystem>("ParticleSystem")
      .Property("duration", Setter<ParticleSystem, float>([](ParticleSystem& p, float v) { p.def().duration = v; }))
      .Property("looping", Setter<ParticleSystem, bool>([](ParticleSystem& p, bool v) { p.def().looping = v; }))
      .Property("playOnAwake", Setter<ParticleSystem, bool>([](ParticleSystem& p, bool v) { p.def().playOnAwake = v; }))
      .Property("startLifetime",
                Setter<ParticleSystem, float>([](ParticleSystem& p, float v) { p.def().startLifetime = v; }))
      .Property("startSpeed", Setter<ParticleSystem, Vector2>([](ParticleSystem& p, Vector2 v) {
                  // The pair is the lower bound, then the upper: (2, 5) sets a minimum of 2 and a
                  // maximum of 5. Nothing here swaps a pair given the wrong way round.
                  p.def().startSpeedMin = v.x;
                  p.def().startSpeedMax = v.y;
                }))
      .Property("startSize", Setter<ParticleSystem, Vector2>([](ParticleSystem& p, Vector2 v) {
                  // Packed like the speed, with the smallest size first.
                  p.def().startSizeMin = v.x;
                  p.def().startSizeMax = v.y;
                }))
      .Property("startColorA", Setter<ParticleSystem, Color>([](ParticleSystem& p, Color c) { p.def().startColorA = c; }))
      .Property("startColorB", Setter<ParticleSystem, Color>([](ParticleSystem& p, Color c) { p.def().startColorB = c; }))
      .Property("gravityModifier",
                Setter<ParticleSystem, float>([](ParticleSystem& p, float v) { p.def().gravityModifier = v; }))
      .Property("emissionRate",
                Setter<ParticleSystem, float>([](ParticleSystem& p, float v) { p.def().emissionRate = v; }))
      .Property("burstCount", Setter<ParticleSystem, int>([](ParticleSystem& p, int v) { p.def().burstCount = v; }))
      .Range(0, 10000)
      .Property("coneAngle", Setter<ParticleSystem, float>([](ParticleSystem& p, float v) { p.def().coneAngle = v; }))
      .Property("fadeOut", Setter<ParticleSystem, bool>([](ParticleSystem& p, bool v) { p.def().fadeOut = v; }))
      .Property("maxParticles",
                Setter<ParticleSystem, int>([](ParticleSystem& p, int v) { p.def().maxParticles = v > 0 ? v : 0; }))
      .Range(0, 10000);
  // emitting is a member of the renderer itself, while time, widths and colours are written into
  // its def().
  r.Register<TrailRenderer>("TrailRenderer")
      .Field("emitting", &TrailRenderer::emitting, true)
      .Property("time", Setter<TrailRenderer, float>([](TrailRenderer& t, float v) { t.def().time = v; }))
      .Property("width", Setter<TrailRenderer, Vector2>([](TrailRenderer& t, Vector2 v) {
                  // x is the width at the start of the trail and y at its end, so (0.5, 0)
                  // describes a trail that narrows to nothing.
                  t.def().startWidth = v.x;
                  t.def().endWidth = v.y;
                }))
      .Property("startColor", Setter<TrailRenderer, Color>([](TrailRenderer& t, Color c) { t.def().startColor = c; }))
      .Property("endColor", Setter<TrailRenderer, Color>([](TrailRenderer& t, Color c) { t.def().endColor = c; }));
  // The defaults are the class's.
  r.Register<SceneLook>("SceneLook")
      .Field("skybox", &SceneLook::skybox)
      .Field("skyTop", &SceneLook::skyTop)
      .Field("skyHorizon", &SceneLook::skyHorizon)
      .Field("ambient", &SceneLook::ambient)
      .Field("groundAmbient", &SceneLook::groundAmbient)
      .Field("fogFromSky", &SceneLook::fogFromSky)
      .Field("fog", &SceneLook::fog)
      .Field("fogColor", &SceneLook::fogColor)
      .Field("fogStart", &SceneLook::fogStart)
      .Field("fogEnd", &SceneLook::fogEnd);
}

// The one call that adds all these areas to a registry; a function for a new area has to be called
// from here too, or files cannot name its components. Roads come after rendering and splines,
// whose Material and Spline their fields refer to. The audio function sits with the audio code,
// where the component lists its fields in its own DeclareFields instead of in a table here.
void RegisterEngineComponents(ComponentRegistry& r) {
  RegisterRenderComponents(r);
  RegisterUiComponents(r);
  RegisterSplineComponents(r);
  RegisterCameraComponents(r);
  RegisterPhysicsComponents(r);
  RegisterRoadComponents(r);
  RegisterAudioComponents(r);
}

}  // namespace engine
