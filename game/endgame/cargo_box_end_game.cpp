/*
 * Plays the two delivery endings: a truck driving from station to station, and a tower of boxes
 * hopping up stairs. In both, the trigger accepts an upright vehicle, takes control from the
 * player, works out how many stations the load reaches and queues one movement for each. As a
 * movement ends, its callback runs MoveCargoBoxes, which shifts boxes from the tower to that
 * station; the end of the whole sequence completes the level. Callbacks hold handles and check
 * them, because objects may be gone by the time a tween finishes.
 */
#include "game/endgame/cargo_box_end_game.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/physics/collider.h"
#include "engine/tween/tweens.h"
#include "game/driving/input_controller.h"
#include "game/driving/level_link.h"
#include "game/ui/tutorial_controller.h"

namespace Game::Scripts::EndGame {

using Driving::StackObject;
using engine::Vector3;
using Items = std::vector<engine::Handle<StackObject>>;

void EndGameMultiplierBehaviour::DeclareFields(engine::TypeBuilder<EndGameMultiplierBehaviour>& t) {
  t.Field("_endGameType", &EndGameMultiplierBehaviour::_endGameType)
      .Field("CenterPos", &EndGameMultiplierBehaviour::CenterPos)
      .Field("RightPos", &EndGameMultiplierBehaviour::RightPos)
      .Field("LeftPos", &EndGameMultiplierBehaviour::LeftPos)
      .Field("_initialPos", &EndGameMultiplierBehaviour::_initialPos)
      .Field("_endPos", &EndGameMultiplierBehaviour::_endPos)
      .Field("_material", &EndGameMultiplierBehaviour::_material);
}

void CargoBoxEndGameController::DeclareFields(engine::TypeBuilder<CargoBoxEndGameController>& t) {
  t.Field("_endGameMultiplier", &CargoBoxEndGameController::_endGameMultiplier)
      .Field("_endGameCamera", &CargoBoxEndGameController::_endGameCamera);
}

void CargoBoxStairsEndGameController::DeclareFields(engine::TypeBuilder<CargoBoxStairsEndGameController>& t) {
  t.Field("_endGameMultiplier", &CargoBoxStairsEndGameController::_endGameMultiplier)
      .Field("_endGameMultiplierMeshRenderers", &CargoBoxStairsEndGameController::_endGameMultiplierMeshRenderers)
      .Field("_endGameCamera", &CargoBoxStairsEndGameController::_endGameCamera);
}

namespace {

constexpr float kSettleSeconds = 0.2f;  // a box dropping into the place of one unloaded under it

// The upright vehicle behind a contact with the player, or nullptr.
Driving::VehicleAnimController* ArrivingVehicle(engine::Collider& other) {
  engine::GameObject& o = other.gameObject();
  // The tag is checked on the object that was touched, while the vehicle may sit on any of its
  // parents.
  if (!o.CompareTag("Player")) return nullptr;
  auto* vehicle = o.GetComponentInParent<Driving::VehicleAnimController>();
  return vehicle && !vehicle->RolledOver() ? vehicle : nullptr;
}

// Stations reachable with `items` on board, `perStation` each. More than there are stations
// would index past the row: the last station then takes the rest.
int Reachable(int items, int perStation, int stations, const char* who) {
  // Guards the division below. The share is 0 when, for example, 5 starting boxes are split over 8
  // stations.
  if (perStation <= 0) {
    engine::log::Error(std::string(who) + ": more stations than boxes at the start; no station is reached");
    return 0;
  }
  // Only full sets count: 23 boxes at 4 each reach 5 stations, and the fifth takes the 3 spare
  // boxes with its own 4.
  int reached = items / perStation;
  if (reached > stations) {
    engine::log::Warning(std::string(who) + ": " + std::to_string(reached) + " stations reachable, only " +
                         std::to_string(stations) + " built; the last takes the rest");
    reached = stations;
  }
  return reached;
}

// Takes the boxes of one station off the tower: all of them for the last station, else up to
// `count` from the top (fromTop) or the bottom.
Items TakeBoxes(Driving::StackController& stack, int count, bool last, bool fromTop) {
  Items taken;
  Items& list = stack.BuildingStackObjects;
  if (last) {
    // Here fromTop has no effect: the boxes keep their tower order, bottom first.
    taken = list;
    stack.BuildingStackObjects = Items();
    return taken;
  }
  // A tower that runs out early yields fewer boxes than asked for.
  for (int i = 0; i < count && !list.empty(); ++i) {
    if (fromTop) {
      taken.push_back(list.back());
      list.pop_back();
    } else {
      taken.push_back(list.front());
      list.erase(list.begin());
    }
  }
  return taken;
}

void TakeOver(Driving::VehicleAnimController& vehicle) {
  // The truck's own step keeps running during the sequence; it must not roll or spill now.
  vehicle.SetInEndSequence(true);
  if (auto* input = Driving::InputController::Instance()) input->Toggle(false);
}

// The multiplier at `index` of the row, or nullptr when the index is outside it or it is gone.
EndGameMultiplierBehaviour* MultiplierAt(const std::vector<engine::Handle<EndGameMultiplierBehaviour>>& row,
                                         int index) {
  if (index < 0 || index >= static_cast<int>(row.size())) return nullptr;
  return row[static_cast<std::size_t>(index)].get();
}

// On a delivered box's arrival: it stays at `place` and becomes part of the end scene (unless it
// is gone by then).
auto SettleAt(StackObject& box, engine::Transform& place) {
  return [b = engine::Handle<StackObject>(&box), parent = engine::Handle<engine::Transform>(&place)] {
    // The box may have been destroyed in flight, so it is looked up again on landing.
    StackObject* item = b.get();
    if (!item) return;
    item->transform().SetParent(parent.get(), true);
    item->SetObjectToEndGame();
  };
}

void Aim(engine::VirtualCamera* cam, engine::Transform& target) {
  if (!cam) return;
  // The target is set before the camera object is switched on, so the camera does not start on an
  // old one.
  cam->SetFollow(&target);
  cam->SetLookAt(&target);
  cam->gameObject().SetActive(true);
}

}  // namespace

void CargoBoxEndGameController::OnTriggerEnter(engine::Collider& other) {
  // _reached doubles as the once-only latch: zero or more means the sequence has been set up.
  // Contacts turned away below leave it unchanged, so a later upright arrival can still start the
  // ending.
  if (_reached >= 0) return;
  Driving::VehicleAnimController* vehicle = ArrivingVehicle(other);
  if (!vehicle) return;
  Driving::StackController* stack = vehicle->GetStackController();
  _vehicleAnimController = engine::Handle<Driving::VehicleAnimController>(vehicle);
  _stackController = engine::Handle<Driving::StackController>(stack);
  TakeOver(*vehicle);
  Aim(_endGameCamera.get(), vehicle->transform());

  int stations = static_cast<int>(_endGameMultiplier.size());
  // The share comes from the load at the start, so boxes lost on the way cost stations. With 45 at
  // the start and 9 stations it is 5 each; arriving with 23 reaches 4, and the fourth takes the
  // last 8.
  int perStation = stack && stations > 0 ? stack->StackCountOnStart() / stations : 0;
  int items = stack ? static_cast<int>(stack->BuildingStackObjects.size()) : 0;
  // An empty truck reaches no station, and skipping Reachable avoids its error message. The 0
  // still sets the latch.
  _reached = items == 0 ? 0 : Reachable(items, perStation, stations, "CargoBoxEndGameController");

  engine::TweenManager& tweens = world().GetService<engine::TweenManager>();
  _multiplierSeq = tweens.CreateSequence();
  engine::Handle<CargoBoxEndGameController> self(this);
  for (int i = 0; i < _reached; ++i) {
    EndGameMultiplierBehaviour* station = _endGameMultiplier[static_cast<std::size_t>(i)].get();
    // Positions are read now, while the sequence is built, not when each move begins.
    Vector3 center = station && station->CenterPos ? station->CenterPos->position() : vehicle->transform().position();
    bool last = i + 1 == _reached;
    _multiplierSeq.Append(engine::Tweens(*vehicle).Move(center, 1.5f).SetEase(engine::Ease::Linear).OnComplete(
        [self, i, perStation, last] {
          if (CargoBoxEndGameController* c = self.get()) c->MoveCargoBoxes(i, perStation, last);
        }));
  }
  // The box jumps run in a sequence of their own, so completion does not wait for the last
  // station's boxes to land.
  _multiplierSeq.OnComplete([] { Driving::LevelLink::Complete(true, 0); });
}

void CargoBoxEndGameController::MoveCargoBoxes(int index, int boxCount, bool lastMultiplier) {
  Driving::StackController* stack = _stackController.get();
  EndGameMultiplierBehaviour* station = MultiplierAt(_endGameMultiplier, index);
  if (!stack || !station) return;
  Items boxes = TakeBoxes(*stack, boxCount, lastMultiplier, true);
  _deliveryCargoBoxSeq = world().GetService<engine::TweenManager>().CreateSequence();
  // All jumps join at the same moment and only their delays spread them out: 5 boxes start 0.1 s
  // apart and the last lands after 0.4 + 0.4 = 0.8 s, well within the 1.5 s drive to the next
  // station.
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    StackObject* box = boxes[k].get();
    // Boxes alternate right and left by index. A skipped box still uses up its turn and its delay,
    // and it has already left the tower.
    engine::Transform* side = (k % 2 == 0 ? station->RightPos : station->LeftPos).get();
    if (!box || !side) continue;
    // The random offset scatters the boxes, from level with the side point to 2 above it, so they
    // do not land on one spot.
    Vector3 target = side->position() + Vector3(0, 1, 0) + engine::Random::insideUnitSphere();
    _deliveryCargoBoxSeq.Join(engine::Tweens(*box)
                                  .Jump(target, 4.0f, 1, 0.4f)
                                  .SetDelay(0.1f * static_cast<float>(k))
                                  .OnComplete(SettleAt(*box, *side)));
  }
}

void CargoBoxEndGameController::RemoveColliders() {
  for (engine::Collider* c : gameObject().GetComponentsInChildren<engine::Collider>(true)) {
    world().Destroy(c);
  }
}

void CargoBoxStairsEndGameController::OnTriggerEnter(engine::Collider& other) {
  if (_reached >= 0) return;
  Driving::VehicleAnimController* vehicle = ArrivingVehicle(other);
  if (!vehicle) return;
  Driving::StackController* stack = vehicle->GetStackController();
  _vehicleAnimController = engine::Handle<Driving::VehicleAnimController>(vehicle);
  _stackController = engine::Handle<Driving::StackController>(stack);
  // The approach below is a tween, so the follower must stop carrying the truck along the road.
  if (engine::SplineFollower* f = vehicle->SplineController()) f->SetEnabled(false);
  TakeOver(*vehicle);
  // A tutorial still showing would ask for input that has just been switched off.
  if (auto* tutorials = UI::Tutorials::TutorialController::Instance()) tutorials->StopActiveTutorial();
  // The camera follows the tower, not the truck, because the tower climbs on alone.
  if (stack) Aim(_endGameCamera.get(), stack->transform());

  int steps = static_cast<int>(_endGameMultiplier.size());
  int items = stack ? static_cast<int>(stack->BuildingStackObjects.size()) : 0;
  // Each step takes a fixed 4 boxes, whatever the starting load; the callback below must pass the
  // same number. With no boxes there are no hops, but the truck still drives up to the first step.
  _reached = Reachable(items, 4, steps, "CargoBoxStairsEndGameController");

  engine::TweenManager& tweens = world().GetService<engine::TweenManager>();
  _stepSeq = tweens.CreateSequence();
  engine::Handle<CargoBoxStairsEndGameController> self(this);
  EndGameMultiplierBehaviour* first = steps > 0 ? _endGameMultiplier[0].get() : nullptr;
  if (first) {
    engine::Handle<Driving::VehicleAnimController> v(vehicle);
    engine::Handle<engine::Transform> step(&first->transform());
    // The truck stops 3.75 short of the first step along z, then becomes its child and moves with
    // it from there on.
    _stepSeq.Append(engine::Tweens(*vehicle)
                        .Move(first->transform().position() + Vector3(0, 0, -1) * 3.75f, 1.25f)
                        .SetEase(engine::Ease::Linear)
                        .OnComplete([v, step] {
                          if (v && step) v->transform().SetParent(step.get(), true);
                        }));
  }
  for (int i = 0; i < _reached && stack; ++i) {
    EndGameMultiplierBehaviour* s = _endGameMultiplier[static_cast<std::size_t>(i)].get();
    // A missing step gets no hop, and its boxes stay on the tower.
    if (!s) continue;
    Vector3 center = (s->CenterPos ? s->CenterPos->position() : s->transform().position()) + Vector3(0, 1, 0);
    bool last = i + 1 == _reached;
    // The stack itself jumps here, leaving the truck behind. Five steps take 1.25 + 5 * 0.35 = 3 s
    // including the approach.
    _stepSeq.Append(engine::Tweens(*stack).Jump(center, 1.0f, 1, 0.35f).SetEase(engine::Ease::Linear).OnComplete(
        [self, i, last] {
          CargoBoxStairsEndGameController* c = self.get();
          if (!c) return;
          c->MoveCargoBoxes(i, 4, last);
          std::size_t at = static_cast<std::size_t>(i);
          EndGameMultiplierBehaviour* step = c->_endGameMultiplier[at].get();
          // The renderer list may be shorter than the row of steps; a step without a renderer
          // keeps its look.
          engine::MeshRenderer* r =
              at < c->_endGameMultiplierMeshRenderers.size() ? c->_endGameMultiplierMeshRenderers[at].get() : nullptr;
          if (step && r && step->_material) r->material = step->_material;
        }));
  }
  _stepSeq.OnComplete([] { Driving::LevelLink::Complete(true, 0); });
}

void CargoBoxStairsEndGameController::MoveCargoBoxes(int index, int boxCount, bool lastMultiplier) {
  Driving::StackController* stack = _stackController.get();
  EndGameMultiplierBehaviour* step = MultiplierAt(_endGameMultiplier, index);
  if (!stack || !step) return;
  // Boxes come off the bottom, so each step keeps the ones the tower was standing on.
  Items boxes = TakeBoxes(*stack, boxCount, lastMultiplier, false);
  // The tower loses its bottom boxes first: what stood on them drops into their places.
  stack->SettleOnBoard(kSettleSeconds);
  for (const auto& handle : boxes) {
    StackObject* box = handle.get();
    if (!box) continue;
    Vector3 target = step->transform().position() + Vector3(0, 1, 0) + engine::Random::insideUnitSphere();
    // These moves start together, outside _stepSeq, and last as long as the tower's next hop.
    engine::Tweens(*box).Move(target, 0.35f).OnComplete(SettleAt(*box, step->transform()));
  }
}

}  // namespace Game::Scripts::EndGame
