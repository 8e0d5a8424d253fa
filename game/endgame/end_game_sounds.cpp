/*
 * Turns changes in the scene into landing sounds by polling. When the vehicle enters its end
 * sequence, Begin records the filled slots and the boxes on board; Update then compares each frame
 * with that record and plays a thud for what is new. Nothing runs without an audio output.
 */
#include "game/endgame/end_game_sounds.h"

#include <algorithm>

#include "engine/audio/audio_service.h"
#include "game/driving/level_link.h"
#include "game/driving/vehicle_sounds.h"
#include "game/endgame/brick_end_game_controller.h"

namespace Game::Scripts::EndGame {

void EndGameSounds::DeclareFields(engine::TypeBuilder<EndGameSounds>& t) {
  t.Field("_brickClip", &EndGameSounds::_brickClip)
      .Field("_boxClip", &EndGameSounds::_boxClip)
      .Field("_volume", &EndGameSounds::_volume)
      .Field("_mostThudsAFrame", &EndGameSounds::_mostThudsAFrame);
}

int EndGameSounds::FilledSlots() const {
  engine::Transform* slots = _slots.get();
  if (!slots) return 0;
  int n = 0;
  for (engine::GameObject* s : slots->children()) n += s->activeSelf() ? 1 : 0;
  return n;
}

// Slots filled in earlier levels go into the starting count, so they make no sound. The boxes are
// copied now because unloading empties BuildingStackObjects.
void EndGameSounds::Begin(Driving::VehicleAnimController& vehicle) {
  _slots = {};
  _boxes.clear();
  if (engine::Transform* level = Driving::LevelLink::FindLevel())
    if (auto* bricks = level->gameObject().GetComponentInChildren<BrickEndGameController>(true)) _slots = bricks->_bricksParent;
  _filled = FilledSlots();
  if (Driving::StackController* stack = vehicle.GetStackController())
    for (const auto& item : stack->BuildingStackObjects)
      if (item && item->ObjectType == Driving::StackObjectType::Box) _boxes.push_back({item, false});
}

void EndGameSounds::Thud(const std::string& clip, int index) {
  // Each of a run a little higher, so that a run of landings does not sound like one machine.
  const float pitch = 0.92f + 0.04f * static_cast<float>(index % 5);
  // Indices 0 to 4 give pitches 0.92, 0.96, 1.00, 1.04 and 1.08; index 5 starts again at 0.92.
  world().GetService<engine::AudioService>().Play(clip, {.volume = _volume, .pitch = pitch});
}

void EndGameSounds::Start() {
  engine::AudioService& audio = world().GetService<engine::AudioService>();
  if (audio.output() == engine::AudioOutput::None) return;
  audio.Clip(_brickClip);
  audio.Clip(_boxClip);
}

void EndGameSounds::Update() {
  engine::AudioService& audio = world().GetService<engine::AudioService>();
  if (audio.output() == engine::AudioOutput::None) return;
  Driving::VehicleAnimController* v = _vehicle.get();
  // Clearing the flag makes a newly found vehicle that is already in its sequence go through
  // Begin.
  if (!v || !v->isActiveAndEnabled()) {
    v = Driving::VehicleSounds::FindVehicle();
    _vehicle = engine::Handle<Driving::VehicleAnimController>(v);
    _inSequence = false;
  }
  const bool inSequence = v && v->InEndSequence();
  if (inSequence && !_inSequence) Begin(*v);
  _inSequence = inSequence;
  if (!inSequence) return;
  // Bricks and boxes share this budget, and surplus thuds are dropped, not queued: with 2, five
  // slots filled in one frame give two thuds, yet _filled advances by five.
  int budget = std::max(1, _mostThudsAFrame);
  const int filled = FilledSlots();
  for (int i = _filled; i < filled && budget > 0; ++i, --budget) Thud(_brickClip, _thuds++);
  _filled = filled;
  for (Box& b : _boxes) {
    Driving::StackObject* box = b.item.get();
    if (b.landed || !box || !box->isActiveAndEnabled() || box->isFree()) continue;
    engine::Rigidbody* rb = box->_rb.get();
    // A box still kinematic has not been set down; it is looked at again next frame.
    if (!rb || rb->isKinematic()) continue;
    b.landed = true;
    if (budget-- > 0) Thud(_boxClip, _thuds++);
  }
}

}  // namespace Game::Scripts::EndGame
