/*
 * Binds the names used in content files to the C++ types and members of the game flow, in one
 * function that fills the given registry. The two record types are registered just before the
 * component whose list holds them.
 */
#include "game/flow/flow_components.h"

#include "game/flow/confetti_behaviour.h"
#include "game/flow/crossfade_behaviour.h"
#include "game/flow/game_controller.h"
#include "game/flow/in_game_controller.h"
#include "game/flow/level_behaviour.h"

namespace Game::Scripts {

// The strings are the content's keys, so renaming a C++ member must leave its string alone.
void RegisterFlowComponents(engine::ComponentRegistry& r) {
  r.Register<GameController>("GameController");
  r.Register<InGameController>("InGameController").Field("_levelList", &InGameController::_levelList);
  r.Record<VehicleCamPair>("VehicleCamPair")
      .Field("SplineControl", &VehicleCamPair::SplineControl)
      .Field("Camera", &VehicleCamPair::Camera);
  r.Register<LevelBehaviour>("LevelBehaviour")
      .Field("_vehicleList", &LevelBehaviour::_vehicleList)
      .Field("_activeVehicleIndex", &LevelBehaviour::_activeVehicleIndex, 0)
      .Field("_skybox", &LevelBehaviour::_skybox);
  // Both 0.35f values repeat the initialisers in the class; change them together.
  r.Register<CrossfadeBehaviour>("CrossfadeBehaviour")
      .Field("CrossfadeIn", &CrossfadeBehaviour::CrossfadeIn, 0.35f)
      .Field("CrossfadeOut", &CrossfadeBehaviour::CrossfadeOut, 0.35f);
  r.Record<ConfettiBehaviour::ConfettiBatch>("ConfettiBatch")
      .Field("Confettis", &ConfettiBehaviour::ConfettiBatch::Confettis)
      .Field("Delay", &ConfettiBehaviour::ConfettiBatch::Delay, 0.0f);
  r.Register<ConfettiBehaviour>("ConfettiBehaviour")
      .Field("_batches", &ConfettiBehaviour::_batches)
      .Field("_delayAfterSequence", &ConfettiBehaviour::_delayAfterSequence, 0.0f);
}

}  // namespace Game::Scripts
