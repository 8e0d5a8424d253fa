#pragma once
// The three-lamp light of a crossing. It only signals: green while the crossing is clear, flashing
// green then yellow before cross traffic arrives, red while it passes, yellow back to green, and
// all lamps flashing together after a crash. The crossing's CarSpawnBehaviour drives it. A lamp is
// lit while its renderer is enabled; the sequences are routines on this component.

#include <cstdint>

#include "engine/content/component_registry.h"
#include "engine/core/component.h"
#include "engine/render/mesh_renderer.h"

namespace Game::Scripts::Traffic {

enum class TrafficLightStatus : std::int32_t { Red = 0, Yellow = 1, Green = 2 };

class TrafficLightController : public engine::Component {
 public:
  // ---- designer-set
  engine::Handle<engine::MeshRenderer> _redLight, _yellowLight, _greenLight;
  int _blinkCount = 6;               // green toggles before yellow
  float _blinkInterval = 0.35f;      // seconds between toggles
  float _yellowLightDuration = 0.75f;  // seconds of yellow in either transition

  // Seconds of the green sequence.
  float GreenTransitionDuration() const { return _yellowLightDuration; }
  // Seconds of the red sequence.
  float RedTransitionDuration() const { return _yellowLightDuration + _blinkInterval * static_cast<float>(_blinkCount); }

  // All lamps off, then the lamp of `status` on (anything but Green and Yellow lights red).
  void ChangeStatus(TrafficLightStatus status);
  // Starts the red sequence (flashing green, yellow, red) on game time.
  void StartTransitionToRed();
  // Starts the green sequence (yellow, then green) on game time.
  void StartTransitionToGreen();
  // Stops every sequence of this light, then flashes all three lamps together for good.
  void BlinkAllLights();
  // All three lamps off.
  void DisableAllLights();
  // The lamp for `status`, mapped as ChangeStatus maps it.
  engine::MeshRenderer* GetMeshRenderer(TrafficLightStatus status) const;
  TrafficLightStatus CurrentStatus() const { return _currentStatus; }
  // Whether the lamp for `status` is lit.
  bool IsLit(TrafficLightStatus status) const;

  static void DeclareFields(engine::TypeBuilder<TrafficLightController>& t);

 private:
  engine::Routine TransitionToRed();
  engine::Routine TransitionToGreen();
  engine::Routine BlinkAll();
  static void Set(engine::MeshRenderer* lamp, bool lit);
  static void Toggle(engine::MeshRenderer* lamp);

  TrafficLightStatus _currentStatus = TrafficLightStatus::Green;
};

}  // namespace Game::Scripts::Traffic
