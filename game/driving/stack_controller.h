#pragma once
// The cargo tower on the vehicle's bed: floors of rows x columns identical items. It bends with
// the sideways slide and with speed changes; past a threshold items fly off the top, one floor's
// share at a time; at a roll-over every item flies off. The floors are generated objects chained
// one under the next, so one local tilt per floor bends the whole tower into an arc.
//
// Floor 0 never spills: its items stay until the roll-over or the end sequence.

#include <string>
#include <vector>

#include "engine/content/component_registry.h"
#include "engine/core/animation_curve.h"
#include "engine/core/game_object.h"
#include "game/driving/stack_object.h"

namespace Game::Scripts::Driving {

class StackFloor : public engine::Component {
 public:
  engine::Transform* Transform() const { return &transform(); }
  std::vector<engine::Handle<StackObject>> StackObjectsOnFloor;
  float StackFallStartThreshold = 0;
  float StackFallEndThreshold = 0;
};

// Defaults of the tower's animation, in one place.
struct StackControllerDef {
  float tiltLerpRate = 10.0f;         // per second: how fast each floor follows its target tilt
  float speedTiltFactor = -100.0f;    // speed change -> forward/backward tilt
  float lowerThresholdShare = 0.1f;   // share of the threshold below which nothing spills
  float spillSidePush = 0.004f;       // sideways push added to a spilled item, metres per step
};

class StackController : public engine::Component {
 public:
  // The type of item the tower is built of; the items' Size gives the grid spacing.
  StackObjectType _stackObjectType = StackObjectType::Brick;
  int _rowCount = 3;
  int _columnCount = 3;
  int _floorCount = 5;
  // Normalised excess slide (0..1) -> share of the spillable items that should have left.
  engine::AnimationCurve _spillCurve;

  // Builds the tower and sets the animation values (range and threshold in local units). With no
  // level in play yet the whole set-up is retried one physics step later.
  void SetAnimValues(float animFactor, float moveRange, float threshold);
  // Every physics step: sideways slide, per-step displacement, smoothed speed change; without
  // `spill` the tower only bends (the vehicle is in an end sequence).
  void AnimateStacks(float amount, engine::Vector3 velocity, float speedDiff, bool spill = true);
  // Throws off every item (roll-over).
  void SetFreeAllStacks(engine::Vector3 velocity);
  // Builds the floors with items from the pool; false (nothing built) without a level.
  bool PlaceStackObjects();
  // Throws off items from the top, as the spill curve says for this excess slide.
  void SpillStackObjects(float spillAmount, engine::Vector3 velocity);
  // Destroys the generated floors at once and empties the lists.
  void ClearStack();
  // Lets the items still on board (BuildingStackObjects) drop, column by column, into the cells
  // emptied below them, moving there over `seconds`; rebuilds each floor's list from them.
  void SettleOnBoard(float seconds);

  const std::vector<engine::Handle<StackFloor>>& StackFloors() const { return _stackFloors; }
  // Items still on board: floor 0 in placement order, then the spillable ones.
  std::vector<engine::Handle<StackObject>> BuildingStackObjects;
  const std::vector<engine::Handle<StackObject>>& SpillableStackObjects() const { return _stackObjects; }
  int StackCountOnStart() const { return _stackCountOnStart; }
  // True once SetAnimValues has built the tower.
  bool IsBuilt() const { return _built; }
  float SpillRange() const { return _spillRange; }
  float LowerThreshold() const { return _lowerThreshold; }

  static void DeclareFields(engine::TypeBuilder<StackController>& t);

 private:
  // Local position of a floor standing at `upright` (its place untilted) turned by `rotation`.
  engine::Vector3 TiltedFloorPosition(engine::Vector3 upright, engine::Quaternion rotation) const;

  StackControllerDef def_;
  std::vector<engine::Handle<StackFloor>> _stackFloors;
  std::vector<engine::Handle<StackObject>> _stackObjects;
  int _stackCountOnStart = 0;
  float _animFactor = 0;
  float _spillRange = 0;
  float _lowerThreshold = 0;
  int _stackCountOnFloor = 0;
  engine::Vector3 _size = engine::Vector3::one();
  bool _built = false;
};

}  // namespace Game::Scripts::Driving
