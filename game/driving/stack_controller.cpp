/*
 * Builds a tower of pooled items on floor objects parented one under the next, bends it step by
 * step, sheds items from the top in a strong slide and closes the gaps afterwards. SetAnimValues
 * must succeed first: it places the items, sets the spill limits and fills the lists the other
 * methods read. AnimateStacks then passes the excess slide to SpillStackObjects before it tilts
 * the floors. _stackObjects holds what may still spill, top floor at the back, while
 * BuildingStackObjects holds what is on board, floor 0 included. The item size learned while
 * placing sets the grid, the bend and SettleOnBoard's cells.
 */
#include "game/driving/stack_controller.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "engine/core/world.h"
#include "engine/tween/tweens.h"
#include "game/driving/level_link.h"
#include "game/driving/list_extensions.h"
#include "game/driving/stack_object_pool.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace Game::Scripts::Driving {

using engine::Quaternion;
using engine::Vector3;
namespace ListExtensions = Helpers::ListExtensions;

// Each Range follows the Field it limits. A floor count of 0 is allowed, so SetAnimValues checks
// _stackFloors before it reads floor 0.
void StackController::DeclareFields(engine::TypeBuilder<StackController>& t) {
  t.Field("_stackObjectType", &StackController::_stackObjectType)
      .Field("_rowCount", &StackController::_rowCount)
      .Range(1, 20)
      .Field("_columnCount", &StackController::_columnCount)
      .Range(1, 20)
      .Field("_floorCount", &StackController::_floorCount)
      .Range(0, 100)
      .Field("_spillCurve", &StackController::_spillCurve);
}

// Forgets the floors of an earlier build without destroying them, so a rebuild needs ClearStack
// first. When the pool is absent or gives no item, the floors are still made, those cells stay
// empty and the result is true.
bool StackController::PlaceStackObjects() {
  engine::Transform* level = LevelLink::FindLevel();
  if (!level) return false;
  StackObjectPool* pool = StackObjectPool::Instance();
  _stackFloors.clear();
  engine::Transform* parent = &transform();
  for (int i = 0; i < _floorCount; ++i) {
    engine::GameObject* floorObject = world().CreateObject("stackFloor-" + std::to_string(i), parent);
    StackFloor* floor = floorObject->AddComponent<StackFloor>();
    // Floor 0's items set _size before floor 1 is placed, so the offset is already the real item
    // height. It is local to the floor below, hence one height and not i heights.
    floorObject->transform().SetLocalPosition(i == 0 ? Vector3::zero() : Vector3(0, _size.y, 0));
    for (int r = 0; r < _rowCount; ++r) {
      for (int c = 0; c < _columnCount; ++c) {
        StackObject* item = pool ? pool->GetStackObjectFromPool(_stackObjectType) : nullptr;
        if (!item) continue;
        _size = item->Size;  // every item of a type shares its template's size
        item->transform().SetParent(floor->Transform(), false);
        // Centres the grid on the floor: with 3 rows and an item 0.6 wide, rows 0, 1 and 2 land at
        // x -0.6, 0 and 0.6. SettleOnBoard inverts this formula, so the two must change together.
        item->transform().SetLocalPosition(
            Vector3(_size.x * static_cast<float>(r) - _size.x * static_cast<float>(_rowCount - 1) * 0.5f, 0,
                    _size.z * static_cast<float>(c) - _size.z * static_cast<float>(_columnCount - 1) * 0.5f));
        floor->StackObjectsOnFloor.push_back(item);
        item->gameObject().SetActive(true);
        item->Reset(level);
      }
    }
    _stackFloors.push_back(floor);
    parent = floor->Transform();
  }
  return true;
}

void StackController::SetAnimValues(float animFactor, float moveRange, float threshold) {
  // A level not yet in play: the whole set-up is retried, so the lists and the start count are
  // filled whenever the tower is built.
  if (!PlaceStackObjects()) {
    // The retry holds a handle, so a controller destroyed while waiting ends the chain of retries.
    engine::Handle<StackController> self(this);
    KelvoCoroutine::CoroutineController::DoAfterFixedUpdate(
        [self, animFactor, moveRange, threshold] {
          if (StackController* s = self.get()) s->SetAnimValues(animFactor, moveRange, threshold);
        },
        nullptr, true);
    return;
  }
  _stackCountOnFloor = _rowCount * _columnCount;
  _animFactor = animFactor;
  // With the default share of 0.1, a threshold of 3.7 and a range of 3.8 give a lower threshold of
  // 0.37 and a spill range of 3.43.
  _lowerThreshold = threshold * def_.lowerThresholdShare;
  _spillRange = moveRange - _lowerThreshold;
  BuildingStackObjects.clear();
  if (!_stackFloors.empty())
    for (auto& item : _stackFloors[0]->StackObjectsOnFloor) BuildingStackObjects.push_back(item);
  _stackObjects.clear();
  for (std::size_t i = 1; i < _stackFloors.size(); ++i) {
    auto& items = _stackFloors[i]->StackObjectsOnFloor;
    // Shuffling stays within one floor, so spilling from the back of _stackObjects takes random
    // items of the top floor before it reaches the next one down.
    ListExtensions::Shuffle(items);
    for (auto& item : items) {
      _stackObjects.push_back(item);
      BuildingStackObjects.push_back(item);
    }
  }
  _stackCountOnStart = static_cast<int>(BuildingStackObjects.size());
  _built = true;
}

void StackController::AnimateStacks(float amount, Vector3 velocity, float speedDiff, bool spill) {
  if (!_built) return;
  Vector3 side = amount < 0 ? Vector3::left() : Vector3::right();
  if (spill) SpillStackObjects(std::fabs(amount) - _lowerThreshold, velocity + side * def_.spillSidePush);
  float height = _size.y;
  // The angles are per floor and add up along the chain: amount 1, factor 10 and height 0.35 give
  // -3.5 about z for each floor, so the fifth leans five times that.
  Quaternion target = Quaternion::Euler(def_.speedTiltFactor * _animFactor * height * speedDiff, 0,
                                        -amount * _animFactor * height);
  float t = def_.tiltLerpRate * engine::Time::fixedDeltaTime();
  for (std::size_t i = 0; i < _stackFloors.size(); ++i) {
    StackFloor* f = _stackFloors[i].get();
    if (!f) continue;
    Quaternion rotation = Quaternion::Lerp(f->transform().localRotation(), target, t);
    f->transform().SetLocalRotation(rotation);
    f->transform().SetLocalPosition(TiltedFloorPosition(i == 0 ? Vector3::zero() : Vector3(0, _size.y, 0), rotation));
  }
}

Vector3 StackController::TiltedFloorPosition(Vector3 upright, Quaternion rotation) const {
  // A floor turned about its centre would push one edge into the floor below and lift the other:
  // it tips about the bottom corner that goes lowest instead, as a real block does, so the tower
  // still bends but no item passes into the one under it.
  const float halfX = _size.x * static_cast<float>(_rowCount) * 0.5f;
  const float halfZ = _size.z * static_cast<float>(_columnCount) * 0.5f;
  Vector3 pivot;
  float lowest = 0;
  bool first = true;
  for (float x : {-halfX, halfX})
    for (float z : {-halfZ, halfZ}) {
      Vector3 corner(x, 0, z);
      float y = (rotation * corner).y;
      // Equal heights keep the first corner met. In a pure sideways tilt the two lowest corners
      // differ only in z, which that turn leaves alone, so either gives the same position.
      if (first || y < lowest) {
        pivot = corner;
        lowest = y;
        first = false;
      }
    }
  // Solves position + rotation * pivot = upright + pivot, which keeps the pivot corner where it
  // stood untilted. With no rotation the result is upright itself.
  return upright + pivot - rotation * pivot;
}

// The guards also protect the two divisions below, by _spillRange and by _stackCountOnFloor. Floor
// lists are left as they are; SettleOnBoard rebuilds them.
void StackController::SpillStackObjects(float spillAmount, Vector3 velocity) {
  if (spillAmount < 0 || _spillRange <= 0 || _stackCountOnFloor <= 0) return;
  int n = static_cast<int>(_stackObjects.size());
  float f = _spillCurve.Evaluate(spillAmount / _spillRange);
  int due = static_cast<int>(static_cast<float>(n) * f);
  if (due <= 0) return;
  // Both steps round down: 36 spillable items at a curve value of 0.3 make 10 due, and 10 / 9 lets
  // one go. Fewer than 9 due lets none go.
  int count = due / _stackCountOnFloor;
  for (int i = 0; i < count && !_stackObjects.empty(); ++i) {
    engine::Handle<StackObject> item = _stackObjects.back();
    _stackObjects.pop_back();
    int at = ListExtensions::IndexOf(BuildingStackObjects, item);
    if (at >= 0) BuildingStackObjects.erase(BuildingStackObjects.begin() + at);
    if (StackObject* o = item.get()) o->SetFree(velocity);
  }
}

// Works through the floor lists, so floor 0 goes too. With _stackFloors emptied, later
// AnimateStacks calls have nothing to tilt, and BuildingStackObjects is left for callers to read.
void StackController::SetFreeAllStacks(Vector3 velocity) {
  for (auto& floor : _stackFloors) {
    StackFloor* f = floor.get();
    if (!f) continue;
    for (auto& item : f->StackObjectsOnFloor)
      if (StackObject* o = item.get()) o->SetFree(velocity);
    f->StackObjectsOnFloor = {};
  }
  _stackFloors = {};
}

void StackController::SettleOnBoard(float seconds) {
  if (_stackFloors.empty() || _size.x <= 0 || _size.z <= 0) return;
  auto floorOf = [this](const engine::Transform* parent) {
    for (std::size_t f = 0; f < _stackFloors.size(); ++f)
      if (_stackFloors[f] && _stackFloors[f]->Transform() == parent) return static_cast<int>(f);
    return -1;
  };
  // Each column's items, bottom up, by the cell their place on their floor names.
  std::map<std::pair<int, int>, std::vector<std::pair<int, StackObject*>>> columns;
  for (const auto& handle : BuildingStackObjects) {
    StackObject* item = handle.get();
    if (!item) continue;
    int floor = floorOf(item->transform().parent());
    // An item whose parent is not one of the floors is no longer standing in the tower and is left
    // out.
    if (floor < 0) continue;
    Vector3 at = item->transform().localPosition();
    // Turns the local place back into a cell index: x -0.6 with width 0.6 and 3 rows gives -1 + 1
    // = 0. Rounding absorbs small float errors.
    int r = static_cast<int>(std::lround(at.x / _size.x + static_cast<float>(_rowCount - 1) * 0.5f));
    int c = static_cast<int>(std::lround(at.z / _size.z + static_cast<float>(_columnCount - 1) * 0.5f));
    columns[{r, c}].emplace_back(floor, item);
  }
  for (auto& floor : _stackFloors)
    if (floor) floor->StackObjectsOnFloor.clear();
  for (auto& [cell, items] : columns) {
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // After the sort, k is the floor an item ends on: a column with items on floors 0, 2 and 3
    // settles on 0, 1 and 2. Items already in place are listed but not moved.
    for (std::size_t k = 0; k < items.size() && k < _stackFloors.size(); ++k) {
      StackObject* item = items[k].second;
      StackFloor* floor = _stackFloors[k].get();
      if (!floor) continue;
      floor->StackObjectsOnFloor.emplace_back(item);
      if (items[k].first == static_cast<int>(k)) continue;
      // The target is local to the new floor, so the parent has to change before the tween starts.
      item->transform().SetParent(floor->Transform(), true);
      Vector3 place(_size.x * static_cast<float>(cell.first) - _size.x * static_cast<float>(_rowCount - 1) * 0.5f, 0,
                    _size.z * static_cast<float>(cell.second) - _size.z * static_cast<float>(_columnCount - 1) * 0.5f);
      engine::Tweens(*item).LocalMove(place, seconds).SetEase(engine::Ease::InQuad);
    }
  }
}

// Destroying the bottom floor is enough, since the others hang below it. _built stays true, but
// with the lists empty AnimateStacks has nothing to spill or bend until the next build.
void StackController::ClearStack() {
  if (!_stackFloors.empty())
    if (StackFloor* bottom = _stackFloors[0].get()) world().DestroyImmediate(&bottom->gameObject());
  _stackFloors.clear();
  _stackObjects.clear();
  BuildingStackObjects.clear();
}

}  // namespace Game::Scripts::Driving
