/*
 * Binds the names used in content files to the driving classes, so that scenes and templates can
 * create them by name. The two enums come ahead of InputController and the pool record, which have
 * fields of those types. Some fields are bound here by member pointer, while InputController
 * declares its own in DeclareFields. A name changed here no longer matches the content that uses
 * it.
 */
#include "game/driving/driving_components.h"

#include "game/driving/input_controller.h"
#include "game/driving/see_through.h"
#include "game/driving/stack_controller.h"
#include "game/driving/stack_object_pool.h"
#include "game/driving/vehicle_anim_controller.h"
#include "game/driving/vehicle_sounds.h"

namespace Game::Scripts::Driving {

void RegisterDrivingComponents(engine::ComponentRegistry& r) {
  r.Enum<InputType>("InputType", {{"LocalJoystick", InputType::LocalJoystick},
                                  {"ScreenSpace", InputType::ScreenSpace},
                                  {"ScaledScreenSpace", InputType::ScaledScreenSpace}});
  r.Register<InputController>("InputController");
  r.Enum<StackObjectType>("StackObjectType", {{"Brick", StackObjectType::Brick}, {"Box", StackObjectType::Box}});
  r.Register<StackObject>("StackObject");
  r.Register<StackController>("StackController");
  r.Record<StackObjectPoolData>("StackObjectPoolData")
      .Field("ObjectType", &StackObjectPoolData::ObjectType)
      .Field("StackObject", &StackObjectPoolData::StackObject)
      .Field("StartSpawnAmount", &StackObjectPoolData::StartSpawnAmount)
      .Range(0, 1000);
  r.Register<StackObjectPool>("StackObjectPool");
  r.Register<VehicleAnimController>("VehicleAnimController");
  r.Register<VehicleSounds>("VehicleSounds");
  r.Register<TransparencyController>("TransparencyController");
  // The 10 given with _distance equals the member's own initial value in the class, so change the
  // two together.
  r.Register<TransparencyBehaviour>("TransparencyBehaviour")
      .Field("_renderer", &TransparencyBehaviour::_renderer)
      .Field("_opaqueMaterial", &TransparencyBehaviour::_opaqueMaterial)
      .Field("_transparentMaterial", &TransparencyBehaviour::_transparentMaterial)
      .Field("_distance", &TransparencyBehaviour::_distance, 10.0f);
  r.Register<SlowSignBehaviour>("SlowSignBehaviour");
}

}  // namespace Game::Scripts::Driving
