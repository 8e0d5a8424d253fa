/*
 * Drives a world's clock and checks it mainly through the static DateTime::UtcNow() and Now(), so
 * the link from those calls to the current World is covered too. Pinned readings can be compared
 * exactly, while system readings get two seconds of tolerance.
 */
#include "engine/datetime/utc_clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace engine {
namespace {

// The optional is dereferenced unchecked, so pass only valid dates.
DateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return *DateTime::Create(y, mo, d, h, mi, s, 0, DateTimeKind::Utc);
}

TEST(UtcClockTest, APinnedClockMovesWithTheWorldsRealTimeOnly) {
  World world;
  world.Step(3.0);  // real time before pinning does not move the pinned reading
  UtcClock& clock = world.GetService<UtcClock>();
  EXPECT_FALSE(clock.IsPinned());
  clock.Set(Utc(2026, 12, 31, 23, 59, 59));
  EXPECT_EQ(DateTime::UtcNow(), Utc(2026, 12, 31, 23, 59, 59));
  EXPECT_EQ(DateTime::UtcNow().Kind(), DateTimeKind::Utc);

  world.SetTimeScale(0);  // paused game, real time goes on
  // Four frames of 0.25 s add exactly one second, since 0.25 has an exact binary form.
  world.RunFrames(4, 0.25);
  EXPECT_EQ(DateTime::UtcNow(), Utc(2027, 1, 1));  // across the year's end
  world.Step(0.0000001);
  EXPECT_EQ(DateTime::UtcNow().Ticks() - Utc(2027, 1, 1).Ticks(), 1);  // one tick

  clock.Advance(TimeSpan::FromDays(2));  // two days with the game closed
  EXPECT_EQ(DateTime::UtcNow().Date(), Utc(2027, 1, 3));
  clock.Advance(TimeSpan::FromDays(-3));
  // Three days back from 3 January; the extra tick from the small step remains, so only the date
  // is compared.
  EXPECT_EQ(DateTime::UtcNow().Date(), Utc(2026, 12, 31));
}

TEST(UtcClockTest, LocalIsConvertedAndUnpinnedReadsTheSystemClock) {
  World world;
  UtcClock& clock = world.GetService<UtcClock>();
  const DateTime noon = Utc(2026, 6, 1, 12);
  clock.Set(noon.ToLocalTime());
  EXPECT_EQ(DateTime::UtcNow(), noon);
  EXPECT_EQ(DateTime::Now(), noon.ToLocalTime());
  clock.UseSystemClock();
  EXPECT_FALSE(clock.IsPinned());
  EXPECT_NEAR(static_cast<double>(DateTime::UtcNow().ToUnixTimeSeconds()), static_cast<double>(std::time(nullptr)),
              2.0);
  clock.Advance(TimeSpan::FromHours(48));  // pins at system time plus the span
  EXPECT_TRUE(clock.IsPinned());
  EXPECT_NEAR(static_cast<double>(DateTime::UtcNow().ToUnixTimeSeconds()),
              static_cast<double>(std::time(nullptr) + 48 * 3600), 2.0);
}

TEST(UtcClockTest, ANewWorldReadsTheSystemClockAgain) {
  {
    World first;
    first.GetService<UtcClock>().Set(Utc(2001, 1, 1));
  }
  // The first world is gone by now, and its pin must not outlive it.
  World second;
  EXPECT_NEAR(static_cast<double>(DateTime::UtcNow().ToUnixTimeSeconds()), static_cast<double>(std::time(nullptr)),
              2.0);
}

}  // namespace
}  // namespace engine
