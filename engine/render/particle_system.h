#pragma once
// Simple particle effects (confetti, sparks): particles leave the object inside a cone around its
// forward axis, fly with gravity and die after their lifetime; the renderer draws each as a quad
// facing the camera. Simulated on scaled time in Update, so a paused game freezes them.

#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

struct ParticleSystemDef {
  float duration = 5.0f;       // seconds of one emission cycle
  bool looping = true;         // start the next cycle when one ends
  bool playOnAwake = true;     // play each time the object becomes active
  float startLifetime = 5.0f;  // seconds a particle lives
  float startSpeedMin = 5.0f;  // metres per second, picked per particle in [min, max]
  float startSpeedMax = 5.0f;
  float startSizeMin = 1.0f;   // metres across, picked per particle in [min, max]
  float startSizeMax = 1.0f;
  Color startColorA = Color::white();  // each particle takes a random blend of A and B
  Color startColorB = Color::white();
  float gravityModifier = 0.0f;  // multiples of 9.81 m/s^2 downwards
  float emissionRate = 10.0f;    // particles per second while emitting
  int burstCount = 0;            // particles emitted at once at the start of every cycle
  float coneAngle = 25.0f;       // half-angle in degrees around the object's forward axis
  bool fadeOut = true;           // alpha falls to 0 over the lifetime
  int maxParticles = 1000;       // alive at once; emission beyond it is dropped
};

struct Particle {
  Vector3 position;  // world metres
  Vector3 velocity;  // world metres per second
  Color color;
  float size = 1.0f;      // metres
  float age = 0.0f;       // seconds
  float lifetime = 1.0f;  // seconds
};

class ParticleSystem : public Component {
 public:
  explicit ParticleSystem(const ParticleSystemDef& def = {});

  ParticleSystemDef& def() { return def_; }
  const ParticleSystemDef& def() const { return def_; }

  // Starts emitting from the start of a cycle (the burst comes at once); particles alive stay.
  void Play();
  // Stops emitting; particles alive fly on until they die unless `clear`.
  void Stop(bool clear = false);
  // Removes every particle alive.
  void Clear();
  // Emits `count` particles now, playing or not.
  void Emit(int count);
  // True while emitting or while particles from the last play are still alive.
  bool isPlaying() const { return emitting_ || !particles_.empty(); }
  bool isEmitting() const { return emitting_; }
  std::size_t particleCount() const { return particles_.size(); }
  const std::vector<Particle>& particles() const { return particles_; }
  // Seconds into the current cycle.
  float time() const { return cycleTime_; }
  // The colour a particle is drawn with now (fade included).
  Color DrawColor(const Particle& p) const;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void EmitOne();
  ParticleSystemDef def_;
  std::vector<Particle> particles_;
  bool emitting_ = false;
  float cycleTime_ = 0.0f;
  float emitDebt_ = 0.0f;  // fractional particles owed by the emission rate
};

}  // namespace engine
