/*
 * Simulates particles in world space, so those already flying do not follow the object when it
 * moves. Update first ages and moves the living ones, then emits new ones for the elapsed time,
 * which therefore first move on a later update. Play, Emit and the emission rate all go through
 * EmitOne, where the maxParticles limit is applied.
 */
#include "engine/render/particle_system.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/random.h"
#include "engine/core/world.h"

namespace engine {

namespace {
constexpr float kGravity = 9.81f;
}

ParticleSystem::ParticleSystem(const ParticleSystemDef& def) : def_(def) {
  // The clamp bounds just the memory reserved up front; a negative limit would otherwise turn into
  // a huge size.
  particles_.reserve(static_cast<std::size_t>(std::clamp(def_.maxParticles, 0, 4096)));
}

void ParticleSystem::Play() {
  emitting_ = true;
  cycleTime_ = 0.0f;
  emitDebt_ = 0.0f;
  Emit(def_.burstCount);
}

void ParticleSystem::Stop(bool clear) {
  emitting_ = false;
  if (clear) Clear();
}

void ParticleSystem::Clear() { particles_.clear(); }

void ParticleSystem::Emit(int count) {
  for (int i = 0; i < count; ++i) EmitOne();
}

void ParticleSystem::EmitOne() {
  if (static_cast<int>(particles_.size()) >= def_.maxParticles) return;
  Particle p;
  const Transform& t = transform();
  p.position = t.position();
  // A direction inside the cone: tilt forward by up to the half-angle, then spin around it.
  float tilt = Random::Range(0.0f, std::max(0.0f, def_.coneAngle));
  float spin = Random::Range(0.0f, 360.0f);
  // Tilting must come before spinning: forward spun around itself would not change.
  Vector3 local = Quaternion::AngleAxis(spin, Vector3::forward()) *
                  (Quaternion::AngleAxis(tilt, Vector3::right()) * Vector3::forward());
  float speed = Random::Range(std::min(def_.startSpeedMin, def_.startSpeedMax),
                              std::max(def_.startSpeedMin, def_.startSpeedMax));
  p.velocity = t.rotation() * local * speed;
  p.size = Random::Range(std::min(def_.startSizeMin, def_.startSizeMax),
                         std::max(def_.startSizeMin, def_.startSizeMax));
  p.color = Color::Lerp(def_.startColorA, def_.startColorB, Random::value());
  // The floor keeps the division by lifetime in DrawColor away from zero.
  p.lifetime = std::max(1e-3f, def_.startLifetime);
  particles_.push_back(p);
}

Color ParticleSystem::DrawColor(const Particle& p) const {
  Color c = p.color;
  if (def_.fadeOut) c.a *= mathf::Clamp01(1.0f - p.age / p.lifetime);
  return c;
}

void ParticleSystem::OnEnable() {
  if (def_.playOnAwake) {
    Clear();
    Play();
  }
}

void ParticleSystem::OnDisable() {
  // A hidden effect starts afresh when it is shown again.
  Stop(true);
}

void ParticleSystem::Update() {
  float dt = world().time().deltaTime;
  if (dt <= 0.0f) return;
  Vector3 gravity = Vector3::down() * (kGravity * def_.gravityModifier);
  for (std::size_t i = 0; i < particles_.size();) {
    Particle& p = particles_[i];
    p.age += dt;
    if (p.age >= p.lifetime) {
      // The last particle fills the gap, so removal is cheap but order is not kept. `i` stays put
      // because the moved particle has not been updated yet.
      p = particles_.back();
      particles_.pop_back();
      continue;
    }
    p.velocity += gravity * dt;
    p.position += p.velocity * dt;
    ++i;
  }
  if (!emitting_) return;
  float remaining = dt;
  // Splits the step at cycle ends. With duration 1, rate 10, cycleTime_ 0.75 and a dt of 0.5, the
  // first 0.25 s owes 2.5 particles: 2 are emitted and 0.5 carries over. After the new cycle's
  // burst, the other 0.25 s brings the debt to 3.
  while (remaining > 0.0f) {
    float step = std::min(remaining, std::max(0.0f, def_.duration - cycleTime_));
    emitDebt_ += def_.emissionRate * step;
    int whole = static_cast<int>(emitDebt_);
    emitDebt_ -= static_cast<float>(whole);
    Emit(whole);
    cycleTime_ += step;
    remaining -= step;
    if (cycleTime_ < def_.duration) break;
    // A zero duration must end here even when looping, since its steps are 0 and `remaining` would
    // never shrink.
    if (!def_.looping || def_.duration <= 0.0f) {
      emitting_ = false;
      break;
    }
    cycleTime_ = 0.0f;
    Emit(def_.burstCount);
  }
}

}  // namespace engine
