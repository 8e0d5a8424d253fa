/*
 * Feeds small JSON templates and scenes to ContentService and compares the objects, event order,
 * returned errors and log lines that come back. The fixture makes a fresh World and a temporary
 * content root per test, then registers the local component types below. A test writes files,
 * loads them through an Instantiate, Preload or LoadScene call, and inspects the result. Component
 * callbacks report through a global pointer to the fixture's event list, which makes the wake
 * order visible. Destruction and deferred scene swaps show up after world.Step, so tests of those
 * step the world before checking.
 */
#include "engine/content/content_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Used both as a plain field value and as a map key, so its names are read in both places:
// "_kind": "Front" and "_byKind": {"Rear": 2}. The names come from the fixture's Enum
// registration.
enum class WheelKind { Front, Rear };

// A table type like the maker's designer tables: insertion order, Set and Clear.
template <class K, class V>
class MiniTable {
 public:
  // A linear search keeps the insertion order. Setting an existing key replaces its value in
  // place: Set("a", 1), Set("b", 2), Set("a", 3) leaves a = 3 followed by b = 2.
  void Set(const K& k, V v) {
    for (auto& e : entries)
      if (e.first == k) {
        e.second = std::move(v);
        return;
      }
    entries.emplace_back(k, std::move(v));
  }
  void Clear() { entries.clear(); }
  // Public so that a test can check positions as well as contents.
  std::vector<std::pair<K, V>> entries;
};

// Registered with RegisterBase, so a file cannot create one, but its weight field passes to Wheel
// and SpareWheel. A field declared as Part* accepts either of them.
class Part : public Component {
 public:
  float weight = 0;
};

class Wheel : public Part {
 public:
  float radius() const { return _radius; }
  Color tint() const { return _tint; }
  WheelKind kind() const { return _kind; }
  // A static member, because the pointers to the private fields can be formed inside the class.
  // The fixture's Register<Wheel>("Wheel") adds no fields of its own, so these declarations are
  // the ones the tests see.
  static void DeclareFields(TypeBuilder<Wheel>& t) {
    t.Field("_radius", &Wheel::_radius, 0.4f).Field("_tint", &Wheel::_tint).Field("_kind", &Wheel::_kind, WheelKind::Front);
  }

 private:
  // The starting values differ from the declared defaults on purpose of comparison: radius 0
  // against 0.4 and Rear against Front. A test that reads 0.4 therefore knows that the default was
  // written. The tint has no declared default, so white stays.
  float _radius = 0;
  Color _tint = Color::white();
  WheelKind _kind = WheelKind::Rear;
};

// Declares only its own field; the wheel's and the part's come with it.
class SpareWheel : public Wheel {
 public:
  // Public, unlike the wheel's fields, because the fixture names it from outside the class when it
  // registers the type.
  int _spareCount = 0;
};

// A plain struct read as a record inside a list. The constructor's slot is -1 while the record
// declares 0, so an entry that leaves the slot out ends up with 0.
struct Seat {
  Wheel* wheel = nullptr;
  int slot = -1;
};

// Components have no other route to the fixture. The pointer is set in the fixture's constructor
// and cleared in its destructor body, and the callbacks below use it unchecked. The world member
// is destroyed after that body, so a teardown callback added here could find it null.
std::vector<std::string>* g_events = nullptr;

// Carries a field for each shape of value the tests read: scalars, vectors, lists, maps, a
// designer table, object and component references, a template reference, records and a curve. Most
// are public so that tests can compare them directly.
class Truck : public Component {
 public:
  // Read back by the tests.
  float speed() const { return _speed; }
  // Holds twice the number in the file, because the "Mass" setter doubles it. That tells a value
  // passed through the setter from one stored directly.
  float mass = 0;
  // Stays -1 when Awake has not run or found no front wheel; a real radius in these tests is
  // positive.
  float radiusSeenInAwake = -1;
  bool bodySeenInAwake = false;

  // Fields with a third argument have a declared default, and the others keep the constructor's
  // value when a file leaves them out. "Mass" is a property with no member pointer: its value goes
  // to the lambda, and so does its default, which makes 100 arrive as 200.
  static void DeclareFields(TypeBuilder<Truck>& t) {
    t.Field("_speed", &Truck::_speed, 5.0f)
        .Field("_label", &Truck::_label)
        .Field("_gears", &Truck::_gears, 4)
        .Field("_offset", &Truck::_offset)
        .Field("_anchor", &Truck::_anchor)
        .Field("_loaded", &Truck::_loaded, true)
        .Field("_stops", &Truck::_stops)
        .Field("_byKind", &Truck::_byKind)
        .Field("_names", &Truck::_names)
        .Field("_table", &Truck::_table)
        .Field("_body", &Truck::_body)
        .Field("_front", &Truck::_front)
        .Field("_anyPart", &Truck::_anyPart)
        .Field("_axle", &Truck::_axle)
        .Field("_mount", &Truck::_mount)
        .Field("_cargo", &Truck::_cargo)
        .Field("_seats", &Truck::_seats)
        .Field("_lights", &Truck::_lights)
        .Field("_spill", &Truck::_spill)
        .Property<float>("Mass", [](Truck& tr, float m) { tr.mass = m * 2; }, 100.0f);
  }

  // Speed, gears and the loaded flag start at 0, 0 and false, while their declared defaults are 5,
  // 4 and true. Keep the two sets different, or the default checks would pass even if nothing were
  // written.
  float _speed = 0;
  std::string _label = "unnamed";
  int _gears = 0;
  Vector3 _offset{};
  Vector2 _anchor{};
  bool _loaded = false;
  std::vector<float> _stops;
  std::map<WheelKind, int> _byKind;
  std::map<std::string, std::string> _names;
  // Keeps the file's order, which the std::map fields cannot: "zeta" written before "alpha" stays
  // first here, but would sort second in a map.
  MiniTable<std::string, std::vector<int>> _table;
  GameObject* _body = nullptr;
  // A handle turns false once its target is destroyed. The raw pointers beside it keep the old
  // address, so they must not be followed after that.
  Handle<Wheel> _front;
  Part* _anyPart = nullptr;
  Transform* _axle = nullptr;
  Handle<Transform> _mount;
  TemplateRef _cargo;
  std::vector<Seat> _seats;
  // std::vector<bool> packs its elements and hands out proxies, so an element cannot be filled
  // through a bool reference as a float can in _stops. That makes it a case of its own for the
  // reader.
  std::vector<bool> _lights;
  AnimationCurve _spill;

 protected:
  // Copies what is reachable at this moment, since by the time a test looks, the references would
  // be set in either case. Without a front wheel the radius is recorded as -1.
  void Awake() override {
    radiusSeenInAwake = _front ? _front->radius() : -1;
    bodySeenInAwake = _body != nullptr;
    g_events->push_back(gameObject().name() + ".Awake");
  }
  void OnEnable() override { g_events->push_back(gameObject().name() + ".OnEnable"); }
};

// Leaves one event per wake, with ".Probe." in the text so that it cannot be mistaken for a
// Truck's Awake on an object of the same name.
class Probe : public Component {
 protected:
  void Awake() override { g_events->push_back(gameObject().name() + ".Probe.Awake"); }
};

// Gives a test its own world, content root and registered types. The service belongs to the world,
// so cached templates and registrations do not carry over from one test to the next.
class ContentTest : public ::testing::Test {
 protected:
  ContentTest() : content(world.GetService<ContentService>()) {
    g_events = &events;
    // The process id and test name in the folder name keep tests that run in parallel processes
    // from writing over each other's files.
    root = fs::temp_directory_path() /
           ("varnhold_content_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left a folder with the same name, and its old files would
    // otherwise be found as templates.
    fs::remove_all(root);
    fs::create_directories(root);
    content.Configure({root});
    auto& r = content.registry();
    r.Enum<WheelKind>("WheelKind", {{"Front", WheelKind::Front}, {"Rear", WheelKind::Rear}});
    r.Register<Wheel>("Wheel");
    r.Register<Truck>("Truck");
    r.Register<Probe>("Probe");
    // Range applies to the field declared just before it, so the count is limited to 0 to 8 and
    // the weight is not. Naming the inherited weight again gives it the default 7 for this type,
    // while a plain Wheel keeps the base's 1.
    r.Register<SpareWheel>("SpareWheel")
        .Field("_spareCount", &SpareWheel::_spareCount, 1)
        .Range(0, 8)
        .Field("weight", &Part::weight, 7.0f);
    // Registered after the types derived from it, and they still receive weight. The order of
    // registration does not decide which fields are inherited.
    r.RegisterBase<Part>("Part").Field("weight", &Part::weight, 1.0f);
    // The slot's range takes in -1, the struct's own starting value, so a file may write it
    // explicitly. The declared default is still 0.
    r.Record<Seat>("Seat").Field("wheel", &Seat::wheel).Field("slot", &Seat::slot, 0).Range(-1, 16);
  }
  // This body runs before the members are destroyed, so the world goes away after the event
  // pointer is cleared and the files are gone.
  ~ContentTest() override {
    g_events = nullptr;
    fs::remove_all(root);
  }

  // Takes the path as templates name it: "Vehicles/Truck" becomes Vehicles/Truck.json under the
  // root, with its folders made as needed. The temporary stream closes at the end of the
  // statement, so the text is written out before the next load. Writing the same path again
  // replaces the file.
  void Write(const std::string& path, const std::string& text) {
    fs::path file = root / (path + ".json");
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  // Must stay above content: members are initialised in declaration order, and content is bound to
  // a service taken from this world.
  World world;
  ContentService& content;
  fs::path root;
  std::vector<std::string> events;
};

// Shared by several tests, which rely on its numbers. Reference paths start below the template's
// root, so "Body/FrontWheel" does not mention "Truck". The truck comes before the wheels it refers
// to. What is left out matters too: no _speed on the truck and no _radius on the rear wheel, so
// both show declared defaults.
constexpr const char* kTruck = R"({
  "name": "Truck", "tag": "Vehicle",
  "transform": {"position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2]},
  "components": [{"type": "Truck", "fields": {
      "_label": "big", "_gears": 6, "_offset": [0.5, 1, -2], "_anchor": [0.25, 0.75], "_loaded": false,
      "_stops": [1, 2.5, 4], "_lights": [true, false, true], "_byKind": {"Rear": 2, "Front": 1},
      "_names": {"a": "x", "b": "y"}, "_table": {"zeta": [1], "alpha": [2, 3]},
      "_body": "Body", "_front": {"object": "Body/FrontWheel", "component": "Wheel"},
      "_anyPart": "Body/RearWheel", "_axle": {"object": "Body/RearWheel"},
      "_seats": [{"wheel": "Body/FrontWheel", "slot": 3}, {"wheel": null}],
      "Mass": 10}}],
  "children": [
    {"name": "Body", "children": [
      {"name": "FrontWheel", "components": [{"type": "Wheel", "fields": {"_radius": 0.5, "_tint": "#FF8000", "_kind": "Front"}}]},
      {"name": "RearWheel", "active": false, "components": [{"type": "Wheel", "enabled": false, "fields": {"_tint": [0, 0, 1, 0.5], "_kind": "Rear"}}]}
    ]},
    {"name": "Light", "tag": "Lamp"}
  ]
})";

// Compares the built hierarchy with the file: names, tags, child order, local transforms and the
// two separate switches, an object's active flag and a component's enabled flag.
TEST_F(ContentTest, BuildsTheTreeWithItsTransformsTagsAndActiveFlags) {
  Write("Vehicles/Truck", kTruck);
  GameObject* truck = content.Instantiate("Vehicles/Truck");
  ASSERT_NE(truck, nullptr);

  EXPECT_EQ(truck->name(), "Truck");
  EXPECT_EQ(truck->tag(), "Vehicle");
  ASSERT_EQ(truck->transform().childCount(), 2u);
  EXPECT_EQ(truck->transform().GetChild(0).gameObject().name(), "Body");
  EXPECT_EQ(truck->transform().GetChild(1).gameObject().tag(), "Lamp");
  Vector3 p = truck->transform().localPosition();
  EXPECT_FLOAT_EQ(p.x, 1);
  EXPECT_FLOAT_EQ(p.z, 3);
  // Rotations are written as Euler angles in degrees, so the file's 90 is read back as 90.
  EXPECT_NEAR(truck->transform().localEulerAngles().y, 90, 1e-3);
  EXPECT_FLOAT_EQ(truck->transform().localScale().y, 2);
  // Yaw +90 turns forward into right.
  EXPECT_NEAR(truck->transform().forward().x, 1, 1e-5);

  // The path is relative to the transform it is called on, and the search also reaches inactive
  // objects: RearWheel is switched off in the file.
  Transform* rear = truck->transform().Find("Body/RearWheel");
  ASSERT_NE(rear, nullptr);
  EXPECT_FALSE(rear->gameObject().activeSelf());
  EXPECT_FALSE(rear->gameObject().GetComponent<Wheel>()->enabled());
  EXPECT_TRUE(truck->transform().Find("Body/FrontWheel")->gameObject().activeInHierarchy());
}

// Loads one truck with most fields given and one with none, to separate three sources of a value:
// the file, the declared default and the constructor.
TEST_F(ContentTest, FieldsTakeFileValuesAndDeclaredDefaults) {
  Write("Vehicles/Truck", kTruck);
  Write("Vehicles/Plain", R"({"name": "Plain", "components": [{"type": "Truck"}, {"type": "Wheel", "fields": {}}]})");

  Truck* t = content.Instantiate<Truck>("Vehicles/Truck");
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->speed(), 5.0f);  // left out: the declared default
  EXPECT_EQ(t->_label, "big");
  EXPECT_EQ(t->_gears, 6);
  EXPECT_FLOAT_EQ(t->_offset.z, -2);
  EXPECT_FLOAT_EQ(t->_anchor.y, 0.75f);
  EXPECT_FALSE(t->_loaded);
  EXPECT_EQ(t->_stops, (std::vector<float>{1, 2.5f, 4}));
  EXPECT_EQ(t->_lights, (std::vector<bool>{true, false, true}));
  // The file lists Rear before Front. Map comparison goes by key order, so the order in the file
  // has no effect here.
  EXPECT_EQ(t->_byKind, (std::map<WheelKind, int>{{WheelKind::Front, 1}, {WheelKind::Rear, 2}}));
  EXPECT_EQ(t->_names.at("b"), "y");
  // Designer tables keep the order of the file.
  ASSERT_EQ(t->_table.entries.size(), 2u);
  EXPECT_EQ(t->_table.entries[0].first, "zeta");
  EXPECT_EQ(t->_table.entries[1].second, (std::vector<int>{2, 3}));
  // The file says 10 and the setter doubles it; a value stored directly would read 10.
  EXPECT_FLOAT_EQ(t->mass, 20);  // through the setter

  Wheel* front = t->transform().Find("Body/FrontWheel")->gameObject().GetComponent<Wheel>();
  EXPECT_FLOAT_EQ(front->tint().r, 1);
  // In "#FF8000" the green byte is hex 80, which is 128, so the channel is 128 / 255, about 0.502.
  // Six digits carry no alpha, and the alpha then becomes 1.
  EXPECT_NEAR(front->tint().g, 128 / 255.0, 1e-6);
  EXPECT_FLOAT_EQ(front->tint().a, 1);
  Wheel* rear = t->transform().Find("Body/RearWheel")->gameObject().GetComponent<Wheel>();
  // The rear wheel gives no radius, so 0.4 is the declared default. The constructor's value would
  // have been 0.
  EXPECT_FLOAT_EQ(rear->radius(), 0.4f);
  EXPECT_FLOAT_EQ(rear->tint().a, 0.5f);
  EXPECT_EQ(rear->kind(), WheelKind::Rear);

  // The truck here has no "fields" key and the wheel has an empty one. Both forms are accepted and
  // lead to the same defaults.
  GameObject* plain = content.Instantiate("Vehicles/Plain");
  ASSERT_NE(plain, nullptr);
  Truck* pt = plain->GetComponent<Truck>();
  EXPECT_FLOAT_EQ(pt->speed(), 5.0f);
  EXPECT_EQ(pt->_gears, 4);
  EXPECT_TRUE(pt->_loaded);
  // The default goes through the setter as a file value does: 100 * 2 = 200.
  EXPECT_FLOAT_EQ(pt->mass, 200);
  EXPECT_EQ(pt->_label, "unnamed");  // no declared default: the constructor's value stays
  EXPECT_EQ(pt->_body, nullptr);
  Wheel* w = plain->GetComponent<Wheel>();
  EXPECT_FLOAT_EQ(w->radius(), 0.4f);
  EXPECT_EQ(w->kind(), WheelKind::Front);
  EXPECT_FLOAT_EQ(w->tint().g, 1);
}

// Builds the same template twice and checks that references resolve inside the copy that holds
// them, not in the first copy or in something shared.
TEST_F(ContentTest, ReferencesPointIntoTheNewCopy) {
  Write("Vehicles/Truck", kTruck);
  Truck* a = content.Instantiate<Truck>("Vehicles/Truck");
  Truck* b = content.Instantiate<Truck>("Vehicles/Truck");
  ASSERT_TRUE(a && b);

  GameObject* body = &a->transform().Find("Body")->gameObject();
  Transform* rear = a->transform().Find("Body/RearWheel");
  Wheel* front = a->transform().Find("Body/FrontWheel")->gameObject().GetComponent<Wheel>();
  EXPECT_EQ(a->_body, body);
  EXPECT_EQ(a->_front.get(), front);
  EXPECT_EQ(a->_anyPart, rear->gameObject().GetComponent<Wheel>());  // first component that is a Part
  EXPECT_EQ(a->_axle, rear);
  ASSERT_EQ(a->_seats.size(), 2u);
  EXPECT_EQ(a->_seats[0].wheel, front);
  EXPECT_EQ(a->_seats[0].slot, 3);
  EXPECT_EQ(a->_seats[1].wheel, nullptr);
  EXPECT_EQ(a->_seats[1].slot, 0);  // the record field's default
  EXPECT_NE(b->_body, a->_body);
  EXPECT_EQ(b->_body, &b->transform().Find("Body")->gameObject());

  // Destruction takes effect within the step, so the handle is checked after it. From then on the
  // local pointer front and the raw pointer in _seats[0] are stale and must not be followed.
  world.Destroy(&front->gameObject());
  world.Step(0.02);
  EXPECT_FALSE(a->_front);  // the handle tells that the wheel is gone
}

TEST_F(ContentTest, ComponentsWakeOnlyAfterEveryReferenceIsSet) {
  // The truck refers to a wheel that comes later in the tree and whose radius is set later too.
  Write("Vehicles/Truck", kTruck);
  Truck* t = content.Instantiate<Truck>("Vehicles/Truck");
  ASSERT_NE(t, nullptr);
  // The number tells the stages apart: -1 would mean that the reference was not yet set, 0 the
  // constructor's radius, 0.4 the declared default, and 0.5 is the file's value. Awake therefore
  // ran after the wheel's fields were filled.
  EXPECT_FLOAT_EQ(t->radiusSeenInAwake, 0.5f);
  EXPECT_TRUE(t->bodySeenInAwake);
  // The wheels record nothing, so the list holds just the truck's two callbacks, with Awake ahead
  // of OnEnable.
  EXPECT_EQ(events, (std::vector<std::string>{"Truck.Awake", "Truck.OnEnable"}));
}

// The order is parent first, then each child with its whole subtree: C, a grandchild through B,
// wakes before its uncle E. D is inactive and is passed over.
TEST_F(ContentTest, WakesInTreeOrderBeforeInstantiateReturns) {
  Write("Tree", R"({"name": "A", "components": [{"type": "Probe"}], "children": [
      {"name": "B", "components": [{"type": "Probe"}], "children": [{"name": "C", "components": [{"type": "Probe"}]}]},
      {"name": "D", "active": false, "components": [{"type": "Probe"}]},
      {"name": "E", "components": [{"type": "Probe"}]}]})");
  GameObject* a = content.Instantiate("Tree");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"A.Probe.Awake", "B.Probe.Awake", "C.Probe.Awake", "E.Probe.Awake"}));
  events.clear();
  // The postponed Awake runs inside SetActive itself; the list is read straight afterwards, with
  // no step in between.
  a->transform().Find("D")->gameObject().SetActive(true);
  EXPECT_EQ(events, (std::vector<std::string>{"D.Probe.Awake"}));
}

// The file's position is local to the parent. With the holder at (10, 0, 0) and the lamp at (0, 1,
// 0), the lamp's world position is (10, 1, 0).
TEST_F(ContentTest, InstantiatesUnderAParent) {
  Write("Lamp", R"({"name": "Lamp", "transform": {"position": [0, 1, 0]}})");
  GameObject* holder = world.CreateObject("Holder");
  holder->transform().SetPosition({10, 0, 0});
  GameObject* lamp = content.Instantiate("Lamp", &holder->transform());
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(lamp->transform().parent(), &holder->transform());
  EXPECT_FLOAT_EQ(lamp->transform().position().x, 10);
  EXPECT_FLOAT_EQ(lamp->transform().position().y, 1);
}

// A template field may be a plain path or an object with a "template" key, and the pool uses both.
// Loading the pool does not examine what the cargo files contain, though a cargo file that does
// not exist is already an error at that point, as a case further down shows.
TEST_F(ContentTest, TemplateReferencesLoadOnlyWhenUsed) {
  Write("Cargo/Box", R"({"name": "Box", "components": [{"type": "Probe"}]})");
  Write("Cargo/Broken", R"({"name": "Broken", "components": [{"type": "NoSuchType"}]})");
  Write("Pool", R"({"name": "Pool", "children": [
      {"name": "Good", "components": [{"type": "Truck", "fields": {"_cargo": "Cargo/Box"}}]},
      {"name": "Bad", "components": [{"type": "Truck", "fields": {"_cargo": {"template": "Cargo/Broken"}}}]}]})");
  LogCapture log;
  GameObject* pool = content.Instantiate("Pool");
  ASSERT_NE(pool, nullptr);  // the broken cargo is not read yet
  EXPECT_TRUE(log.On(LogChannel::Error).empty());

  const TemplateRef& good = pool->transform().Find("Good")->gameObject().GetComponent<Truck>()->_cargo;
  EXPECT_EQ(good.path(), "Cargo/Box");
  GameObject* box = good.Instantiate(&pool->transform());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->name(), "Box");
  EXPECT_EQ(box->transform().parent(), &pool->transform());

  const TemplateRef& bad = pool->transform().Find("Bad")->gameObject().GetComponent<Truck>()->_cargo;
  // The count is taken after the good box was built, so an equal count afterwards shows that the
  // failed build left no partial object behind.
  std::size_t before = world.objectCount();
  EXPECT_EQ(bad.Instantiate(), nullptr);
  EXPECT_EQ(world.objectCount(), before);
  EXPECT_TRUE(log.Contains("Cargo/Broken.json: object 'Broken': unknown component type 'NoSuchType'"));
}

// Places the same template twice inside a level. Keys beside "template" change the copy's root:
// the first gets a new name and position, the second is switched off and keeps the template's
// name.
TEST_F(ContentTest, NestedTemplateInstancesTakeOverridesAndCanBeReferenced) {
  Write("Vehicles/Truck", kTruck);
  // The level addresses the first copy by its new name: "Player/Body", since no child is called
  // "Truck" apart from the unnamed second copy.
  Write("Levels/Level_1", R"({"name": "Level", "components": [{"type": "Truck", "fields": {
        "_body": "Player/Body", "_front": "Player/Body/FrontWheel", "_mount": "Player/Body"}}],
      "children": [{"template": "Vehicles/Truck", "name": "Player", "transform": {"position": [0, 0, 9]}},
                   {"template": "Vehicles/Truck", "active": false}]})");
  GameObject* level = content.Instantiate("Levels/Level_1");
  ASSERT_NE(level, nullptr);
  GameObject& player = level->transform().GetChild(0).gameObject();
  GameObject& spare = level->transform().GetChild(1).gameObject();
  EXPECT_EQ(player.name(), "Player");
  EXPECT_EQ(spare.name(), "Truck");
  EXPECT_FALSE(spare.activeSelf());
  EXPECT_FLOAT_EQ(player.transform().localPosition().z, 9);
  EXPECT_FLOAT_EQ(player.transform().localScale().x, 2);  // the template's own value stays
  Truck* levelTruck = level->GetComponent<Truck>();
  EXPECT_EQ(levelTruck->_body, &player.transform().Find("Body")->gameObject());
  // The nested truck's own references stay inside its own copy.
  Truck* inner = player.GetComponent<Truck>();
  EXPECT_EQ(inner->_body, &player.transform().Find("Body")->gameObject());
  EXPECT_EQ(spare.GetComponent<Truck>()->_body, &spare.transform().Find("Body")->gameObject());
  // A transform held by handle across templates tells when its object is gone.
  EXPECT_EQ(levelTruck->_mount.get(), player.transform().Find("Body"));
  // The level's truck sits on the level root and outlives the player, so its handle can still be
  // read after the step.
  world.Destroy(&player);
  world.Step(0.02);
  EXPECT_FALSE(levelTruck->_mount);
  EXPECT_EQ(levelTruck->_mount.get(), nullptr);
}

// Covers the three ways to write a key: [time, value], an object with named members, and [time,
// value, inTangent, outTangent]. Tangents left out become 0, so the middle key has 0 going in and
// 2 going out.
TEST_F(ContentTest, CurvesReadKeysWithAndWithoutTangents) {
  Write("T", R"({"name": "T", "components": [{"type": "Truck", "fields": {
      "_spill": [[0, 0], {"time": 0.5, "value": 0.2, "outTangent": 2}, [1, 1, 0.5, 0]]}}]})");
  Truck* t = content.Instantiate<Truck>("T");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->_spill.keys(), (std::vector<Keyframe>{{0, 0, 0, 0}, {0.5f, 0.2f, 0, 2}, {1, 1, 0.5f, 0}}));
  // Time 2 lies past the last key at time 1, so the curve holds that key's value.
  EXPECT_FLOAT_EQ(t->_spill.Evaluate(2), 1);
}

TEST_F(ContentTest, DerivedTypesTakeTheFieldsOfTheirRegisteredBases) {
  Write("T", R"({"name": "T", "children": [
      {"name": "A", "components": [{"type": "Wheel", "fields": {"weight": 3, "_radius": 0.7}}]},
      {"name": "B", "components": [{"type": "Wheel"}]},
      {"name": "C", "components": [{"type": "SpareWheel", "fields": {"_radius": 0.2, "_spareCount": 2, "_kind": "Rear"}}]},
      {"name": "D", "components": [{"type": "SpareWheel", "fields": {"weight": 2}}]}]})");
  GameObject* t = content.Instantiate("T");
  ASSERT_NE(t, nullptr);
  // GetComponent<Wheel> also finds derived types, so this serves spare wheels as well. The
  // static_casts below are valid because C and D are created as SpareWheel in the file.
  auto wheel = [&](const char* path) { return t->transform().Find(path)->gameObject().GetComponent<Wheel>(); };
  EXPECT_FLOAT_EQ(wheel("A")->weight, 3);
  EXPECT_FLOAT_EQ(wheel("A")->radius(), 0.7f);
  EXPECT_FLOAT_EQ(wheel("B")->weight, 1);  // the base's default
  // Two levels down: the wheel's fields and the part's come with the spare wheel's own.
  auto* c = static_cast<SpareWheel*>(wheel("C"));
  EXPECT_FLOAT_EQ(c->radius(), 0.2f);
  EXPECT_EQ(c->kind(), WheelKind::Rear);
  EXPECT_EQ(c->_spareCount, 2);
  EXPECT_FLOAT_EQ(c->weight, 7);  // redeclared with its own default
  EXPECT_FLOAT_EQ(wheel("D")->weight, 2);
  EXPECT_EQ(static_cast<SpareWheel*>(wheel("D"))->_spareCount, 1);

  const ComponentType* spare = content.registry().Find("SpareWheel");
  ASSERT_NE(spare, nullptr);
  // Fields are listed from the outermost base inwards. Weight was declared again by the spare
  // wheel, yet it appears once and keeps the base's place at the front; just its default changes.
  EXPECT_EQ(spare->FieldNames(), (std::vector<std::string>{"weight", "_radius", "_tint", "_kind", "_spareCount"}));
  EXPECT_EQ(content.registry().Find("Part"), nullptr);  // a base lends fields; files cannot create it
}

// This chain of three has no DeclareFields; the fields are attached by the calls chained onto each
// registration in the test below.
class Vehicle : public Component {
 public:
  int wheels = 0;
};
class Motor : public Vehicle {
 public:
  float power = 0;
};
class Lorry : public Motor {
 public:
  float load = 0;
};

TEST_F(ContentTest, BasesComeOutermostFirstWhateverTheOrderTheyWereRegisteredIn) {
  // Registered innermost first, with an abstract base between two concrete ones.
  auto& r = content.registry();
  r.Register<Lorry>("Lorry").Field("load", &Lorry::load, 3.0f);
  // Motor lends fields but cannot be created from a file. It declares the vehicle's wheels again
  // with 6, which a Lorry then inherits, while a plain Vehicle keeps 4.
  r.RegisterBase<Motor>("Motor").Field("power", &Motor::power, 2.0f).Field("wheels", &Motor::wheels, 6);
  r.Register<Vehicle>("Vehicle").Field("wheels", &Vehicle::wheels, 4);
  EXPECT_EQ(r.Find("Lorry")->FieldNames(), (std::vector<std::string>{"wheels", "power", "load"}));
  Write("T", R"({"name": "T", "components": [{"type": "Lorry", "fields": {"power": 9}}, {"type": "Vehicle"}]})");
  GameObject* t = content.Instantiate("T");
  ASSERT_NE(t, nullptr);
  Lorry* lorry = t->GetComponent<Lorry>();
  EXPECT_FLOAT_EQ(lorry->power, 9);
  EXPECT_FLOAT_EQ(lorry->load, 3);
  EXPECT_EQ(lorry->wheels, 6);  // the motor's default, nearer than the vehicle's
  // A Lorry is a Vehicle too, so the list holds both components in file order. The last one is the
  // plain Vehicle.
  EXPECT_EQ(t->GetComponents<Vehicle>().back()->wheels, 4);
}

// Follows one wheel's radius through three files: the truck template, a level that overrides it
// and a scene that overrides the level.
TEST_F(ContentTest, CopiesOverrideFieldsOfTheirObjectsAndKeepTheRest) {
  Write("Vehicles/Truck", kTruck);
  // An empty path in "overrides" means the copy's own root, and other paths start below it. Under
  // the path come the component type and then its fields.
  Write("Levels/Level_1", R"({"name": "Level", "children": [
      {"template": "Vehicles/Truck", "name": "Heavy", "overrides": {
          "": {"Truck": {"_speed": 9, "Mass": 40, "_body": "Marker", "_stops": [7]}},
          "Body/FrontWheel": {"Wheel": {"_radius": 0.9, "weight": 5}}}},
      {"template": "Vehicles/Truck", "name": "Plain"},
      {"name": "Marker"}]})");
  // The path begins below the level's root and runs on through the nested truck copy, so an outer
  // file can reach an object two templates down.
  Write("Scenes/World", R"({"roots": [
      {"template": "Levels/Level_1", "overrides": {"Heavy/Body/FrontWheel": {"Wheel": {"_radius": 1.5}}}}]})");
  GameObject* level = content.Instantiate("Levels/Level_1");
  ASSERT_NE(level, nullptr);
  Truck* heavy = level->transform().Find("Heavy")->gameObject().GetComponent<Truck>();
  Truck* plain = level->transform().Find("Plain")->gameObject().GetComponent<Truck>();
  EXPECT_FLOAT_EQ(heavy->speed(), 9);
  // Overridden properties use the setter as well: 40 * 2 = 80.
  EXPECT_FLOAT_EQ(heavy->mass, 80);
  EXPECT_EQ(heavy->_stops, (std::vector<float>{7}));
  // A reference in an override points into the file that wrote it.
  EXPECT_EQ(heavy->_body, &level->transform().Find("Marker")->gameObject());
  // Fields the override leaves out keep the template's values, not the declared defaults.
  EXPECT_EQ(heavy->_gears, 6);
  EXPECT_EQ(heavy->_label, "big");
  EXPECT_EQ(heavy->_front.get(), heavy->transform().Find("Body/FrontWheel")->gameObject().GetComponent<Wheel>());
  EXPECT_FLOAT_EQ(heavy->_front->radius(), 0.9f);
  EXPECT_FLOAT_EQ(heavy->_front->weight, 5);
  EXPECT_EQ(heavy->_front->kind(), WheelKind::Front);
  // The other copy of the same template is untouched.
  EXPECT_FLOAT_EQ(plain->speed(), 5);
  EXPECT_FLOAT_EQ(plain->mass, 20);
  EXPECT_FLOAT_EQ(plain->_front->radius(), 0.5f);
  EXPECT_EQ(plain->_body, &plain->transform().Find("Body")->gameObject());

  // A copy of the level overrides the level's override: the outer file wins.
  ASSERT_TRUE(content.LoadSceneImmediate("Scenes/World"));
  // The scene load destroys the roots that are not kept, including the level built above. The
  // pointers level, heavy and plain are stale from here on, so the new level is looked up by name.
  Truck* inScene = world.Find("Level")->transform().Find("Heavy")->gameObject().GetComponent<Truck>();
  // The template's 0.5 was replaced by the level's 0.9, and that by the scene's 1.5. Overrides
  // combine field by field, so the weight of 5 from the level survives a scene override that names
  // just the radius.
  EXPECT_FLOAT_EQ(inScene->_front->radius(), 1.5f);
  EXPECT_FLOAT_EQ(inScene->_front->weight, 5);
  EXPECT_EQ(inScene->_body, &world.Find("Level")->transform().Find("Marker")->gameObject());
}

// One broken input: the files to write, keyed by path without ".json", the path to load, and what
// the report must say. A missing file is expressed by an empty map.
struct BadCase {
  const char* what;
  std::map<std::string, std::string> files;
  std::string load;
  std::vector<std::string> expected;  // fragments of one error line
};

// Runs a table of broken inputs through one loop. A case passes when nothing was created, no
// component woke, and one logged line contains all its fragments. To cover a new check, add a row.
TEST_F(ContentTest, BrokenTemplatesNameFileObjectAndFieldAndCreateNothing) {
  // A table longer than the reader's short key list, whose last key repeats an early one.
  std::string longTable;
  // Produces k0 to k39 and then k2 once more, without a trailing comma, so the repeated key is the
  // sole problem in the table.
  for (int i = 0; i < 40; ++i) longTable += "\"k" + std::to_string(i) + "\": \"v\", ";
  longTable += "\"k2\": \"again\"";
  std::string deepObjects;
  // The braces balance, so the text is well-formed JSON and the depth limit of 1000 is what
  // refuses it.
  for (int i = 0; i < 5000; ++i) deepObjects += "{\"a\": ";
  deepObjects += "1" + std::string(5000, '}');
  // The numbers are picked to meet one limit at a time. 2147483647 fits an int, so the declared
  // range of 0 to 8 must refuse it, while 18446744073709551615 fits no signed 64-bit integer. 1e39
  // is a valid double but exceeds the largest float, about 3.4e38, and 1e999 exceeds a double too.
  // An unnamed copy takes its template's name in messages, hence 'R/W'.
  const std::vector<BadCase> cases = {
      {"unknown component type",
       {{"T", R"({"name": "R", "children": [{"name": "C", "components": [{"type": "Turck"}]}]})"}},
       "T",
       {"T.json", "object 'R/C'", "unknown component type 'Turck'"}},
      {"unknown field",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_sped": 1}}]})"}},
       "T",
       {"T.json", "object 'R'", "component 'Truck'", "field '_sped'", "unknown field", "_speed"}},
      {"wrong type",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_speed": "fast"}}]})"}},
       "T",
       {"T.json", "field '_speed'", "expected float, got string"}},
      {"wrong type inside a list",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_stops": [1, true]}}]})"}},
       "T",
       {"field '_stops[1]'", "expected float, got bool"}},
      {"wrong type inside a record",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_seats": [{"slot": 1.5}]}}]})"}},
       "T",
       {"field '_seats[0].slot'", "expected int, got float"}},
      {"vector with too many numbers",
       {{"T", R"({"name": "R", "transform": {"position": [1, 2, 3, 4]}})"}},
       "T",
       {"T.json", "object 'R'", "field 'transform.position'", "expected Vector3 (an array of 3 numbers)",
        "an array of 4 values"}},
      {"field vector with too many numbers",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_anchor": [1, 2, 3]}}]})"}},
       "T",
       {"field '_anchor'", "expected Vector2 (an array of 2 numbers)", "an array of 3 values"}},
      {"int out of range",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_gears": 9999999999}}]})"}},
       "T",
       {"field '_gears'", "out of range"}},
      {"number beyond any double",
       {{"T", "{\"name\": \"R\",\n \"components\": [{\"type\": \"Truck\", \"fields\": {\"_speed\": 1e999}}]}"}},
       "T",
       {"T.json", "number 1e999 is out of range at line 2, column", "(in \"components[0].fields._speed\")"}},
      {"number beyond a float",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_speed": -1e300}}]})"}},
       "T",
       {"T.json", "field '_speed'", "value -1e+300 is out of range"}},
      {"number beyond a float in a vector",
       {{"T", R"({"name": "R", "transform": {"position": [0, 1e39, 0]}})"}},
       "T",
       {"T.json", "field 'transform.position'", "value 1e+39 is out of range"}},
      {"number beyond a float in a colour",
       {{"T", R"({"name": "R", "components": [{"type": "Wheel", "fields": {"_tint": [1, 1, 1e300]}}]})"}},
       "T",
       {"field '_tint'", "out of range"}},
      {"number beyond a float in a curve key",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_spill": [[0, 0], {"time": 1, "value": 1e300}]}}]})"}},
       "T",
       {"field '_spill[1]'", "out of range"}},
      {"arrays nested too deep",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_stops": )" + std::string(100000, '[') +
                  std::string(100000, ']') + "}}]}"}},
       "T",
       {"T.json", "arrays and objects are nested more than 1000 deep"}},
      {"objects nested too deep",
       {{"T", deepObjects}},
       "T",
       {"T.json", "nested more than 1000 deep"}},
      {"count above its range",
       {{"T", R"({"name": "R", "components": [{"type": "SpareWheel", "fields": {"_spareCount": 2147483647}}]})"}},
       "T",
       {"T.json", "object 'R'", "component 'SpareWheel'", "field '_spareCount'",
        "value 2147483647 is out of range; expected 0 to 8"}},
      {"count below its range",
       {{"T", R"({"name": "R", "components": [{"type": "SpareWheel", "fields": {"_spareCount": -1}}]})"}},
       "T",
       {"field '_spareCount'", "value -1 is out of range; expected 0 to 8"}},
      {"count beyond every integer type",
       {{"T", R"({"name": "R", "components": [{"type": "SpareWheel", "fields": {"_spareCount": 18446744073709551615}}]})"}},
       "T",
       {"field '_spareCount'", "out of range; expected 0 to 8"}},
      {"count out of range in a record",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_seats": [{"slot": 3}, {"slot": 10000000}]}}]})"}},
       "T",
       {"field '_seats[1].slot'", "value 10000000 is out of range; expected -1 to 16"}},
      {"count out of range in an override",
       {{"W", R"({"name": "W", "components": [{"type": "SpareWheel"}]})"},
        {"T", R"({"name": "R", "children": [{"template": "W", "overrides": {"": {"SpareWheel": {"_spareCount": 9}}}}]})"}},
       "T",
       {"object 'R/W'", "component 'SpareWheel'", "field '_spareCount'", "expected 0 to 8"}},
      {"unknown enum name",
       {{"T", R"({"name": "R", "components": [{"type": "Wheel", "fields": {"_kind": "Middle"}}]})"}},
       "T",
       {"field '_kind'", "'Middle' is not a value of WheelKind"}},
      {"unknown enum key",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_byKind": {"Spare": 1}}}]})"}},
       "T",
       {"field '_byKind[\"Spare\"]'", "not a value of WheelKind"}},
      {"bad colour",
       {{"T", R"({"name": "R", "components": [{"type": "Wheel", "fields": {"_tint": "#12345"}}]})"}},
       "T",
       {"field '_tint'", "not a colour"}},
      {"dangling object reference",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_body": "Bdy"}}], "children": [{"name": "Body"}]})"}},
       "T",
       {"T.json", "object 'R'", "field '_body'", "dangling reference", "'Bdy'"}},
      {"reference to a missing component",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_front": "Body"}}], "children": [{"name": "Body"}]})"}},
       "T",
       {"field '_front'", "dangling reference", "object 'Body' has no Wheel component"}},
      {"reference naming a component of the wrong type",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_front": {"object": "", "component": "Truck"}}}]})"}},
       "T",
       {"field '_front'", "is not a Wheel"}},
      {"reference into a record",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_seats": [{"wheel": "Nowhere"}]}}]})"}},
       "T",
       {"field '_seats[0].wheel'", "dangling reference"}},
      {"template reference to a missing file",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_cargo": "Cargo/Gone"}}]})"}},
       "T",
       {"field '_cargo'", "template 'Cargo/Gone'", "missing file"}},
      {"malformed JSON",
       {{"T", "{\n  \"name\": \"R\",\n  \"children\": [\n    {\"name\": }\n  ]\n}"}},
       "T",
       {"T.json", "malformed JSON at line 4, column"}},
      {"duplicate key",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_names": {"a": "1", "a": "2"}}}]})"}},
       "T",
       {"T.json", "duplicate key 'a'"}},
      {"duplicate key in a long table",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_names": {)" + longTable + "}}}]}"}},
       "T",
       {"T.json", "duplicate key 'k2'"}},
      {"missing file", {}, "Levels/Level_9", {"Levels/Level_9.json", "missing file"}},
      {"unknown object key",
       {{"T", R"({"name": "R", "childs": []})"}},
       "T",
       {"T.json", "object 'R'", "unknown key 'childs'"}},
      {"template cycle",
       {{"A", R"({"name": "A", "children": [{"template": "B"}]})"},
        {"B", R"({"name": "B", "children": [{"name": "X", "children": [{"template": "A"}]}]})"}},
       "A",
       {"template cycle A -> B -> A"}},
      {"a broken nested template",
       {{"A", R"({"name": "A", "children": [{"template": "B", "name": "Inner"}]})"},
        {"B", R"({"name": "B", "components": [{"type": "Truck", "fields": {"_gears": "x"}}]})"}},
       "A",
       {"A.json", "object 'A/Inner'", "template 'B' could not be loaded"}},
      {"curve keys out of order",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_spill": [[0, 0], [1, 1], [1, 2]]}}]})"}},
       "T",
       {"field '_spill[2]'", "key times must increase (1.0 comes after 1.0)"}},
      {"curve key of the wrong shape",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_spill": [[0, 0, 1]]}}]})"}},
       "T",
       {"field '_spill[0]'", "[time, value] or [time, value, inTangent, outTangent]"}},
      {"curve key without a value",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_spill": [{"time": 0, "slope": 1}]}}]})"}},
       "T",
       {"field '_spill[0]'", "unknown key 'slope'"}},
      {"curve that is not a list",
       {{"T", R"({"name": "R", "components": [{"type": "Truck", "fields": {"_spill": 0.5}}]})"}},
       "T",
       {"field '_spill'", "expected a curve (an array of keys), got float"}},
      {"derived type: unknown field lists the inherited ones",
       {{"T", R"({"name": "R", "components": [{"type": "SpareWheel", "fields": {"_wieght": 1}}]})"}},
       "T",
       {"field '_wieght'", "unknown field (declared: weight, _radius, _tint, _kind, _spareCount)"}},
      {"a base type named in a file",
       {{"T", R"({"name": "R", "components": [{"type": "Part"}]})"}},
       "T",
       {"object 'R'", "unknown component type 'Part'"}},
      {"override of an object the copy does not have",
       {{"W", R"({"name": "W", "children": [{"name": "Body", "components": [{"type": "Wheel"}]}]})"},
        {"T", R"({"name": "R", "children": [{"template": "W", "name": "Copy", "overrides": {"Bdy": {"Wheel": {"_radius": 1}}}}]})"}},
       "T",
       {"T.json", "object 'R/Copy/Bdy'", "the copy has nothing at 'Bdy'"}},
      {"override of a component the object does not have",
       {{"W", R"({"name": "W", "children": [{"name": "Body", "components": [{"type": "Wheel"}]}]})"},
        {"T", R"({"name": "R", "children": [{"template": "W", "overrides": {"Body": {"Truck": {"_speed": 1}}}}]})"}},
       "T",
       {"T.json", "object 'R/W/Body'", "component 'Truck'", "it has Wheel"}},
      {"override of an unknown field",
       {{"W", R"({"name": "W", "children": [{"name": "Body", "components": [{"type": "Wheel"}]}]})"},
        {"T", R"({"name": "R", "children": [{"template": "W", "overrides": {"Body": {"Wheel": {"_radus": 1}}}}]})"}},
       "T",
       {"T.json", "object 'R/W/Body'", "component 'Wheel'", "field '_radus'", "unknown field"}},
      {"override of the wrong type",
       {{"W", R"({"name": "W", "components": [{"type": "Wheel"}]})"},
        {"T", R"({"name": "R", "children": [{"template": "W", "name": "Copy", "overrides": {"": {"Wheel": {"_radius": "big"}}}}]})"}},
       "T",
       {"T.json", "object 'R/Copy'", "component 'Wheel'", "field '_radius'", "expected float, got string"}},
      {"override with a dangling reference",
       {{"W", R"({"name": "W", "components": [{"type": "Truck"}]})"},
        {"T", R"({"name": "R", "children": [{"template": "W", "overrides": {"": {"Truck": {"_body": "Nowhere"}}}}]})"}},
       "T",
       {"object 'R/W'", "field '_body'", "dangling reference"}},
      {"overrides on an object that is not a copy",
       {{"T", R"({"name": "R", "overrides": {}})"}},
       "T",
       {"object 'R'", "\"overrides\" go beside \"template\""}},
      {"overrides that are not an object",
       {{"W", R"({"name": "W"})"}, {"T", R"({"name": "R", "children": [{"template": "W", "overrides": []}]})"}},
       "T",
       {"object 'R/W'", "must be an object of object paths"}},
      {"component overrides that are not an object",
       {{"W", R"({"name": "W", "components": [{"type": "Wheel"}]})"},
        {"T", R"({"name": "R", "children": [{"template": "W", "overrides": {"": {"Wheel": 3}}}]})"}},
       "T",
       {"object 'R/W'", "component 'Wheel'", "must be an object of field values"}},
      {"one good and one broken object",
       {{"T", R"({"name": "R", "components": [{"type": "Probe"}], "children": [{"name": "Ok", "components": [{"type": "Probe"}]},
              {"name": "Bad", "components": [{"type": "Wheel", "fields": {"_radius": []}}]}]})"}},
       "T",
       {"object 'R/Bad'", "field '_radius'"}},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root);
    fs::create_directories(root);
    // Several cases write a different file under the same name, such as "W". A good one cached by
    // an earlier case could be used in place of the text just written.
    content.ClearCache();
    for (const auto& [path, text] : c.files) Write(path, text);
    events.clear();
    std::size_t before = world.objectCount();
    // Created inside the loop and before the load, so the captured lines belong to this case
    // alone.
    LogCapture log;

    ContentResult<GameObject*> result = content.TryInstantiate(c.load);

    EXPECT_EQ(result.value, nullptr);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(world.objectCount(), before);
    EXPECT_TRUE(events.empty());
    bool found = false;
    for (const std::string& line : log.On(LogChannel::Error)) {
      bool all = true;
      // The fragments must meet in a single line. File, object and field spread over separate
      // messages would not tell a designer where the problem is.
      for (const std::string& fragment : c.expected) all = all && line.find(fragment) != std::string::npos;
      found = found || all;
    }
    EXPECT_TRUE(found) << result.ErrorText();
    // Ties the two reports together: an error that was returned but not logged, or logged twice,
    // makes the counts differ.
    EXPECT_EQ(log.On(LogChannel::Error).size(), result.errors.size());
  }
}

// Checking goes on after an error, even within one component: B has both a wrong type and an
// unknown name among its fields, and both are expected in the text.
TEST_F(ContentTest, EveryProblemOfAFileIsReportedInOnePass) {
  // An object problem, an unknown type and a bad field: a designer sees all three at once, not
  // one per attempt.
  Write("T", R"({"name": "R", "colour": 1, "children": [
    {"name": "A", "components": [{"type": "Turck"}]},
    {"name": "B", "components": [{"type": "Truck", "fields": {"_speed": "fast", "_sped": 1}}]}]})");
  ContentResult<bool> result = content.Preload("T");
  ASSERT_FALSE(result.ok());
  std::string text = result.ErrorText();
  for (const char* part : {"unknown key 'colour'", "unknown component type 'Turck'", "field '_speed'", "'_sped'"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " missing from\n" << text;

  // A file broken throughout is cut to a screenful, and says how much more there is.
  std::string many = R"({"name": "R", "children": [)";
  // Writes 80 children with one unknown key apiece, separated by commas except before the first.
  // They share the name "C", which is not counted as a problem.
  for (int i = 0; i < 80; ++i) many += std::string(i ? "," : "") + R"({"name": "C", "oops": 1})";
  Write("Many", many + "]}");
  ContentResult<bool> cut = content.Preload("Many");
  // Of the 80 problems 50 are listed, and one closing line counts the other 30, which makes 51
  // entries.
  ASSERT_EQ(cut.errors.size(), 51u);
  EXPECT_NE(cut.errors.back().find("30 more problems not shown"), std::string::npos) << cut.errors.back();
}

// Tries to reach existing files by paths the service must refuse, some by their spelling and some
// by where a link leads.
TEST_F(ContentTest, ResourcePathsCannotLeaveTheContentRoot) {
  // The folder lies beside the root and its name begins with the root's full name, so comparing
  // the two paths as plain text prefixes would wrongly count it as inside.
  fs::path outside = root.parent_path() / (root.filename().string() + "_outside");
  fs::create_directories(outside);
  // The outside files are well-formed templates. If a path got through, it would build an object,
  // not fail for some other reason.
  std::ofstream(outside / "Secret.json") << R"({"name": "Secret"})";
  std::ofstream(outside / "Linked.json") << R"({"name": "Linked"})";
  fs::create_directory_symlink(outside, root / "Escape");
  fs::create_symlink(outside / "Linked.json", root / "Linked.json");
  Write("Inside/Real", R"({"name": "Real"})");
  fs::create_symlink(root / "Inside" / "Real.json", root / "Alias.json");

  // The first six are refused for how they are written. "Escape/Secret" and "Linked" look like
  // ordinary names, so refusing them depends on following the links on disk.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../" + root.filename().string() + "_outside/Secret", "'.' and '..' are not allowed"},
      {(outside / "Secret").string(), "absolute paths are not allowed"},
      {"Inside/./Real", "'.' and '..' are not allowed"},
      {"Inside//Real", "empty segment"},
      {"Inside\\Real", "backslashes"},
      {"", "empty resource path"},
      {"Escape/Secret", "outside the content root"},
      {"Linked", "outside the content root"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    LogCapture log;
    std::size_t before = world.objectCount();
    EXPECT_EQ(content.Instantiate(path), nullptr);
    EXPECT_EQ(world.objectCount(), before);
    EXPECT_TRUE(log.Contains(message)) << (log.lines().empty() ? "" : log.lines()[0].text);
  }
  // A link that stays inside the root is fine.
  GameObject* alias = content.Instantiate("Alias");
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(alias->name(), "Real");
  // This folder is not under the root, so the fixture's destructor would not remove it.
  fs::remove_all(outside);
}

TEST_F(ContentTest, ParsedTemplatesAreCachedUntilCleared) {
  Write("Lamp", R"({"name": "Lamp"})");
  ASSERT_TRUE(content.Preload("Lamp").ok());
  // Replaces the file behind the cache. The old name on the next load shows that a cached template
  // is used without looking at the file again.
  Write("Lamp", R"({"name": "NewLamp"})");
  EXPECT_EQ(content.Instantiate("Lamp")->name(), "Lamp");
  content.ClearCache();
  EXPECT_EQ(content.Instantiate("Lamp")->name(), "NewLamp");
}

TEST_F(ContentTest, BrokenTemplatesAreNotCachedSoRegisteringTheTypeFixesThem) {
  // Declares no fields and stays unregistered at first, so the template fails for the one reason
  // that the test can later remove.
  class Late : public Component {};
  Write("T", R"({"name": "T", "components": [{"type": "Late"}]})");
  {
    LogCapture log;
    EXPECT_EQ(content.Instantiate("T"), nullptr);
  }
  content.registry().Register<Late>("Late");
  // There is no ClearCache before this second try. Had the failure been remembered, it would fail
  // again.
  GameObject* t = content.Instantiate("T");
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->GetComponent<Late>(), nullptr);
}

TEST_F(ContentTest, TypedInstantiateRejectsARootWithoutThatComponent) {
  Write("Lamp", R"({"name": "Lamp"})");
  LogCapture log;
  EXPECT_EQ(content.Instantiate<Truck>("Lamp"), nullptr);
  EXPECT_TRUE(log.Contains("Lamp: the root object has no component of the requested type"));
  // The lamp itself was built correctly and is discarded for lacking a Truck. Its removal is
  // deferred, so the world is stepped before looking for it.
  world.Step(0.02);
  EXPECT_EQ(world.Find("Lamp"), nullptr);
}

TEST_F(ContentTest, LoadSceneSwapsAtTheEndOfTheFrameAndKeepsKeptRoots) {
  // A scene may have several roots, so a reference path starts with the root's name: "Menu/Panel".
  // In a template the same reference would be just "Panel".
  Write("Scenes/Boot", R"({"roots": [
      {"name": "Controllers", "keepAcrossLoads": true, "components": [{"type": "Probe"}]},
      {"name": "Menu", "components": [{"type": "Truck", "fields": {"_body": "Menu/Panel"}}], "children": [{"name": "Panel"}]}]})");
  Write("Scenes/Game", R"({"roots": [{"name": "Road", "components": [{"type": "Probe"}]}, {"name": "Sky"}]})");
  ASSERT_TRUE(content.LoadSceneImmediate("Scenes/Boot"));
  EXPECT_EQ(content.currentScene(), "Scenes/Boot");
  ASSERT_EQ(world.roots().size(), 2u);
  // Held by handle because the swap destroys one of these roots and keeps the other, and the test
  // must ask afterwards which is which.
  Handle<GameObject> controllers = world.Find("Controllers");
  Handle<GameObject> menu = world.Find("Menu");
  EXPECT_EQ(menu->GetComponent<Truck>()->_body, &menu->transform().Find("Panel")->gameObject());

  std::vector<std::string> loaded;
  // Added after the Boot scene was loaded, so the list is expected to hold the Game scene alone.
  content.sceneLoaded.Add([&](const std::string& p) { loaded.push_back(p); });
  EXPECT_TRUE(content.LoadScene("Scenes/Game"));
  EXPECT_TRUE(content.sceneLoadPending());
  EXPECT_TRUE(menu);  // nothing changes before the frame ends
  world.Step(0.02);
  EXPECT_FALSE(content.sceneLoadPending());
  EXPECT_FALSE(menu);
  EXPECT_TRUE(controllers);
  EXPECT_NE(world.Find("Road"), nullptr);
  EXPECT_NE(world.Find("Sky"), nullptr);
  // The kept Controllers root plus the new Road and Sky.
  EXPECT_EQ(world.roots().size(), 3u);
  EXPECT_EQ(loaded, (std::vector<std::string>{"Scenes/Game"}));
  EXPECT_EQ(content.currentScene(), "Scenes/Game");
}

TEST_F(ContentTest, ABrokenSceneLeavesTheLoadedOneInPlace) {
  Write("Scenes/Game", R"({"roots": [{"name": "Road"}]})");
  Write("Scenes/Broken", R"({"roots": [{"name": "Road", "components": [{"type": "Truck", "fields": {"_body": "Nope"}}]}]})");
  ASSERT_TRUE(content.LoadSceneImmediate("Scenes/Game"));
  // The broken scene also has a root named "Road", so a lookup by name could not tell the old
  // object from a rebuilt one. The handle can.
  Handle<GameObject> road = world.Find("Road");
  LogCapture log;
  EXPECT_FALSE(content.LoadScene("Scenes/Broken"));
  EXPECT_FALSE(content.LoadSceneImmediate("Scenes/Broken"));
  // Both calls have failed by now; stepping a frame shows that the refused LoadScene left no swap
  // waiting.
  world.Step(0.02);
  EXPECT_TRUE(road);
  EXPECT_EQ(world.roots().size(), 1u);
  EXPECT_TRUE(log.Contains("Scenes/Broken.json: object 'Road', component 'Truck', field '_body': dangling reference"));
  // The path would lead back to a scene that exists and loads, but '..' is refused wherever it
  // points.
  EXPECT_FALSE(content.LoadScene("Scenes/Game/../Game"));
}

TEST_F(ContentTest, ARegisteredNameStaysWithItsFirstType) {
  LogCapture log;
  // The second registration is reported and does not take over the name. The object built below
  // must therefore hold a Wheel and no Probe.
  content.registry().Register<Probe>("Wheel");
  EXPECT_TRUE(log.Contains("component type name 'Wheel' is already taken"));
  Write("T", R"({"name": "T", "components": [{"type": "Wheel"}]})");
  GameObject* t = content.Instantiate("T");
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->GetComponent<Wheel>(), nullptr);
  EXPECT_EQ(t->GetComponent<Probe>(), nullptr);
}

TEST_F(ContentTest, DefaultRootComesFromTheEnvironmentOrBesideTheExecutable) {
  const char* saved = std::getenv("VARNHOLD_CONTENT_ROOT");
  // Copied at once, because getenv returns a pointer into the environment that the setenv below
  // may invalidate.
  std::string keep = saved ? saved : "";
  ::setenv("VARNHOLD_CONTENT_ROOT", root.c_str(), 1);
  EXPECT_EQ(DefaultContentRoot(), root);
  ::unsetenv("VARNHOLD_CONTENT_ROOT");
  // The test binary sits in the build tree inside the repository, whose content/ is found.
  fs::path found = DefaultContentRoot();
  // This part depends on where the test binary lies: run from outside the repository, the search
  // would end elsewhere.
  EXPECT_EQ(found.filename(), "content");
  EXPECT_TRUE(fs::exists(found / "FORMAT.md")) << found;
  // Puts the variable back for later tests in the same process. If it was not set before, the
  // unsetenv above has already restored that state.
  if (saved) ::setenv("VARNHOLD_CONTENT_ROOT", keep.c_str(), 1);
}

}  // namespace
}  // namespace engine
