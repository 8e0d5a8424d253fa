#pragma once
// Confetti for a won level: every enabled confetti component of the scene plays its batches of
// particle systems, one after the other, when Launch is called.

#include <vector>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/core/routine.h"
#include "engine/render/particle_system.h"

namespace Game::Scripts {

class ConfettiBehaviour : public engine::Component {
 public:
  struct ConfettiBatch {
    std::vector<engine::Handle<engine::ParticleSystem>> Confettis;
    float Delay = 0;  // seconds of game time before the batch
  };

  // Raised by Launch; after the last batch of a launch (and its wait).
  static engine::EventSink<> LaunchBegin();
  static engine::EventSink<> LaunchEnd();
  // True while some confetti component listens to LaunchBegin.
  static bool SceneHasConfetti();
  // Starts the confetti of every enabled confetti component; nothing when there is none.
  static void Launch();

  // Restarts this component's launch.
  void OnLaunchBegin();

  // Designer fields.
  std::vector<ConfettiBatch> _batches;
  float _delayAfterSequence = 0;  // seconds of game time before LaunchEnd

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  // Waits shorter than this are skipped.
  static constexpr float kMinimumWait = 0.01f;
  engine::Routine LaunchConfettis();

  engine::RoutineHandle _confettiRoutine;
  engine::ScopedConnection _launchLink;
};

}  // namespace Game::Scripts
