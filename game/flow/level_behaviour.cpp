/*
 * Prepares a level for play, leaves one vehicle and its camera switched on, and reports the
 * level's end after a delay. Initialize runs the caller's callback before SwitchVehicle, so
 * listeners connected in that callback still receive vehicleSelected. The events belong to the
 * world, not to one level object, which is why static accessors can hand them out.
 */
#include "game/flow/level_behaviour.h"

#include <string>

#include "engine/core/log.h"
#include "engine/core/world_local.h"
#include "engine/render/display_settings.h"
#include "engine/render/render_settings.h"
#include "game/flow/confetti_behaviour.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace Game::Scripts {

namespace {
struct LevelEvents {
  engine::Event<> started;
  engine::Event<bool> completed;
  engine::Event<const VehicleCamPair&> vehicleSelected;
};
LevelEvents& Events() { return engine::WorldLocal<LevelEvents>::Get(); }
}  // namespace

engine::EventSink<> LevelBehaviour::Started() { return Events().started.Sink(); }
engine::EventSink<bool> LevelBehaviour::Completed() { return Events().completed.Sink(); }
engine::EventSink<const VehicleCamPair&> LevelBehaviour::VehicleSelected() { return Events().vehicleSelected.Sink(); }

void LevelBehaviour::Initialize(std::function<void()> onInitialized) {
  Events().started.Raise();
  auto& display = world().GetService<engine::DisplaySettings>();
  display.SetVSyncCount(LevelVSyncCount);
  display.SetTargetFrameRate(LevelTargetFrameRate);
  world().GetService<engine::RenderSettings>().skybox = _skybox;
  if (onInitialized) onInitialized();
  SwitchVehicle();
}

void LevelBehaviour::SwitchVehicle() {
  // Switching everything off before the chosen pair goes on matters when two pairs share a camera
  // or carrier: the shared one still ends up on.
  for (const VehicleCamPair& pair : _vehicleList) {
    if (engine::VirtualCamera* cam = pair.Camera.get()) cam->SetEnabled(false);
    if (engine::SplineFollower* follower = pair.SplineControl.get()) follower->gameObject().SetActive(false);
  }
  if (!HasVehicleToPlay()) {
    engine::log::Error("LevelBehaviour '" + gameObject().name() + "': _activeVehicleIndex " +
                       std::to_string(_activeVehicleIndex) + " is outside the " +
                       std::to_string(_vehicleList.size()) + " vehicle pairs");
    return;
  }
  // Copied, so a listener that changes _vehicleList during the event does not invalidate the pair
  // being passed.
  const VehicleCamPair pair = _vehicleList[static_cast<std::size_t>(_activeVehicleIndex)];
  if (engine::VirtualCamera* cam = pair.Camera.get()) cam->SetEnabled(true);
  if (engine::SplineFollower* follower = pair.SplineControl.get()) follower->gameObject().SetActive(true);
  Events().vehicleSelected.Raise(pair);
}

void LevelBehaviour::Complete(bool isSuccess, float delayTime) {
  if (isSuccess) ConfettiBehaviour::Launch();
  // The delayed step holds only isSuccess and needs nothing from this level. Each call schedules
  // its own Completed, and the controller stops listening at the first one it receives.
  KelvoCoroutine::CoroutineController::DoAfterGivenTime(
      delayTime, [isSuccess] { Events().completed.Raise(isSuccess); }, nullptr, false, true);
}

}  // namespace Game::Scripts
