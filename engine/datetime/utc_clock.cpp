/*
 * Reads UTC from the system clock or, once pinned, from a base time plus the unscaled world time
 * elapsed since.
 */
#include "engine/datetime/utc_clock.h"

#include <chrono>

namespace engine {

DateTime SystemUtcNow() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, TimeSpan::TicksPerSecond>>;
  return DateTime::UnixEpoch().Add(TimeSpan(std::chrono::duration_cast<Ticks>(since).count()));
}

DateTime UtcClock::UtcNow() const {
  if (!pinned_) return SystemUtcNow();
  return base_.AddSeconds(world_.time().unscaledTime - baseUnscaledTime_);
}

void UtcClock::Set(DateTime now) {
  if (now.Kind() == DateTimeKind::Local) now = now.ToUniversalTime();
  base_ = now.SpecifyKind(DateTimeKind::Utc);
  baseUnscaledTime_ = world_.time().unscaledTime;
  pinned_ = true;
}

// Reading first folds the elapsed time into the new base, so Set can restart the count without
// losing it.
void UtcClock::Advance(TimeSpan span) { Set(UtcNow().Add(span)); }

}  // namespace engine
