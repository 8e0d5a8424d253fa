/*
 * Adds up elapsed seconds by banking each finished stretch in accumulated_ and adding the running
 * one, read from the clock on demand.
 */
#include "engine/core/stopwatch.h"

#include <algorithm>

namespace engine {

Stopwatch Stopwatch::StartNew(const World& world) {
  Stopwatch s(world);
  s.Start();
  return s;
}

void Stopwatch::Start() {
  if (running_) return;
  if (!world_) world_ = World::Current();
  startedAt_ = Now();
  running_ = true;
}

void Stopwatch::Stop() {
  if (!running_) return;
  // Must come before running_ is cleared, or the current stretch would be lost.
  accumulated_ = ElapsedSeconds();
  running_ = false;
}

void Stopwatch::Reset() {
  running_ = false;
  accumulated_ = 0;
}

void Stopwatch::Restart() {
  Reset();
  Start();
}

double Stopwatch::ElapsedSeconds() const {
  if (!running_) return accumulated_;
  return accumulated_ + std::max(0.0, Now() - startedAt_);
}

}  // namespace engine
