/*
 * Runs the engine's component types through real content files, from JSON on disk to live
 * components in a World. The fixture makes a temporary content root, points the world's
 * ContentService at it and registers the component types. The tests then write files, instantiate
 * them and inspect the components, the shared materials and meshes, the world's render settings or
 * the error text. Because ContentService caches what it loads, tests that rewrite a file under the
 * same name and need it read again call ClearCache first.
 */
#include "engine/builtin/engine_components.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "engine/camera/camera.h"
#include "engine/camera/camera_brain.h"
#include "engine/render/particle_system.h"
#include "engine/camera/virtual_camera.h"
#include "engine/content/content_service.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_settings.h"
#include "engine/spline/spline_follower.h"
#include "engine/ui/button.h"
#include "engine/core/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_mask.h"

namespace engine {
namespace {

// Holds one World and one content root per test. GoogleTest builds a new fixture for every TEST_F,
// so cached assets, render settings and files don't carry over from one test to the next.
class EngineComponentsTest : public ::testing::Test {
 protected:
  // Order matters here: the folder has to exist before Configure is given it, and the component
  // types have to be registered before a test instantiates a file that names them.
  EngineComponentsTest() {
    // A folder of its own: ctest runs each test in its own process, where the seed and even the
    // fixture's address can repeat.
    std::string pattern = (std::filesystem::temp_directory_path() / "varnhold-builtin-XXXXXX").string();
    // mkdtemp replaces the six X's inside the string's own buffer, so pattern can't be const and
    // holds the real folder name only after the call. On failure root stays empty, which the
    // destructor checks before deleting.
    if (mkdtemp(pattern.data()) != nullptr) root = pattern;
    EXPECT_FALSE(root.empty()) << "no temporary folder";
    std::ofstream(root / "FORMAT.md") << "fixture";
    content = &world.GetService<ContentService>();
    content->Configure({root});
    RegisterEngineComponents(content->registry());
  }
  // Members are destroyed after this body, so the files disappear while the world and its
  // ContentService still exist. Nothing may need to read from root during their destruction.
  ~EngineComponentsTest() override {
    if (!root.empty()) std::filesystem::remove_all(root);
  }
  // Takes a resource path without its extension, as content files spell it, and creates the
  // folders in between: "Materials/Glass" becomes Materials/Glass.json under root. An existing
  // file is replaced. The stream is a temporary, closed at the end of its statement, so the text
  // is on disk before the caller loads it.
  void Write(const std::string& name, const std::string& text) {
    std::filesystem::path file = root / (name + ".json");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // The parameter hides the fixture's root folder: here root is the object to search from. The
  // child at path must exist, since the result of Find is dereferenced without a check.
  MeshRenderer* RendererAt(GameObject* root, const char* path) {
    return root->transform().Find(path)->gameObject().GetComponent<MeshRenderer>();
  }

  std::filesystem::path root;
  World world;
  // Owned by world and borrowed here, so it is valid only as long as world is.
  ContentService* content;
};

// One file sets fields on many component types with values chosen to be recognisable, so a field
// that is dropped or sent to the wrong member shows up as a mismatch. It also covers references
// between objects, which the file writes as plain names.
TEST_F(EngineComponentsTest, EveryEngineTypeLoadsItsFields) {
  Write("Demo", R"({
    "name": "Demo",
    "children": [
      { "name": "Road", "components": [ { "type": "Spline", "fields": { "points": [[0,0,0],[0,-1,10],[0,-2,20]] } } ] },
      { "name": "Truck", "components": [
          { "type": "SplineFollower", "fields": { "spline": "Road", "speed": 4, "playOnStart": false } },
          { "type": "Rigidbody", "fields": { "mass": 1200, "isKinematic": true, "maxAngularVelocity": 3.5 } },
          { "type": "BoxCollider", "fields": { "size": [2, 2, 4], "isTrigger": true } } ] },
      { "name": "Crate", "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Box", "color": "#00FF00", "lit": false } } ] },
      { "name": "Look", "components": [ { "type": "SceneLook", "fields": { "fog": true, "fogEnd": 120, "skyTop": "#0000FF" } } ] },
      { "name": "Cam", "tag": "MainCamera", "components": [ { "type": "Camera", "fields": { "fieldOfView": 50, "defaultBlend": 0.75 } } ] },
      { "name": "Sparks", "components": [ { "type": "ParticleSystem", "fields": { "fadeOut": false, "maxParticles": 12 } } ] },
      { "name": "Follow", "components": [
          { "type": "VirtualCamera", "fields": { "priority": 20, "follow": "Truck", "lookAt": "Truck", "followOffset": [0, 4, -8] } } ] },
      { "name": "Canvas", "components": [ { "type": "Canvas", "fields": { "sortingOrder": 3 } } ], "children": [
          { "name": "Label", "components": [
              { "type": "RectTransform", "fields": { "anchorMin": [0, 1], "anchorMax": [0, 1], "sizeDelta": [200, 50], "anchoredPosition": [110, -40] } },
              { "type": "Text", "fields": { "text": "<b>Hi</b>", "fontSize": 40, "alignment": "UpperLeft", "color": "#FF0000", "horizontalOverflow": "Overflow" } } ] },
          { "name": "Go", "components": [ { "type": "Image" }, { "type": "Button", "fields": {
              "interactable": false, "disabledTint": "#336699", "highlightedTint": [0.5, 0.5, 0.5], "fadeDuration": 0.25 } } ] },
          { "name": "List", "components": [ { "type": "RectMask" } ], "children": [
              { "name": "Row", "components": [ { "type": "Image", "fields": { "maskable": false } } ] } ] } ] }
    ]
  })");
  GameObject* demo = content->Instantiate("Demo");
  ASSERT_NE(demo, nullptr);
  auto* follower = demo->transform().Find("Truck")->gameObject().GetComponent<SplineFollower>();
  ASSERT_NE(follower, nullptr);
  // The file says only "Road"; the loader has to find that object and hand over its Spline
  // component, as the field's type asks.
  EXPECT_EQ(follower->spline(), demo->transform().Find("Road")->gameObject().GetComponent<Spline>());
  EXPECT_FLOAT_EQ(follower->speed(), 4);
  // Lets the world run first. Without a step, isPlaying could be false merely because nothing had
  // started yet, and the check would say nothing about playOnStart.
  world.Step(0.5);
  EXPECT_FALSE(follower->isPlaying());  // playOnStart false
  auto* body = demo->transform().Find("Truck")->gameObject().GetComponent<Rigidbody>();
  EXPECT_FLOAT_EQ(body->mass(), 1200);
  EXPECT_TRUE(body->isKinematic());
  EXPECT_FLOAT_EQ(body->maxAngularVelocity(), 3.5f);
  auto* sparks = demo->transform().Find("Sparks")->gameObject().GetComponent<ParticleSystem>();
  EXPECT_FALSE(sparks->def().fadeOut);
  EXPECT_EQ(sparks->def().maxParticles, 12);
  // defaultBlend is written on the Camera component in the file, but its effect is read from the
  // world's CameraBrain service.
  EXPECT_FLOAT_EQ(world.GetService<CameraBrain>().defaultBlend(), 0.75f);
  auto* box = demo->transform().Find("Truck")->gameObject().GetComponent<BoxCollider>();
  EXPECT_EQ(box->size(), Vector3(2, 2, 4));
  EXPECT_TRUE(box->isTrigger());
  EXPECT_FLOAT_EQ(Camera::main(world)->fieldOfView(), 50);
  auto* vcam = demo->transform().Find("Follow")->gameObject().GetComponent<VirtualCamera>();
  EXPECT_EQ(vcam->priority(), 20);
  // Unlike the follower's spline, this reference resolves to the object itself, not to a component
  // on it.
  EXPECT_EQ(vcam->follow(), &demo->transform().Find("Truck")->gameObject());
  EXPECT_EQ(demo->transform().Find("Canvas")->gameObject().GetComponent<Canvas>()->sortingOrder, 3);
  auto* label = demo->transform().Find("Canvas/Label")->gameObject().GetComponent<Text>();
  EXPECT_EQ(label->text, "<b>Hi</b>");
  EXPECT_EQ(label->alignment, TextAnchor::UpperLeft);
  EXPECT_EQ(label->color, Color(1, 0, 0, 1));
  EXPECT_EQ(label->GetComponent<RectTransform>()->anchoredPosition(), Vector2(110, -40));
  EXPECT_EQ(label->horizontalOverflow, HorizontalWrapMode::Overflow);
  auto* go = demo->transform().Find("Canvas/Go")->gameObject().GetComponent<Button>();
  EXPECT_FALSE(go->interactable());
  // A colour given as three numbers gets alpha 1, just as the six-digit "#FF0000" does for the
  // label above.
  EXPECT_EQ(go->highlightedTint, Color(0.5f, 0.5f, 0.5f, 1));
  EXPECT_EQ(go->pressedTint, Button().pressedTint);  // left out: the class's value
  EXPECT_FLOAT_EQ(go->fadeDuration, 0.25f);
  EXPECT_EQ(go->GetComponent<Image>()->tint, Color::FromBytes(0x33, 0x66, 0x99));  // disabled at once
  EXPECT_NE(demo->transform().Find("Canvas/List")->gameObject().GetComponent<RectMask>(), nullptr);
  EXPECT_FALSE(demo->transform().Find("Canvas/List/Row")->gameObject().GetComponent<Image>()->maskable);
  auto* crate = demo->transform().Find("Crate")->gameObject().GetComponent<MeshRenderer>();
  ASSERT_TRUE(crate->mesh && crate->material);
  EXPECT_EQ(crate->material->color, Color(0, 1, 0, 1));
  EXPECT_FALSE(crate->material->lit);
  // SceneLook keeps no result of its own to test: it writes to the world's RenderSettings when it
  // wakes, so the outcome is read from there.
  RenderSettings& look = world.GetService<RenderSettings>();
  EXPECT_TRUE(look.fog);
  EXPECT_FLOAT_EQ(look.fogEndDistance, 120);
  // The file names no skybox, so this material is the gradient made from skyTop and skyHorizon.
  // Its top colour must be the file's "#0000FF", which reads as (0, 0, 1, 1).
  ASSERT_TRUE(look.skybox);
  EXPECT_EQ(look.skybox->GetColor(Material::kSkyTopColor), Color(0, 0, 1, 1));
}

// Follows one material file through renderers that name it, tint it, replace it or do without it.
// Later checks depend on earlier changes: the shared material is turned blue partway through and
// stays so until the end.
TEST_F(EngineComponentsTest, MaterialFilesAreSharedByEveryRendererThatNamesThem) {
  Write("Materials/Glass", R"({ "color": [0.6, 0.8, 1, 0.35], "lit": false, "fog": false, "colors": { "Color_58E0201D": "#102030" } })");
  Write("Props/Window", R"({ "name": "Window", "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Quad", "material": "Materials/Glass" } } ] })");
  Write("Street", R"({ "name": "Street", "children": [
      { "template": "Props/Window", "name": "A" },
      { "template": "Props/Window", "name": "B" },
      { "name": "Tinted", "components": [ { "type": "MeshRenderer", "fields": { "material": "Materials/Glass", "color": "#FF0000" } } ] },
      { "name": "Own", "components": [ { "type": "MeshRenderer", "fields": { "material": { "color": "#00FF00", "lit": false } } } ] },
      { "name": "Plain", "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Box" } } ] } ] })");
  GameObject* street = content->Instantiate("Street");
  ASSERT_NE(street, nullptr);
  Result<std::shared_ptr<Material>> glass = content->LoadAsset<Material>("Materials/Glass");
  ASSERT_TRUE(glass.ok()) << glass.ErrorText();
  EXPECT_EQ(glass.value->color, Color(0.6f, 0.8f, 1, 0.35f));
  // The file has no "surface" field; the material counts as transparent with its alpha of 0.35.
  EXPECT_TRUE(glass.value->transparent());
  EXPECT_FALSE(glass.value->lit);
  EXPECT_FALSE(glass.value->receivesFog);
  // Entries under "colors" are stored by their key as written. Each pair of hex digits is a byte
  // divided by 255, so 0x10 is 16 / 255, about 0.063.
  EXPECT_EQ(glass.value->GetColor("Color_58E0201D"), Color(0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 1));

  // Both copies hold the very material the service hands out: a change reaches both.
  EXPECT_EQ(RendererAt(street, "A")->material, glass.value);
  EXPECT_EQ(RendererAt(street, "B")->material, glass.value);
  glass.value->color = Color::blue();
  EXPECT_EQ(RendererAt(street, "B")->material->color, Color::blue());

  // A colour beside the material tints a copy of it; the shared one is untouched.
  MeshRenderer* tinted = RendererAt(street, "Tinted");
  EXPECT_NE(tinted->material, glass.value);
  EXPECT_EQ(tinted->material->color, Color::red());
  // The tint replaces only the colour; lit still has the false that came from the Glass file.
  EXPECT_FALSE(tinted->material->lit);
  EXPECT_EQ(glass.value->color, Color::blue());

  // A material written in place belongs to that renderer, one per copy of the template.
  MeshRenderer* own = RendererAt(street, "Own");
  EXPECT_EQ(own->material->color, Color::green());
  GameObject* second = content->Instantiate("Street");
  EXPECT_NE(RendererAt(second, "Own")->material, own->material);
  // The second street is built from the cache, so its window holds the same material object,
  // including the blue set above, and not a new one read from the file.
  EXPECT_EQ(RendererAt(second, "A")->material, glass.value);

  // Without any, a renderer draws with a white material of its own.
  ASSERT_TRUE(RendererAt(street, "Plain")->material);
  EXPECT_EQ(RendererAt(street, "Plain")->material->color, Color::white());
  EXPECT_NE(RendererAt(street, "Plain")->material, RendererAt(second, "Plain")->material);

  // Swapping a renderer's material changes that renderer only.
  RendererAt(street, "A")->material = own->material;
  // Only A's pointer was reassigned. Writing through the pointer, as with the blue above, would
  // have reached B as well.
  EXPECT_EQ(RendererAt(street, "B")->material, glass.value);

  // After the cache is cleared, the file is read again into a new material.
  content->ClearCache();
  // glass.value still keeps the old material alive, so the new one can't be given the same address
  // and the pointers can be compared reliably.
  EXPECT_NE(content->LoadAsset<Material>("Materials/Glass").value, glass.value);
}

// The gradient colours can also come from a material file, and the render settings must then hold
// that shared material itself, not a copy. A later change to the file's material therefore reaches
// the sky.
TEST_F(EngineComponentsTest, TheSkyIsAMaterialFile) {
  Write("Materials/Dusk", R"({ "skyTop": "#203060", "skyHorizon": "#F0A060" })");
  Write("Level", R"({ "name": "Level", "components": [ { "type": "SceneLook", "fields": { "skybox": "Materials/Dusk" } } ] })");
  ASSERT_NE(content->Instantiate("Level"), nullptr);
  RenderSettings& settings = world.GetService<RenderSettings>();
  std::shared_ptr<Material> dusk = content->LoadAsset<Material>("Materials/Dusk").value;
  ASSERT_TRUE(dusk);
  EXPECT_EQ(settings.skybox, dusk);
  // "#203060" splits into the bytes 0x20, 0x30 and 0x60; the first is 32 / 255, about 0.125.
  EXPECT_EQ(dusk->GetColor(Material::kSkyTopColor), Color(0x20 / 255.0f, 0x30 / 255.0f, 0x60 / 255.0f, 1));
  EXPECT_EQ(dusk->GetColor(Material::kSkyHorizonColor), Color(0xF0 / 255.0f, 0xA0 / 255.0f, 0x60 / 255.0f, 1));
}

// Runs a table of faulty materials through the same template and checks that loading fails with a
// message that leads to the mistake. Some cases fail in the material file, others in the value on
// the renderer.
TEST_F(EngineComponentsTest, BrokenMaterialsNameTheFileAndTheField) {
  struct Case {
    const char* what;
    std::string material;  // written to Materials/M unless empty
    // This is raw JSON pasted into the template, so a path carries its own quotes, while 3 or an
    // object stands bare.
    std::string field;     // the renderer's "material" value
    // Fragments that must all occur somewhere in the error text. The first case lists two: the
    // file that is missing, and the object, component and field that asked for it.
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"missing file", "", R"("Materials/Gone")",
       {"Materials/Gone.json: missing file", "object 'T', component 'MeshRenderer', field 'material': Material 'Materials/Gone' could not be loaded"}},
      {"bad colour in the file", R"({ "color": "#12" })", R"("Materials/M")", {"Materials/M.json: field 'color': '#12' is not a colour"}},
      {"unknown field in the file", R"({ "colour": "#123456" })", R"("Materials/M")",
       {"Materials/M.json: field 'colour': unknown field (declared: color, lit, fog, surface, colors, skyTop, skyHorizon)"}},
      {"a template where a material belongs", R"({ "name": "Box", "components": [] })", R"("Materials/M")",
       {"Materials/M.json: field 'name': unknown field"}},
      {"not an object", R"([1, 2])", R"("Materials/M")", {"Materials/M.json: a Material file is an object of fields, got array"}},
      {"malformed file", R"({ "color": )", R"("Materials/M")", {"Materials/M.json: malformed JSON"}},
      {"path leaving the content folder", "", R"("../Materials/M")", {"'.' and '..' are not allowed"}},
      {"wrong value type", "", "3", {"field 'material': expected a Material (a resource path, an object of its fields or null), got int"}},
      {"bad field written in place", "", R"({ "lit": "yes" })", {"field 'material.lit': expected bool, got string"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away the previous case's M.json, as several cases write none. The cache must go too,
    // because T and Materials/M are reused under the same names with different contents.
    std::filesystem::remove_all(root / "Materials");
    content->ClearCache();
    if (!c.material.empty()) Write("Materials/M", c.material);
    Write("T", R"({ "name": "T", "components": [ { "type": "MeshRenderer", "fields": { "material": )" + c.field + " } } ] }");
    Result<GameObject*> r = content->TryInstantiate("T");
    EXPECT_EQ(r.value, nullptr);
    for (const std::string& fragment : c.expected)
      EXPECT_NE(r.ErrorText().find(fragment), std::string::npos) << fragment << "\n" << r.ErrorText();
  }
  // Starts capturing only after the loop, so the message found below comes from this LoadAsset
  // call, which returns a null value and logs the reason.
  LogCapture log;
  EXPECT_FALSE(content->LoadAsset<Material>("Materials/Nothing").value);
  EXPECT_TRUE(log.Contains("Materials/Nothing.json: missing file"));
}

// Checks sprite paths while a file is being loaded, with one good picture, values that mean no
// picture, and paths that must be refused. The refusals cover the path's spelling as well as what
// it leads to on disk.
TEST_F(EngineComponentsTest, PicturesAreCheckedWhenTheFileLoads) {
  std::filesystem::create_directories(root / "Sprites");
  // Three letters are enough: the load succeeds with this file, so the check concerns the path and
  // the file's presence, not the picture data.
  std::ofstream(root / "Sprites" / "coin.png") << "png";
  // A folder with a picture's name, so that existing under the right name isn't sufficient to
  // pass.
  std::filesystem::create_directories(root / "Sprites" / "folder.png");
  // Lies beside root, not in it, and borrows root's unique name so that parallel test processes
  // don't collide. The destructor removes only root, which is why the test deletes this file
  // itself at the end.
  std::filesystem::path outside = root.parent_path() / (root.filename().string() + "-outside.png");
  std::ofstream(outside) << "png";
  // The link's own path is inside root while its target is not, so only following the link reveals
  // the problem.
  std::filesystem::create_symlink(outside, root / "Sprites" / "escape.png");
  auto image = [](const std::string& sprite) {
    return R"({ "name": "Hud", "children": [ { "name": "Coin", "components": [ { "type": "Image", "fields": { "sprite": )" +
           sprite + " } } ] } ] }";
  };
  Write("Good", image(R"("Sprites/coin")"));
  GameObject* good = content->Instantiate("Good");
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(good->transform().Find("Coin")->gameObject().GetComponent<Image>()->sprite, Sprite("Sprites/coin"));
  // Both values load without an error and leave the sprite empty.
  for (const char* none : {"null", R"("")"}) {
    Write("None", image(none));
    GameObject* o = content->Instantiate("None");
    ASSERT_NE(o, nullptr) << none;
    EXPECT_TRUE(o->transform().Find("Coin")->gameObject().GetComponent<Image>()->sprite.empty()) << none;
  }
  struct Case {
    const char* sprite;
    const char* problem;
  };
  // The sprite values are JSON text. In the backslash case the raw string keeps both backslashes,
  // and JSON then reads them as one.
  const Case cases[] = {
      {R"("Sprites/gone")", "missing file"},
      {R"("Sprites/Coin")", "missing file"},  // names are case-sensitive, as on the phone
      {R"("../secret")", "'.' and '..' are not allowed"},
      {R"("/etc/passwd")", "absolute paths are not allowed"},
      {R"("Sprites\\coin")", "backslashes are not allowed"},
      {R"("Sprites/escape")", "resolves outside the content root"},
      {R"("Sprites/folder")", "not a regular file"},
      {"7", "expected a sprite (a resource path or null), got int"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new name per case, Bad0, Bad1 and so on, avoids a cached template and lets the check below
    // tell which file the error blames.
    std::string name = "Bad" + std::to_string(n++);
    Write(name, image(c.sprite));
    ContentResult<GameObject*> r = content->TryInstantiate(name);
    ASSERT_FALSE(r.ok()) << c.sprite;
    std::string text = r.ErrorText();
    // The message has to give the whole route to the mistake. The object path starts with the name
    // written in the file, 'Hud', not with the resource name.
    for (const std::string& part : {name + ".json", std::string("object 'Hud/Coin'"), std::string("component 'Image'"),
                                    std::string("field 'sprite'"), std::string(c.problem)})
      EXPECT_NE(text.find(part), std::string::npos) << c.sprite << ": " << text;
  }
  std::filesystem::remove(outside);
}

TEST_F(EngineComponentsTest, UnknownFieldsNameTheDeclaredOnes) {
  Write("Bad", R"({ "components": [ { "type": "Text", "fields": { "size": 3 } } ] })");
  ContentResult<GameObject*> r = content->TryInstantiate("Bad");
  ASSERT_FALSE(r.ok());
  // "fontSize" occurs nowhere in the file, so finding it shows that the message lists the fields
  // Text does declare.
  EXPECT_NE(r.ErrorText().find("fontSize"), std::string::npos) << r.ErrorText();
}

// Compares mesh addresses within one instance and across two, since sharing has to hold for both.
TEST_F(EngineComponentsTest, BuiltInShapesAreSharedByEveryRendererThatNamesThem) {
  // A scene of many boxes holds one box mesh, not one per object.
  Write("Boxes", R"({"name": "Boxes", "children": [
    { "name": "A", "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Box" } } ] },
    { "name": "B", "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Box" } } ] },
    { "name": "C", "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Sphere" } } ] } ]})");
  GameObject* first = content->Instantiate("Boxes");
  GameObject* second = content->Instantiate("Boxes");
  ASSERT_TRUE(first && second);
  // Returns a bare pointer for comparing identity only; the renderers keep the meshes alive. The
  // named child must exist and have a MeshRenderer.
  auto mesh = [](GameObject* root, const char* name) {
    return root->transform().Find(name)->gameObject().GetComponent<MeshRenderer>()->mesh.get();
  };
  ASSERT_NE(mesh(first, "A"), nullptr);
  EXPECT_EQ(mesh(first, "A"), mesh(first, "B"));
  EXPECT_EQ(mesh(first, "A"), mesh(second, "A"));
  EXPECT_NE(mesh(first, "A"), mesh(first, "C"));
  // Equal pointers alone would also pass with the wrong shape, so the vertex count is compared
  // with that of a box made directly.
  EXPECT_EQ(mesh(first, "A")->positions.size(), Mesh::Box()->positions.size());
}

}  // namespace
}  // namespace engine
