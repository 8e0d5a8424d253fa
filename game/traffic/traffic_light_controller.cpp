/*
 * Switches three lamps by enabling their renderers, either at once or through timed routines. The
 * status is written only in ChangeStatus, so during a transition CurrentStatus still reports the
 * old state while the lamps already flash or show yellow. BlinkAll leaves the status as it was.
 */
#include "game/traffic/traffic_light_controller.h"

namespace Game::Scripts::Traffic {

void TrafficLightController::DeclareFields(engine::TypeBuilder<TrafficLightController>& t) {
  t.Field("_redLight", &TrafficLightController::_redLight)
      .Field("_yellowLight", &TrafficLightController::_yellowLight)
      .Field("_greenLight", &TrafficLightController::_greenLight)
      .Field("_blinkCount", &TrafficLightController::_blinkCount)
      .Range(0, 100)
      .Field("_blinkInterval", &TrafficLightController::_blinkInterval)
      .Field("_yellowLightDuration", &TrafficLightController::_yellowLightDuration);
}

void TrafficLightController::Set(engine::MeshRenderer* lamp, bool lit) {
  if (lamp) lamp->SetEnabled(lit);
}

void TrafficLightController::Toggle(engine::MeshRenderer* lamp) {
  if (lamp) lamp->SetEnabled(!lamp->enabled());
}

engine::MeshRenderer* TrafficLightController::GetMeshRenderer(TrafficLightStatus status) const {
  switch (status) {
    case TrafficLightStatus::Green: return _greenLight.get();
    case TrafficLightStatus::Yellow: return _yellowLight.get();
    default: return _redLight.get();
  }
}

bool TrafficLightController::IsLit(TrafficLightStatus status) const {
  engine::MeshRenderer* lamp = GetMeshRenderer(status);
  return lamp && lamp->enabled();
}

void TrafficLightController::DisableAllLights() {
  Set(_redLight.get(), false);
  Set(_yellowLight.get(), false);
  Set(_greenLight.get(), false);
}

void TrafficLightController::ChangeStatus(TrafficLightStatus status) {
  DisableAllLights();
  Set(GetMeshRenderer(status), true);
  _currentStatus = status;
}

void TrafficLightController::StartTransitionToRed() { StartRoutine(TransitionToRed()); }

void TrafficLightController::StartTransitionToGreen() { StartRoutine(TransitionToGreen()); }

void TrafficLightController::BlinkAllLights() {
  // A transition still waiting would otherwise wake later and switch single lamps, putting them
  // out of step with the common flashing.
  StopAllRoutines();
  StartRoutine(BlinkAll());
}

engine::Routine TrafficLightController::TransitionToRed() {
  DisableAllLights();
  // Green starts dark and each toggle follows a wait: 6 toggles at 0.35 s make three flashes in
  // 2.1 s, and 0.75 s of yellow brings red at 2.85 s, as RedTransitionDuration computes.
  for (int i = 0; i < _blinkCount; ++i) {
    co_yield engine::WaitForSeconds{_blinkInterval};
    Toggle(_greenLight.get());
  }
  // An odd _blinkCount ends the loop with green lit, so it is put out before yellow.
  Set(_greenLight.get(), false);
  Set(_yellowLight.get(), true);
  co_yield engine::WaitForSeconds{_yellowLightDuration};
  ChangeStatus(TrafficLightStatus::Red);
}

engine::Routine TrafficLightController::TransitionToGreen() {
  DisableAllLights();
  Set(_redLight.get(), false);
  Set(_yellowLight.get(), true);
  co_yield engine::WaitForSeconds{_yellowLightDuration};
  ChangeStatus(TrafficLightStatus::Green);
}

engine::Routine TrafficLightController::BlinkAll() {
  // Toggle only inverts, so the lamps flash together because all start dark.
  DisableAllLights();
  for (;;) {
    co_yield engine::WaitForSeconds{_blinkInterval};
    Toggle(_greenLight.get());
    Toggle(_redLight.get());
    Toggle(_yellowLight.get());
  }
}

}  // namespace Game::Scripts::Traffic
