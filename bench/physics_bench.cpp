// One fixed physics step of 100 boxes resting on a ground, through our layer and through Bullet
// directly with the same scene and settings. The layer's goal is at most 1.1x the direct step.
// Each scene also holds one static trigger zone over a quarter of the boxes, so the layer pays its
// trigger bookkeeping and the direct world the same narrow-phase work. The direct world adds its
// objects in the order our layer does (bodies, then static boxes): the order alone moves Bullet's
// own step time by several percent, which would otherwise pass for overhead or for savings.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"

namespace {

constexpr int kBoxes = 100;
constexpr float kStep = 0.02f;
constexpr int kSettleSteps = 400;  // enough for every box to fall asleep when it may

engine::Vector3 BoxPosition(int i) { return {(float(i % 10) - 4.5f) * 1.5f, 0.5f, (float(i / 10) - 4.5f) * 1.5f}; }

// Sleep thresholds: zero keeps every box awake, the defaults let them fall asleep.
engine::RigidbodyDef BoxDef(bool mayRest) {
  engine::RigidbodyDef def;
  if (!mayRest) def.sleepLinearThreshold = def.sleepAngularThreshold = 0;
  return def;
}

void EngineStep(benchmark::State& state, bool mayRest) {
  engine::World world;
  engine::GameObject* ground = world.CreateObject("ground");
  ground->transform().SetPosition({0, -0.5f, 0});
  ground->AddComponent<engine::BoxCollider>(engine::BoxColliderDef{.size = {40, 1, 40}});
  engine::GameObject* zone = world.CreateObject("zone");
  zone->transform().SetPosition({-4, 1, -4});
  zone->AddComponent<engine::BoxCollider>(engine::BoxColliderDef{.size = {8, 2, 8}, .isTrigger = true});
  for (int i = 0; i < kBoxes; ++i) {
    engine::GameObject* box = world.CreateObject("box");
    box->transform().SetPosition(BoxPosition(i));
    box->AddComponent<engine::BoxCollider>();
    box->AddComponent<engine::Rigidbody>(BoxDef(mayRest));
  }
  for (int i = 0; i < kSettleSteps; ++i) world.onPhysicsStep.Raise(kStep);
  for (auto _ : state) world.onPhysicsStep.Raise(kStep);
  state.counters["overlaps"] = double(world.GetService<engine::PhysicsWorld>().overlapCount());
}

struct BulletScene {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btBoxShape groundShape{btVector3(20, 0.5f, 20)};
  btBoxShape zoneShape{btVector3(4, 1, 4)};
  std::vector<std::unique_ptr<btBoxShape>> shapes;
  std::unique_ptr<btRigidBody> ground;
  btCollisionObject zone;
  std::vector<std::unique_ptr<btRigidBody>> boxes;

  explicit BulletScene(bool mayRest) {
    world.setGravity(btVector3(0, -9.81f, 0));
    ground = std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &groundShape));
    ground->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
    zone.setCollisionShape(&zoneShape);
    zone.setCollisionFlags(zone.getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    zone.forceActivationState(DISABLE_DEACTIVATION);
    zone.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(-4, 1, -4)));
    engine::RigidbodyDef def = BoxDef(mayRest);
    for (int i = 0; i < kBoxes; ++i) {
      shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f)));
      btVector3 inertia;
      shapes.back()->calculateLocalInertia(1, inertia);
      auto body = std::make_unique<btRigidBody>(
          btRigidBody::btRigidBodyConstructionInfo(1, nullptr, shapes.back().get(), inertia));
      engine::Vector3 p = BoxPosition(i);
      body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
      body->setDamping(def.drag, def.angularDrag);
      body->setSleepingThresholds(def.sleepLinearThreshold, def.sleepAngularThreshold);
      world.addRigidBody(body.get());
      boxes.push_back(std::move(body));
    }
    world.addRigidBody(ground.get());
    world.addCollisionObject(&zone, btBroadphaseProxy::SensorTrigger,
                             btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
  }
  ~BulletScene() {
    for (auto& b : boxes) world.removeRigidBody(b.get());
    world.removeCollisionObject(&zone);
    world.removeRigidBody(ground.get());
  }
};

void BulletStep(benchmark::State& state, bool mayRest) {
  BulletScene scene(mayRest);
  for (int i = 0; i < kSettleSteps; ++i) scene.world.stepSimulation(kStep, 0, kStep);
  for (auto _ : state) scene.world.stepSimulation(kStep, 0, kStep);
}

void BM_PhysicsStep100Boxes_Engine(benchmark::State& state) { EngineStep(state, false); }
void BM_PhysicsStep100Boxes_Bullet(benchmark::State& state) { BulletStep(state, false); }
void BM_PhysicsStep100RestingBoxes_Engine(benchmark::State& state) { EngineStep(state, true); }
void BM_PhysicsStep100RestingBoxes_Bullet(benchmark::State& state) { BulletStep(state, true); }

BENCHMARK(BM_PhysicsStep100Boxes_Bullet);
BENCHMARK(BM_PhysicsStep100Boxes_Engine);
BENCHMARK(BM_PhysicsStep100RestingBoxes_Bullet);
BENCHMARK(BM_PhysicsStep100RestingBoxes_Engine);

}  // namespace
