/*
 * Launch raises a per-world event, and each enabled component answers by running its batches as a
 * routine that ends by raising LaunchEnd. With several components, LaunchEnd is raised once for
 * each that finishes.
 */
#include "game/flow/confetti_behaviour.h"

#include "engine/core/world.h"
#include "engine/core/world_local.h"

namespace Game::Scripts {

namespace {
struct ConfettiEvents {
  engine::Event<> launchBegin;
  engine::Event<> launchEnd;
};
ConfettiEvents& Events() { return engine::WorldLocal<ConfettiEvents>::Get(); }
}  // namespace

engine::EventSink<> ConfettiBehaviour::LaunchBegin() { return Events().launchBegin.Sink(); }
engine::EventSink<> ConfettiBehaviour::LaunchEnd() { return Events().launchEnd.Sink(); }
bool ConfettiBehaviour::SceneHasConfetti() { return Events().launchBegin.size() > 0; }

void ConfettiBehaviour::Launch() { Events().launchBegin.Raise(); }

void ConfettiBehaviour::OnEnable() {
  _launchLink = engine::WorldLocal<ConfettiEvents>::Of(world()).launchBegin.Connect(this, &ConfettiBehaviour::OnLaunchBegin);
}

void ConfettiBehaviour::OnDisable() { _launchLink.Release(); }

void ConfettiBehaviour::OnLaunchBegin() {
  // A launch cut short here never reaches its LaunchEnd; only the restarted one raises it.
  if (_confettiRoutine.Running()) world().StopRoutine(_confettiRoutine);
  _confettiRoutine = StartRoutine(LaunchConfettis());
}

// Delays add up: batches with delays 0.5 and 0.3 play at 0.5 s and 0.8 s.
engine::Routine ConfettiBehaviour::LaunchConfettis() {
  for (std::size_t i = 0; i < _batches.size(); ++i) {
    if (_batches[i].Delay > kMinimumWait) co_yield engine::WaitForSeconds{_batches[i].Delay};
    for (const auto& handle : _batches[i].Confettis) {
      if (engine::ParticleSystem* ps = handle.get()) {
        // Stopping and clearing first makes a system still playing start afresh.
        ps->Stop(true);
        ps->Clear();
        ps->Play();
      }
    }
  }
  if (_delayAfterSequence > kMinimumWait) co_yield engine::WaitForSeconds{_delayAfterSequence};
  Events().launchEnd.Raise();
}

}  // namespace Game::Scripts
