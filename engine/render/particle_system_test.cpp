/*
 * Runs ParticleSystem inside a real World and checks counts, playing state and particle values
 * after steps of fixed length. Quiet gives a definition that emits nothing by itself, so particles
 * come only from the burst, rate or Emit call a test adds. Most steps are 0.125 s, which binary
 * floating point holds exactly, so checks can sit right on a lifetime or cycle boundary.
 */
#include "engine/render/particle_system.h"

#include <gtest/gtest.h>

#include "engine/core/random.h"
#include "engine/core/world.h"

namespace engine {
namespace {

class ParticleSystemTest : public ::testing::Test {
 protected:
  // The same seed before each test makes random speeds and directions repeat from run to run.
  void SetUp() override { Random::InitState(7); }
  ParticleSystem* Make(ParticleSystemDef def) {
    return world.CreateObject("effect")->AddComponent<ParticleSystem>(def);
  }
  static ParticleSystemDef Quiet() {
    ParticleSystemDef d;
    d.playOnAwake = false;
    d.emissionRate = 0;
    d.startLifetime = 1.0f;
    return d;
  }
  World world;
};

TEST_F(ParticleSystemTest, PlayEmitsTheBurstAtOnceAndTheRateOverTime) {
  ParticleSystemDef d = Quiet();
  d.burstCount = 30;
  d.emissionRate = 10;
  // Outlives the whole run, so the count only grows: 30 from the burst plus 10 in one second.
  d.startLifetime = 100;
  ParticleSystem* ps = Make(d);
  EXPECT_FALSE(ps->isPlaying());
  ps->Play();
  EXPECT_EQ(ps->particleCount(), 30u);
  world.RunFrames(8, 0.125);  // 1 s at 10 per second
  EXPECT_EQ(ps->particleCount(), 40u);
}

TEST_F(ParticleSystemTest, PlayOnAwakeStartsWhenShownAndHidingClears) {
  ParticleSystemDef d = Quiet();
  d.playOnAwake = true;
  d.burstCount = 5;
  GameObject* o = world.CreateObject("sparks");
  // Hidden before the component is added, so playOnAwake must wait for the object to be shown.
  o->SetActive(false);
  auto* ps = o->AddComponent<ParticleSystem>(d);
  EXPECT_EQ(ps->particleCount(), 0u);
  o->SetActive(true);
  EXPECT_TRUE(ps->isEmitting());
  EXPECT_EQ(ps->particleCount(), 5u);
  o->SetActive(false);
  EXPECT_EQ(ps->particleCount(), 0u);
  EXPECT_FALSE(ps->isPlaying());
}

TEST_F(ParticleSystemTest, ParticlesDieAfterTheirLifetimeAndAOneShotEnds) {
  ParticleSystemDef d = Quiet();
  d.looping = false;
  d.duration = 0.5f;
  d.burstCount = 3;
  d.startLifetime = 1.0f;
  ParticleSystem* ps = Make(d);
  ps->Play();
  // 0.625 s is past the 0.5 s duration but short of the 1 s lifetime, so emission is over while
  // the system still counts as playing.
  world.RunFrames(5, 0.125);  // past the duration: no new cycle, no new burst
  EXPECT_FALSE(ps->isEmitting());
  EXPECT_EQ(ps->particleCount(), 3u);
  EXPECT_TRUE(ps->isPlaying());
  world.RunFrames(2, 0.125);  // 0.875 s old
  EXPECT_EQ(ps->particleCount(), 3u);
  world.Step(0.125);  // 1 s old
  EXPECT_EQ(ps->particleCount(), 0u);
  EXPECT_FALSE(ps->isPlaying());
}

TEST_F(ParticleSystemTest, LoopingRepeatsTheBurstEachCycle) {
  ParticleSystemDef d = Quiet();
  d.duration = 1.0f;
  d.burstCount = 4;
  d.startLifetime = 100;
  ParticleSystem* ps = Make(d);
  ps->Play();
  world.RunFrames(7, 0.125);
  EXPECT_EQ(ps->particleCount(), 4u);
  world.Step(0.125);  // the second cycle begins at exactly 1 s
  EXPECT_EQ(ps->particleCount(), 8u);
}

TEST_F(ParticleSystemTest, StopKeepsTheLivingUnlessClearedAndRestartIsFresh) {
  ParticleSystemDef d = Quiet();
  d.burstCount = 6;
  d.startLifetime = 100;
  ParticleSystem* ps = Make(d);
  ps->Play();
  ps->Stop();
  EXPECT_FALSE(ps->isEmitting());
  EXPECT_EQ(ps->particleCount(), 6u);
  // The confetti relaunch: stop, clear, play.
  ps->Stop();
  // Without the clear, the six survivors would join the new burst and make 12.
  ps->Clear();
  ps->Play();
  EXPECT_EQ(ps->particleCount(), 6u);
  ps->Stop(true);
  EXPECT_EQ(ps->particleCount(), 0u);
}

TEST_F(ParticleSystemTest, GravityPullsParticlesAndPausedTimeFreezesThem) {
  ParticleSystemDef d = Quiet();
  // With no starting speed, all velocity comes from gravity: 9.81 * 0.1 s gives 0.981 downwards.
  d.startSpeedMin = d.startSpeedMax = 0;
  d.gravityModifier = 1;
  d.startLifetime = 100;
  ParticleSystem* ps = Make(d);
  ps->Emit(1);
  world.Step(0.1);
  EXPECT_NEAR(ps->particles()[0].velocity.y, -0.981f, 1e-4f);
  float y = ps->particles()[0].position.y;
  EXPECT_LT(y, 0.0f);
  world.SetTimeScale(0);
  world.RunFrames(5, 0.1);
  // Compared exactly, because a frame of zero length must not move the particle at all.
  EXPECT_EQ(ps->particles()[0].position.y, y);
  EXPECT_NEAR(ps->particles()[0].age, 0.1f, 1e-5f);
}

TEST_F(ParticleSystemTest, EmissionStopsAtTheParticleCapAndFadesOverLife) {
  ParticleSystemDef d = Quiet();
  d.maxParticles = 10;
  d.startLifetime = 2.0f;
  d.startColorA = d.startColorB = Color::red();
  ParticleSystem* ps = Make(d);
  ps->Emit(25);
  EXPECT_EQ(ps->particleCount(), 10u);
  world.Step(0.25);
  // 0.25 s of a 2 s life is one eighth, so alpha is 1 - 0.125.
  EXPECT_NEAR(ps->DrawColor(ps->particles()[0]).a, 0.875f, 1e-5f);
  EXPECT_EQ(ps->DrawColor(ps->particles()[0]).r, 1.0f);
}

TEST_F(ParticleSystemTest, DirectionsStayInsideTheConeAroundForward) {
  ParticleSystemDef d = Quiet();
  d.coneAngle = 20;
  d.startSpeedMin = 2;
  d.startSpeedMax = 3;
  ParticleSystem* ps = Make(d);
  ps->transform().SetEulerAngles({0, 90, 0});  // forward is +x
  ps->Emit(200);
  for (const Particle& p : ps->particles()) {
    // The small margins here and below only absorb float rounding.
    EXPECT_LE(Vector3::Angle(p.velocity, Vector3::right()), 20.01f);
    EXPECT_GE(p.velocity.magnitude(), 2.0f - 1e-4f);
    EXPECT_LE(p.velocity.magnitude(), 3.0f + 1e-4f);
  }
}

}  // namespace
}  // namespace engine
