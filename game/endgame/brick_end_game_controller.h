#pragma once
// The building site at the end of a brick level. The structure's slots are the children of
// _bricksParent, inactive in the template; the number filled so far is kept in PlayerData, so each
// level continues the same building and a finished one starts again empty at the next level.
// When the truck arrives the bricks left on board jump one after another into the next free
// slots; the level then ends in success.

#include <vector>

#include "engine/camera/virtual_camera.h"
#include "engine/content/component_registry.h"
#include "engine/core/component.h"
#include "engine/physics/collider.h"
#include "engine/tween/tween.h"
#include "game/driving/stack_object.h"

namespace Game::Scripts::EndGame {

class BrickEndGameController : public engine::Component {
 public:
  // ---- designer-set
  engine::Handle<engine::VirtualCamera> _endGameCamera;  // switched on when the sequence starts
  engine::Handle<engine::Transform> _bricksParent;       // children in order: the slots
  float _brickTweenDuration = 0.125f;  // seconds of one brick's jump; also the stagger unit

  // Shows the slots filled in earlier levels; clears a finished building first.
  void PlaceBricksFromPlayerData();
  // The end sequence for these bricks (top of the tower first).
  void PlaceBricks(const std::vector<engine::Handle<Driving::StackObject>>& bricks);
  // Sets the stored count of filled slots (authoring and debugging aid).
  void SetBrickData(int amount);
  // Takes `amount` bricks from the pool and jumps them into the next slots (authoring aid).
  void GetBricks(int amount);
  int SlotCount() const;
  // The running end sequence (empty before the trigger and after it ends).
  const engine::Sequence& SequenceInPlay() const { return _sequence; }

  static void DeclareFields(engine::TypeBuilder<BrickEndGameController>& t);

 protected:
  void Start() override;

 private:
  engine::Sequence _sequence;
};

// The trigger volume at the site entrance: the first vehicle that arrives upright hands its
// bricks to the controller and stays stopped until the level ends.
class BrickEndGameTrigger : public engine::Component {
 public:
  engine::Handle<BrickEndGameController> _brickEndGameController;

  void OnTriggerEnter(engine::Collider& other) override;

  static void DeclareFields(engine::TypeBuilder<BrickEndGameTrigger>& t);

 private:
  bool _triggered = false;
};

}  // namespace Game::Scripts::EndGame
