/*
 * Runs the brick, house and stairs endings in a stepped world and checks where the cargo goes,
 * when, and how the level completes. The fixture builds sites and trucks; a test then calls
 * PlaceBricks or OnTriggerEnter directly, advances time, and reads the scene together with the
 * completion count kept by the base fixture. Brick counts persist through PlayerData, so the brick
 * tests set the count before a building starts. The timing checks repeat the controllers' delays
 * as literal numbers, so a change of pace there has to be matched here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

#include "engine/physics/collider.h"
#include "engine/storage/database.h"
#include "engine/storage/default_stores.h"
#include "engine/storage/test_temp_dir.h"
#include "game/driving/driving_test_support.h"
#include "game/driving/vehicle_anim_controller.h"
#include "game/endgame/brick_end_game_controller.h"
#include "game/endgame/brick_spawner_helper.h"
#include "game/endgame/cargo_box_end_game.h"
#include "game/endgame/endgame_components.h"
#include "game/flow/player_data.h"
#include "game/flow/stats/player_stats.h"

namespace Game::Scripts::EndGame {
namespace {

using Driving::StackObject;
using Driving::StackObjectType;
using engine::Vector3;
using Items = std::vector<engine::Handle<StackObject>>;

// Adds to the driving world a private store for player data and builders for the three kinds of
// end site. Objects hang under the level, and loops that build several sites destroy each one
// before the next case.
class EndGameWorld : public Driving::DrivingWorld {
 protected:
  EndGameWorld() {
    // The store has to be in place before PlayerStats and PlayerData are used, so that the counts
    // land in the temporary directory.
    engine::storage::DefaultStores::Use(engine::storage::Database::OpenInDirectory(dir.path()));
    Orvanta::Plugins::OrvStats::PlayerStats::Initialize(PlayerData::Stats());
    RegisterEndGameComponents(content->registry());
  }
  // This body runs before the members are destroyed, so the default store is let go while `dir`
  // still exists.
  ~EndGameWorld() override { engine::storage::DefaultStores::Use(nullptr); }

  // A building site whose `slots` slots are inactive children of its "Bricks" object.
  BrickEndGameController* Building(int slots) {
    engine::World::ConstructionScope scope(world);
    engine::GameObject* site = world.CreateObject("Site", &level->transform());
    site->transform().SetPosition({0, 0, 50});
    engine::GameObject* parent = world.CreateObject("Bricks", &site->transform());
    for (int i = 0; i < slots; ++i) {
      engine::GameObject* s = world.CreateObject("Slot", &parent->transform());
      // Ten slots make a layer, 0.35 high: slot 23 sits at x = 3, y = 0.7. Child order is slot
      // order, which FirstSlotsActive relies on.
      s->transform().SetLocalPosition({static_cast<float>(i % 10), 0.35f * static_cast<float>(i / 10), 0});
      s->SetActive(false);
    }
    auto* c = site->AddComponent<BrickEndGameController>();
    c->_bricksParent = engine::Handle<engine::Transform>(&parent->transform());
    return c;
  }
  static int ActiveSlots(BrickEndGameController& c) {
    int n = 0;
    for (engine::GameObject* s : c._bricksParent->children()) n += s->activeSelf() ? 1 : 0;
    return n;
  }
  // Checks for an exact prefix: the first `count` slots are active and the others are not. A gap,
  // or one slot too many, fails; a count of 0 asks for an empty building.
  static bool FirstSlotsActive(BrickEndGameController& c, int count) {
    for (int i = 0; i < c.SlotCount(); ++i)
      if (c._bricksParent->GetChild(static_cast<std::size_t>(i)).gameObject().activeSelf() != (i < count)) return false;
    return true;
  }
  Items Bricks(int n) {
    Items out;
    for (int i = 0; i < n; ++i) {
      StackObject* b = pool->GetStackObjectFromPool(StackObjectType::Brick);
      // The small z offsets give each brick its own starting position. The returned list keeps
      // creation order, which is the order the tests expect the bricks to jump in.
      b->transform().SetPosition({0, 1, static_cast<float>(i) * 0.01f});
      b->gameObject().SetActive(true);
      out.emplace_back(b);
    }
    return out;
  }
  // Steps of 0.01 s set the grain of waits made through this helper, so they carry a margin of at
  // least that much. The stagger test steps more finely by itself.
  void RunFor(double seconds) { world.RunFor(seconds, 0.01); }
  // A truck with its built tower of 45 boxes (3 x 3 x 5).
  Driving::VehicleAnimController* BoxTruck() {
    engine::GameObject* truck = content->Instantiate("Vehicles/Truck", &level->transform());
    auto* v = truck->GetComponentInChildren<Driving::VehicleAnimController>();
    // The type is set before the steps that follow, so that the tower is built of boxes.
    v->GetStackController()->_stackObjectType = StackObjectType::Box;
    Steps(3);
    return v;
  }
  static engine::Collider& ColliderOf(Driving::VehicleAnimController& v) {
    return *v.gameObject().GetComponent<engine::BoxCollider>();
  }
  // Leaves `left` items on board, taking the rest off the top.
  void Keep(Driving::StackController& stack, int left) {
    // The back of the list is the top of the tower, so what remains is an intact lower part. An
    // empty handle is just dropped, and asking for as many items as there are, or more, changes
    // nothing.
    while (static_cast<int>(stack.BuildingStackObjects.size()) > left) {
      if (StackObject* o = stack.BuildingStackObjects.back().get()) pool->ReturnStackObjectToPool(o);
      stack.BuildingStackObjects.pop_back();
    }
  }
  // A row of stations along +z, each with its centre and two sides.
  template <class C>
  C* Stations(int count, engine::GameObject** root = nullptr) {
    // Stations stand 6 apart and rise by 0.5: station 2 is at y = 1, z = 32. `root` hands back the
    // site so that a looping test can destroy it.
    engine::World::ConstructionScope scope(world);
    engine::GameObject* site = world.CreateObject("End", &level->transform());
    if (root) *root = site;
    C* c = site->AddComponent<C>();
    for (int i = 0; i < count; ++i) {
      engine::GameObject* st = world.CreateObject("Station", &site->transform());
      st->transform().SetPosition({0, static_cast<float>(i) * 0.5f, 20.0f + 6.0f * static_cast<float>(i)});
      auto* m = st->AddComponent<EndGameMultiplierBehaviour>();
      m->CenterPos = engine::Handle<engine::Transform>(&world.CreateObject("Center", &st->transform())->transform());
      m->RightPos = engine::Handle<engine::Transform>(&world.CreateObject("Right", &st->transform())->transform());
      m->LeftPos = engine::Handle<engine::Transform>(&world.CreateObject("Left", &st->transform())->transform());
      m->RightPos->SetLocalPosition({5, 0, 0});
      m->LeftPos->SetLocalPosition({-5, 0, 0});
      m->_material = std::make_shared<engine::Material>();
      c->_endGameMultiplier.emplace_back(m);
      // The stairs controller pairs renderers with stations by index, so one is added per station
      // in the same order.
      if constexpr (std::is_same_v<C, CargoBoxStairsEndGameController>)
        c->_endGameMultiplierMeshRenderers.emplace_back(st->AddComponent<engine::MeshRenderer>());
    }
    return c;
  }
  // Boxes now resting under each station.
  static std::vector<int> Delivered(const std::vector<engine::Handle<EndGameMultiplierBehaviour>>& stations) {
    std::vector<int> out;
    for (const auto& s : stations) out.push_back(static_cast<int>(s->gameObject().GetComponentsInChildren<StackObject>(true).size()));
    return out;
  }

  // As a member it is constructed before the constructor's body, which already needs its path.
  engine::storage::testing::TempDir dir;
};

// Each row plays one level and then starts the next with a second building. In the third row 190
// slots are filled and 30 bricks arrive: 10 jump, 20 stay, and 220 is stored. Because 220 is not
// below 200, the next building starts empty and the count returns to 0.
TEST_F(EndGameWorld, BuildingCountsCarryOverLevelsAndAFinishedBuildingStartsEmpty) {
  const struct { int slots, placedBefore, onBoard, placedSlots, storedAfter, shownNextLevel; } cases[] = {
      {200, 0, 45, 45, 45, 45},     // a fresh installation
      {200, 45, 45, 90, 90, 90},    // the next level fills from slot 45
      {200, 190, 30, 200, 220, 0},  // only 10 fit; the count passes the slots and clears next time
      {200, 160, 40, 200, 200, 0},  // filled to exactly the last slot: cleared next time as well
  };
  for (const auto& c : cases) {
    // The building reads the count when it starts, so the count must be set before the step below.
    PlayerData::Instance().SetPlacedBrickCount(c.placedBefore);
    BrickEndGameController* building = Building(c.slots);
    world.Step(0.01);  // its start shows the earlier bricks
    ASSERT_TRUE(FirstSlotsActive(*building, c.placedBefore)) << c.placedBefore;
    Items bricks = Bricks(c.onBoard);
    int before = completions;
    building->PlaceBricks(bricks);
    // Checked before any time passes: the new count is stored when placing begins, not as bricks
    // land. It includes bricks that found no slot.
    EXPECT_EQ(PlayerData::Instance().PlacedBrickCount(), c.storedAfter);
    // Longer than the slowest row, in which 45 bricks need about 2.54 s.
    RunFor(3.0);
    EXPECT_EQ(completions, before + 1);
    EXPECT_TRUE(lastSuccess);
    EXPECT_TRUE(FirstSlotsActive(*building, c.placedSlots)) << c.placedBefore;
    // For the third row this is 200 - 190 = 10, so bricks 0 to 9 must be inactive and 10 to 29
    // still active.
    int jumped = c.placedSlots - c.placedBefore;
    for (int i = 0; i < c.onBoard; ++i)  // the bricks that jumped went back to the pool; the rest stay
      EXPECT_EQ(bricks[static_cast<std::size_t>(i)]->gameObject().activeSelf(), i >= jumped) << i;
    for (auto& b : bricks) {
      if (b->gameObject().activeSelf()) pool->ReturnStackObjectToPool(b.get());
    }
    world.Destroy(&building->gameObject());
    BrickEndGameController* next = Building(c.slots);
    world.Step(0.01);
    EXPECT_EQ(ActiveSlots(*next), c.shownNextLevel);
    if (c.shownNextLevel == 0) {
      EXPECT_EQ(PlayerData::Instance().PlacedBrickCount(), 0);
    }
    world.Destroy(&next->gameObject());
    world.Step(0.01);
  }
}

TEST_F(EndGameWorld, BricksJumpStaggeredAndTheLevelCompletesAfterTwoAndAHalfSeconds) {
  PlayerData::Instance().SetPlacedBrickCount(0);
  BrickEndGameController* building = Building(200);
  world.Step(0.01);
  Items bricks = Bricks(45);
  std::vector<Vector3> start;
  for (auto& b : bricks) start.push_back(b->transform().position());
  // -1 marks a brick that has not moved yet; only the first movement is recorded, so a later
  // return to the pool does not disturb the times.
  std::vector<double> moved(45, -1);
  double t0 = world.time().time;
  building->PlaceBricks(bricks);
  // The limit of 4 s makes a missing completion fail the assertion below rather than loop forever.
  while (completions == 0 && world.time().time - t0 < 4) {
    // The step must be shorter than the 9.4 ms between bricks, or neighbours would often share a
    // start time.
    world.Step(0.005);
    for (std::size_t i = 0; i < 45; ++i)
      if (moved[i] < 0 && (bricks[i]->transform().position() - start[i]).magnitude() > 1e-4f)
        moved[i] = world.time().time - t0;
  }
  ASSERT_EQ(completions, 1);
  EXPECT_NEAR(moved[0], 2.0, 0.02);
  EXPECT_NEAR(moved[44] - moved[0], 44 * 0.125 * 0.075, 0.02);  // 0.41 s
  EXPECT_TRUE(std::is_sorted(moved.begin(), moved.end()));
  EXPECT_NEAR(completedAt - t0, 2.0 + 44 * 0.125 * 0.075 + 0.125, 0.03);  // 2.54 s
}

TEST_F(EndGameWorld, TheBrickTriggerTakesOverAnUprightTruckOnlyAndTopBricksGoFirst) {
  PlayerData::Instance().SetPlacedBrickCount(0);
  BrickEndGameController* building = Building(200);
  auto* trigger = building->gameObject().AddComponent<BrickEndGameTrigger>();
  trigger->_brickEndGameController = engine::Handle<BrickEndGameController>(building);
  engine::GameObject* truck = content->Instantiate("Vehicles/Truck", &level->transform());
  auto* vehicle = truck->GetComponentInChildren<Driving::VehicleAnimController>();
  Steps(3);
  Driving::StackController* stack = vehicle->GetStackController();
  ASSERT_EQ(stack->BuildingStackObjects.size(), 45u);
  // Taken before the trigger fires, while the stack still lists its bricks. This top brick must be
  // the one that fills slot 0.
  engine::Handle<StackObject> top = stack->BuildingStackObjects.back();
  trigger->OnTriggerEnter(ColliderOf(*vehicle));
  EXPECT_TRUE(vehicle->InEndSequence());  // no late roll-over can fail the delivery
  EXPECT_FALSE(vehicle->SplineController()->enabled());
  RunFor(2.0 + 0.125 + 0.03);  // the first brick has landed in slot 0
  EXPECT_FALSE(top->gameObject().activeSelf());
  EXPECT_TRUE(building->_bricksParent->GetChild(0).gameObject().activeSelf());
  RunFor(1.0);
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(lastSuccess);
}

// The roll-over comes first, so each of the three triggers must turn the vehicle away.
TEST_F(EndGameWorld, ARolledOverTruckStartsNoEndSequence) {
  BrickEndGameController* building = Building(200);
  auto* trigger = building->gameObject().AddComponent<BrickEndGameTrigger>();
  trigger->_brickEndGameController = engine::Handle<BrickEndGameController>(building);
  auto* houses = Stations<CargoBoxEndGameController>(5);
  auto* stairs = Stations<CargoBoxStairsEndGameController>(11);
  Driving::VehicleAnimController* vehicle = BoxTruck();
  vehicle->RollAnim(false);
  trigger->OnTriggerEnter(ColliderOf(*vehicle));
  houses->OnTriggerEnter(ColliderOf(*vehicle));
  stairs->OnTriggerEnter(ColliderOf(*vehicle));
  // Four seconds would let a wrongly started brick sequence complete a second time. Houses and
  // stairs can take longer than that, so their ReachedCount is checked too.
  RunFor(4);
  EXPECT_EQ(completions, 1);  // the roll-over's own failure, nothing else
  EXPECT_FALSE(lastSuccess);
  EXPECT_EQ(houses->ReachedCount(), -1);
  EXPECT_EQ(stairs->ReachedCount(), -1);
}

// With 45 boxes at the start and 5 stations, a share is 9. The vehicle reaches left / 9 stations,
// rounded down: 26 boxes reach 2, where the first takes 9 and the last takes 9 + 8 = 17. With none
// left it reaches no station, but the level still completes.
TEST_F(EndGameWorld, HousesReachOneStationPerShareAndTheLastTakesTheRest) {
  const struct { int left; int reached; std::vector<int> perStation; } cases[] = {
      {45, 5, {9, 9, 9, 9, 9}}, {27, 3, {9, 9, 9, 0, 0}}, {26, 2, {9, 17, 0, 0, 0}}, {0, 0, {0, 0, 0, 0, 0}}};
  for (const auto& c : cases) {
    engine::GameObject* site = nullptr;
    auto* houses = Stations<CargoBoxEndGameController>(5, &site);
    Driving::VehicleAnimController* vehicle = BoxTruck();
    Driving::StackController* stack = vehicle->GetStackController();
    ASSERT_EQ(stack->StackCountOnStart(), 45);
    // Boxes are removed after the starting count is fixed at 45, so the share stays 9 however few
    // are left.
    Keep(*stack, c.left);
    // A copy, because the sequence empties the controller's own list.
    Items tower = stack->BuildingStackObjects;
    int before = completions;
    houses->OnTriggerEnter(ColliderOf(*vehicle));
    EXPECT_TRUE(vehicle->InEndSequence());
    EXPECT_EQ(houses->ReachedCount(), c.reached) << c.left;
    if (c.reached > 0) {
      // The first station takes the top of the tower, thrown right, left, right ... 0.1 s apart.
      RunFor(1.5 + 0.02);
      const auto& first = houses->_endGameMultiplier[0];
      ASSERT_GE(tower.size(), 9u);
      RunFor(1.3);  // every throw of the first station has landed (0.8 s of stagger, 0.4 s each)
      for (int k = 0; k < 9; ++k) {
        // Throw 0 is the topmost box and goes right, throw 1 is the one before it in the list and
        // goes left. Cases that get here reach at least two stations, so the first one takes a
        // plain share of 9.
        StackObject* box = tower[tower.size() - 1 - static_cast<std::size_t>(k)].get();
        engine::Transform* side = (k % 2 == 0 ? first->RightPos : first->LeftPos).get();
        EXPECT_EQ(box->transform().parent(), side) << "throw " << k;
      }
    }
    RunFor(1.5 * 5 + 1);
    EXPECT_EQ(completions, before + 1) << c.left;
    EXPECT_EQ(Delivered(houses->_endGameMultiplier), c.perStation) << c.left;
    EXPECT_TRUE(stack->BuildingStackObjects.empty());
    world.Destroy(site);
    world.Destroy(vehicle->transform().parent() ? &vehicle->transform().parent()->gameObject() : &vehicle->gameObject());
    world.Step(0.01);
  }
}

// 45 boxes at 4 a step make 11 steps with 1 left over: ten steps take 40 and the eleventh takes
// the remaining 5.
TEST_F(EndGameWorld, StairsTakeFourPerStepFromTheBottomAndTheEleventhTakesFive) {
  auto* stairs = Stations<CargoBoxStairsEndGameController>(11);
  Driving::VehicleAnimController* vehicle = BoxTruck();
  Driving::StackController* stack = vehicle->GetStackController();
  Items tower = stack->BuildingStackObjects;
  ASSERT_EQ(tower.size(), 45u);
  stairs->OnTriggerEnter(ColliderOf(*vehicle));
  EXPECT_TRUE(vehicle->InEndSequence());
  EXPECT_FALSE(vehicle->SplineController()->enabled());
  EXPECT_EQ(stairs->ReachedCount(), 11);
  // The bed reaches the first step after the 1.25 s approach and one 0.35 s hop.
  RunFor(1.25 + 0.35 + 0.4);
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(tower[static_cast<std::size_t>(k)]->transform().parent(), &stairs->_endGameMultiplier[0]->transform())
        << "floor 0 goes first: item " << k;
  EXPECT_EQ(vehicle->transform().parent(), &stairs->_endGameMultiplier[0]->transform());
  RunFor(0.35 * 11 + 1);
  EXPECT_EQ(completions, 1);
  std::vector<int> expected(11, 4);
  expected[10] = 5;
  EXPECT_EQ(Delivered(stairs->_endGameMultiplier), expected);
  // Compares shared pointers, so each renderer must hold its own station's material, not merely
  // one that looks the same.
  for (std::size_t i = 0; i < 11; ++i)
    EXPECT_EQ(stairs->_endGameMultiplierMeshRenderers[i]->material, stairs->_endGameMultiplier[i]->_material) << i;
}

// The stairs take the tower's bottom boxes first; what stood on them drops into their places, so
// at every step no box on board is left over an empty cell.
TEST_F(EndGameWorld, OnTheStairsNoBoxOnBoardHangsOverAnEmptyCell) {
  auto* stairs = Stations<CargoBoxStairsEndGameController>(11);
  Driving::VehicleAnimController* vehicle = BoxTruck();
  Driving::StackController* stack = vehicle->GetStackController();
  const auto& floors = stack->StackFloors();
  ASSERT_EQ(floors.size(), 5u);
  // Cells are 0.7 apart, and rounding absorbs small offsets: x = 0.68 gives 0.97, hence cell 1.
  auto cellOf = [](StackObject& box) {
    Vector3 at = box.transform().localPosition();
    return std::make_pair(static_cast<int>(std::lround(at.x / 0.7f)), static_cast<int>(std::lround(at.z / 0.7f)));
  };
  stairs->OnTriggerEnter(ColliderOf(*vehicle));
  // The approach, the first hop and the settling after its unload; then one hop per step.
  RunFor(1.25 + 0.35 + 0.25);
  // The first look comes 0.25 s after a landing, and adding 0.35 s each time keeps that phase, 0.1
  // s before the next landing. Ten rounds suffice: after the tenth 5 boxes are on board, and the
  // eleventh step takes those.
  for (int step = 0; step < 10; ++step) {
    if (step > 0) RunFor(0.35);
    SCOPED_TRACE(::testing::Message() << "after step " << step + 1);
    std::set<std::tuple<int, int, int>> onBoard;
    for (const auto& handle : stack->BuildingStackObjects) {
      ASSERT_TRUE(handle.get());
      int floor = -1;
      for (std::size_t f = 0; f < floors.size(); ++f)
        if (floors[f]->Transform() == handle->transform().parent()) floor = static_cast<int>(f);
      ASSERT_GE(floor, 0) << "a box on board is on a floor of the tower";
      EXPECT_NEAR(handle->transform().localPosition().y, 0, 1e-3f) << "resting on its floor";
      auto [r, c] = cellOf(*handle);
      onBoard.insert({floor, r, c});
    }
    // The set merges duplicates, so without this check two boxes sharing a cell would pass
    // unnoticed.
    ASSERT_EQ(onBoard.size(), stack->BuildingStackObjects.size()) << "two boxes in one cell";
    for (const auto& [floor, r, c] : onBoard) {
      // The lowest floor needs no support; a box at floor 2 needs one in the same cell of floor 1.
      if (floor == 0) continue;
      EXPECT_TRUE(onBoard.count({floor - 1, r, c})) << "floor " << floor << " cell " << r << ", " << c;
    }
  }
}

// With 6 along x and 4 along z, a layer has 2 * 6 + 2 * 4 = 20 slots, and 10 layers give 200.
// Running the spawner twice must leave 200 slots, not 400, both in its list and under the start
// point.
TEST_F(EndGameWorld, SpawnerLaysTwoXPlusTwoZSlotsPerLayerAndEachLayerClosesOnItself) {
  engine::GameObject* o = world.CreateObject("Helper");
  engine::GameObject* start = world.CreateObject("Start", &o->transform());
  start->transform().SetPosition({1, 2, 3});
  auto* h = o->AddComponent<BrickSpawnerHelper>();
  h->_startPoint = engine::Handle<engine::Transform>(&start->transform());
  h->_xCount = 6;
  h->_yCount = 10;
  h->_zCount = 4;
  h->SpawnBricks();
  h->SpawnBricks();  // a second run replaces the first
  ASSERT_EQ(h->_bricks.size(), 200u);
  EXPECT_EQ(start->transform().childCount(), 200u);
  auto at = [&](std::size_t i) { return h->_bricks[i]->transform().position(); };
  EXPECT_LT((at(0) - Vector3(1, 2, 3)).magnitude(), 1e-4f);
  EXPECT_LT((at(5) - Vector3(6, 2, 3)).magnitude(), 1e-4f);     // the first wall along x
  EXPECT_LT((at(6) - Vector3(6, 2, 3.9f)).magnitude(), 1e-4f);  // the corner staggered by 0.9
  EXPECT_LT((at(20) - Vector3(1, 2.35f, 3)).magnitude(), 1e-4f);  // the next layer starts above the first
  // Slots 0 and 6 lie on adjacent walls, so their yaw differs by a quarter turn.
  EXPECT_NEAR(h->_bricks[0]->transform().eulerAngles().y, 90, 1e-3);
  EXPECT_NEAR(h->_bricks[6]->transform().eulerAngles().y, 0, 1e-3);
}

}  // namespace
}  // namespace Game::Scripts::EndGame
