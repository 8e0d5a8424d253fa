#pragma once
// One cargo item. It cycles: idle in the pool -> on board (kinematic, collider off, under a floor)
// -> free (dynamic, collider on, under the level root) -> back in the pool five seconds of real
// time later, or at the game end, wherever it is.

#include <cstdint>

#include "engine/content/component_registry.h"
#include "engine/core/event.h"
#include "engine/core/game_object.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/tween/tween.h"

namespace Game::Scripts::Driving {

enum class StackObjectType : std::int32_t { Brick = 0, Box = 1 };

// Defaults of the item's behaviour, in one place.
struct StackObjectDef {
  float freeTorque = 25.0f;          // scale of the random spin given when thrown off
  float freeVelocityScale = 2000.0f; // per-step displacement -> velocity change, m/s per metre-step
  float returnPoolDelay = 5.0f;      // real seconds before a free item goes back to the pool
};

class StackObject : public engine::Component {
 public:
  StackObjectType ObjectType = StackObjectType::Brick;
  // Footprint and height in metres; the grid spacing of the tower.
  engine::Vector3 Size = engine::Vector3::one();
  engine::Handle<engine::Rigidbody> _rb;
  engine::Handle<engine::BoxCollider> _boxCollider;
  // A random quarter turn about the vertical axis when placed.
  bool _flipSides = false;

  // Prepares an item taken from the pool: on board, following the game end.
  void Reset(engine::Transform* levelTransform);
  // Throws the item off with a per-step displacement `velocity` (metres per step).
  void SetFree(engine::Vector3 velocity);
  // Collider on and a dynamic body, for the unloading end sequences.
  void SetObjectToEndGame();
  // Handler of the game end: back to the pool at once.
  void OnLevelComplete(bool success);

  bool isFree() const { return _isFree; }
  // The pending return to the pool (empty when none).
  const engine::Tween& returnPoolDelay() const { return _returnPoolDelay; }

  static void DeclareFields(engine::TypeBuilder<StackObject>& t);

 protected:
  void OnDisable() override;
  void OnDestroy() override;

 private:
  void ReturnToPool();
  StackObjectDef def_;
  engine::Handle<engine::Transform> _levelTransform;
  bool _isFree = false;
  engine::Tween _returnPoolDelay;
  engine::ScopedConnection gameEnded_;
};

}  // namespace Game::Scripts::Driving
