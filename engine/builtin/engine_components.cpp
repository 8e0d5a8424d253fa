#include "engine/builtin/engine_components.h"

#include "engine/camera/camera.h"
#include "engine/camera/virtual_camera.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/spline/spline.h"
#include "engine/spline/spline_follower.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

namespace engine {

template <class C, class V>
using Setter = std::function<void(C&, V)>;

namespace {
template <class G>
void GraphicFields(TypeBuilder<G>& t) {
  // Members of the base, seen as members of the registered type.
  t.Field("color", static_cast<Color G::*>(&Graphic::color), Color::white())
      .Field("raycastTarget", static_cast<bool G::*>(&Graphic::raycastTarget), true);
}
}  // namespace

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
  auto image = r.Register<Image>("Image");
  GraphicFields(image);
  image.Field("sprite", &Image::sprite, std::string()).Field("preserveAspect", &Image::preserveAspect, false);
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
  auto text = r.Register<Text>("Text");
  GraphicFields(text);
  text.Field("text", &Text::text, std::string())
      .Field("fontSize", &Text::fontSize, 32.0f)
      .Field("alignment", &Text::alignment, TextAnchor::MiddleCenter)
      .Field("fontStyle", &Text::fontStyle, FontStyle::Normal)
      .Field("richText", &Text::richText, true)
      .Field("lineSpacing", &Text::lineSpacing, 1.0f);
  r.Register<Button>("Button")
      .Property("interactable", Setter<Button, bool>([](Button& b, bool on) { b.SetInteractable(on); }), true)
      .Property("targetGraphic", Setter<Button, Graphic*>([](Button& b, Graphic* g) { b.SetTargetGraphic(g); }));
}

void RegisterSplineComponents(ComponentRegistry& r) {
  r.Enum<SplineKind>("SplineKind", {{"Centripetal", SplineKind::kCentripetal}, {"Uniform", SplineKind::kUniform}});
  r.Register<Spline>("Spline")
      .Property("points", Setter<Spline, std::vector<Vector3>>([](Spline& s, std::vector<Vector3> p) {
                  s.SetPoints(std::move(p), std::vector<Vector3>(s.def().ups));
                }))
      .Property("ups", Setter<Spline, std::vector<Vector3>>([](Spline& s, std::vector<Vector3> u) {
                  s.SetPoints(std::vector<Vector3>(s.def().points), std::move(u));
                }))
      .Property("globalUp", Setter<Spline, Vector3>([](Spline& s, Vector3 up) { s.SetGlobalUp(up); }))
      .Property("kind", Setter<Spline, SplineKind>([](Spline& s, SplineKind k) { s.SetKind(k); }));
  r.Register<SplineFollower>("SplineFollower")
      .Property("speed", Setter<SplineFollower, float>([](SplineFollower& f, float v) { f.SetSpeed(v); }), 10.0f)
      .Property("playOnStart", Setter<SplineFollower, bool>([](SplineFollower& f, bool v) { f.SetPlayOnStart(v); }),
                true)
      .Property("startRelativePosition",
                Setter<SplineFollower, float>([](SplineFollower& f, float v) { f.SetStartRelativePosition(v); }), 0.0f)
      .Property("spline", Setter<SplineFollower, Spline*>([](SplineFollower& f, Spline* s) { f.SetSpline(s); }));
}

void RegisterCameraComponents(ComponentRegistry& r) {
  r.Register<Camera>("Camera")
      .Property("fieldOfView", Setter<Camera, float>([](Camera& c, float v) { c.SetFieldOfView(v); }), 60.0f)
      .Property("backgroundColor", Setter<Camera, Color>([](Camera& c, Color v) { c.SetBackgroundColor(v); }))
      .Property("clipPlanes", Setter<Camera, Vector2>([](Camera& c, Vector2 v) { c.SetClipPlanes(v.x, v.y); }));
  r.Enum<FollowSpace>("FollowSpace", {{"TargetHeading", FollowSpace::kTargetHeading},
                                      {"TargetLocal", FollowSpace::kTargetLocal},
                                      {"World", FollowSpace::kWorld}});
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

void RegisterPhysicsComponents(ComponentRegistry& r) {
  r.Register<Rigidbody>("Rigidbody")
      .Property("mass", Setter<Rigidbody, float>([](Rigidbody& b, float v) { b.SetMass(v); }), 1.0f)
      .Property("isKinematic", Setter<Rigidbody, bool>([](Rigidbody& b, bool v) { b.SetKinematic(v); }), false)
      .Property("useGravity", Setter<Rigidbody, bool>([](Rigidbody& b, bool v) { b.SetUseGravity(v); }), true)
      .Property("drag", Setter<Rigidbody, float>([](Rigidbody& b, float v) { b.SetDrag(v); }), 0.0f)
      .Property("angularDrag", Setter<Rigidbody, float>([](Rigidbody& b, float v) { b.SetAngularDrag(v); }), 0.05f);
  r.Register<BoxCollider>("BoxCollider")
      .Property("size", Setter<BoxCollider, Vector3>([](BoxCollider& c, Vector3 v) { c.SetSize(v); }), Vector3::one())
      .Property("center", Setter<BoxCollider, Vector3>([](BoxCollider& c, Vector3 v) { c.SetCenter(v); }),
                Vector3::zero())
      .Property("isTrigger", Setter<BoxCollider, bool>([](BoxCollider& c, bool v) { c.SetTrigger(v); }), false);
}

void RegisterEngineComponents(ComponentRegistry& r) {
  RegisterUiComponents(r);
  RegisterSplineComponents(r);
  RegisterCameraComponents(r);
  RegisterPhysicsComponents(r);
}

}  // namespace engine
