/*
 * Fills the building at the end of a brick level and carries its progress from one level to the
 * next. The trigger stops the arriving truck, copies its brick list and hands the controller the
 * reversed copy. The controller pairs each brick that fits with the next free child of
 * _bricksParent and completes the level when the sequence ends. The only lasting state is the
 * count in PlayerData: Start reads it to show the filled slots, PlaceBricks adds to it, and a
 * child's index is its slot number.
 */
#include "game/endgame/brick_end_game_controller.h"

#include <algorithm>

#include "engine/tween/tweens.h"
#include "game/driving/input_controller.h"
#include "game/driving/level_link.h"
#include "game/driving/stack_object_pool.h"
#include "game/driving/vehicle_anim_controller.h"
#include "game/flow/player_data.h"

namespace Game::Scripts::EndGame {

using Driving::StackObject;

void BrickEndGameController::DeclareFields(engine::TypeBuilder<BrickEndGameController>& t) {
  t.Field("_endGameCamera", &BrickEndGameController::_endGameCamera)
      .Field("_bricksParent", &BrickEndGameController::_bricksParent)
      .Field("_brickTweenDuration", &BrickEndGameController::_brickTweenDuration);
}

void BrickEndGameTrigger::DeclareFields(engine::TypeBuilder<BrickEndGameTrigger>& t) {
  t.Field("_brickEndGameController", &BrickEndGameTrigger::_brickEndGameController);
}

void BrickEndGameController::Start() { PlaceBricksFromPlayerData(); }

int BrickEndGameController::SlotCount() const {
  engine::Transform* parent = _bricksParent.get();
  return parent ? static_cast<int>(parent->childCount()) : 0;
}

// Must run before PlaceBricks, which takes the stored count as its first free slot. With 40 slots,
// a stored 40 or 43 becomes 0 and nothing is shown, while 12 shows children 0 to 11. Without a
// parent the slot count is 0, so the loop never touches the null handle.
void BrickEndGameController::PlaceBricksFromPlayerData() {
  PlayerData& data = PlayerData::Instance();
  int slots = SlotCount();
  if (data.PlacedBrickCount() >= slots) data.SetPlacedBrickCount(0);
  int placed = std::clamp(data.PlacedBrickCount(), 0, slots);
  for (int i = 0; i < placed; ++i) _bricksParent->GetChild(static_cast<std::size_t>(i)).gameObject().SetActive(true);
}

void BrickEndGameController::SetBrickData(int amount) { PlayerData::Instance().SetPlacedBrickCount(amount); }

void BrickEndGameController::GetBricks(int amount) {
  auto* pool = Driving::StackObjectPool::Instance();
  if (!pool) return;
  // Requests for which the pool returns null are skipped, so fewer than `amount` bricks may reach
  // PlaceBricks.
  std::vector<engine::Handle<StackObject>> bricks;
  for (int i = 0; i < amount; ++i)
    if (StackObject* b = pool->GetStackObjectFromPool(Driving::StackObjectType::Brick)) {
      b->transform().SetPosition(transform().position());
      b->gameObject().SetActive(true);
      bricks.emplace_back(b);
    }
  PlaceBricks(bricks);
}

void BrickEndGameController::PlaceBricks(const std::vector<engine::Handle<StackObject>>& bricks) {
  if (engine::VirtualCamera* cam = _endGameCamera.get()) cam->gameObject().SetActive(true);
  PlayerData& data = PlayerData::Instance();
  int placed = data.PlacedBrickCount();
  int count = static_cast<int>(bricks.size());
  // With 40 slots, 38 filled and 5 bricks, n is 2 and the other 3 bricks are not animated. The
  // inner max keeps the upper bound from going negative when the stored count exceeds the slots.
  int n = std::clamp(count, 0, std::max(0, SlotCount() - placed));

  engine::TweenManager& tweens = world().GetService<engine::TweenManager>();
  _sequence = tweens.CreateSequence();
  for (int i = 0; i < n; ++i) {
    StackObject* brick = bricks[static_cast<std::size_t>(i)].get();
    if (!brick) continue;
    engine::Transform& slot = _bricksParent->GetChild(static_cast<std::size_t>(placed + i));
    // At the default duration of 0.125 s each brick starts about 0.009 s after the one before, so
    // the jumps overlap heavily.
    float delay = _brickTweenDuration * static_cast<float>(i) * 0.075f;
    engine::Sequence pair = tweens.CreateSequence();
    pair.Append(engine::Tweens(*brick).Jump(slot.position(), 5.0f, 1, _brickTweenDuration).SetDelay(delay));
    pair.Join(engine::Tweens(*brick).Rotate(slot.eulerAngles(), _brickTweenDuration).SetDelay(delay));
    // The callback runs later, when brick or slot may be gone, so it holds handles and tests each
    // one. On landing the flying brick returns to the pool and the slot's own object appears in
    // its place.
    engine::Handle<StackObject> b(brick);
    engine::Handle<engine::GameObject> s(&slot.gameObject());
    pair.OnComplete([b, s] {
      if (StackObject* item = b.get())
        if (auto* pool = Driving::StackObjectPool::Instance()) pool->ReturnStackObjectToPool(item);
      if (engine::GameObject* o = s.get()) o->SetActive(true);
    });
    _sequence.Join(pair);
  }
  // The whole list counts, not only the bricks that fit: a building filled to its last slot
  // here is cleared at the next level's start.
  data.SetPlacedBrickCount(placed + count);
  _sequence.OnComplete([] { Driving::LevelLink::Complete(true, 0); });
  _sequence.PrependInterval(2.0f);
}

void BrickEndGameTrigger::OnTriggerEnter(engine::Collider& other) {
  if (_triggered) return;
  auto* vehicle = other.gameObject().GetComponentInParent<Driving::VehicleAnimController>();
  if (!vehicle || vehicle->RolledOver()) return;
  BrickEndGameController* controller = _brickEndGameController.get();
  if (!controller) return;
  // Set only after every check has passed, so another collider or a rolled-over truck leaves the
  // trigger armed.
  _triggered = true;
  // The truck's own step keeps running during the sequence; it must not roll or spill now.
  vehicle->SetInEndSequence(true);
  if (engine::SplineFollower* f = vehicle->SplineController()) {
    f->Stop();
    f->SetEnabled(false);
  }
  if (auto* input = Driving::InputController::Instance()) input->Toggle(false);
  std::vector<engine::Handle<StackObject>> bricks;
  // This is a copy, so the reversal below leaves the truck's own list in order.
  if (Driving::StackController* stack = vehicle->GetStackController()) bricks = stack->BuildingStackObjects;
  std::reverse(bricks.begin(), bricks.end());
  controller->PlaceBricks(bricks);
}

}  // namespace Game::Scripts::EndGame
