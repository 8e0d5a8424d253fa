#pragma once
// Calendar date-times and time spans in 100-nanosecond ticks.
//
// A DateTime counts ticks since 0001-01-01 00:00:00 of the proleptic Gregorian calendar and
// carries a kind: Utc, Local (the system time zone) or Unspecified. The range is MinValue
// (0001-01-01 00:00:00) to MaxValue (9999-12-31 23:59:59.9999999).
//
// Nothing here throws or wraps. Arithmetic that would leave the range saturates at MinValue or
// MaxValue (TimeSpan: at its own bounds); TryAdd reports the overflow instead. Construction from
// invalid components and parsing of malformed text return std::nullopt through Create / Parse*.
//
// Comparisons look at the ticks only, never at the kind, so a Utc and a Local value with the same
// clock reading compare equal: convert both to one kind first when the instant matters.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// A signed duration in 100-nanosecond ticks.
class TimeSpan {
 public:
  static constexpr std::int64_t TicksPerMillisecond = 10'000;
  static constexpr std::int64_t TicksPerSecond = 10'000'000;
  static constexpr std::int64_t TicksPerMinute = 60 * TicksPerSecond;
  static constexpr std::int64_t TicksPerHour = 60 * TicksPerMinute;
  static constexpr std::int64_t TicksPerDay = 24 * TicksPerHour;

  constexpr TimeSpan() = default;
  // A span of `ticks` 100-nanosecond units.
  constexpr explicit TimeSpan(std::int64_t ticks) : ticks_(ticks) {}
  // days.hours:minutes:seconds.milliseconds; saturates at MinValue/MaxValue.
  static TimeSpan FromParts(std::int64_t days, std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                            std::int64_t milliseconds = 0);

  static constexpr TimeSpan Zero() { return TimeSpan(0); }
  static constexpr TimeSpan MinValue() { return TimeSpan(INT64_MIN); }
  static constexpr TimeSpan MaxValue() { return TimeSpan(INT64_MAX); }

  // From a number of days (fractions kept to the tick, rounded to nearest); NaN gives Zero,
  // values beyond the range saturate. The same holds for the other From* below.
  static TimeSpan FromDays(double days);
  static TimeSpan FromHours(double hours);
  static TimeSpan FromMinutes(double minutes);
  static TimeSpan FromSeconds(double seconds);
  static TimeSpan FromMilliseconds(double milliseconds);

  // The span in ticks.
  constexpr std::int64_t Ticks() const { return ticks_; }
  // Whole days (truncated toward zero).
  constexpr std::int64_t Days() const { return ticks_ / TicksPerDay; }
  // Hours component, -23..23.
  constexpr int Hours() const { return static_cast<int>(ticks_ / TicksPerHour % 24); }
  // Minutes component, -59..59.
  constexpr int Minutes() const { return static_cast<int>(ticks_ / TicksPerMinute % 60); }
  // Seconds component, -59..59.
  constexpr int Seconds() const { return static_cast<int>(ticks_ / TicksPerSecond % 60); }
  // Milliseconds component, -999..999.
  constexpr int Milliseconds() const { return static_cast<int>(ticks_ / TicksPerMillisecond % 1000); }

  // The whole span in days, with fractions.
  constexpr double TotalDays() const { return static_cast<double>(ticks_) / TicksPerDay; }
  // The whole span in hours.
  constexpr double TotalHours() const { return static_cast<double>(ticks_) / TicksPerHour; }
  // The whole span in minutes.
  constexpr double TotalMinutes() const { return static_cast<double>(ticks_) / TicksPerMinute; }
  // The whole span in seconds.
  constexpr double TotalSeconds() const { return static_cast<double>(ticks_) / TicksPerSecond; }
  // The whole span in milliseconds.
  constexpr double TotalMilliseconds() const { return static_cast<double>(ticks_) / TicksPerMillisecond; }

  // Absolute value; MinValue gives MaxValue.
  TimeSpan Duration() const;
  // Sum and difference saturate at MinValue/MaxValue.
  TimeSpan operator+(TimeSpan other) const;
  TimeSpan operator-(TimeSpan other) const;
  // Negation; MinValue gives MaxValue.
  TimeSpan operator-() const;
  TimeSpan& operator+=(TimeSpan other) { return *this = *this + other; }
  TimeSpan& operator-=(TimeSpan other) { return *this = *this - other; }
  constexpr auto operator<=>(const TimeSpan&) const = default;

  // "[-][d.]hh:mm:ss[.fffffff]", e.g. "1.02:03:04.5000000" or "00:00:30".
  std::string ToString() const;

 private:
  std::int64_t ticks_ = 0;
};

enum class DateTimeKind { Unspecified = 0, Utc = 1, Local = 2 };

enum class DayOfWeek { Sunday = 0, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

// Cultures whose date patterns the program writes or reads.
enum class DateCulture {
  Invariant,  // "G" = "MM/dd/yyyy HH:mm:ss", "D" = "dddd, dd MMMM yyyy"
  EnGb,       // British English: "G" = "dd/MM/yyyy HH:mm:ss", "D" = "dd MMMM yyyy"
};

class DateTime {
 public:
  static constexpr std::int64_t MinTicks = 0;
  static constexpr std::int64_t MaxTicks = 3'155'378'975'999'999'999;  // 9999-12-31 23:59:59.9999999
  static constexpr std::int64_t UnixEpochTicks = 621'355'968'000'000'000;  // 1970-01-01 00:00:00

  // MinValue, Unspecified.
  constexpr DateTime() = default;
  // From ticks, clamped into [MinTicks, MaxTicks].
  constexpr explicit DateTime(std::int64_t ticks, DateTimeKind kind = DateTimeKind::Unspecified)
      : ticks_(ticks < MinTicks ? MinTicks : (ticks > MaxTicks ? MaxTicks : ticks)), kind_(kind) {}
  // From ticks; nullopt when outside [MinTicks, MaxTicks].
  static std::optional<DateTime> FromTicks(std::int64_t ticks, DateTimeKind kind = DateTimeKind::Unspecified);
  // From calendar components (month 1-12, day 1-last, hour 0-23, minute and second 0-59,
  // millisecond 0-999); nullopt when any is out of range (e.g. February 29 of a common year).
  static std::optional<DateTime> Create(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                        int millisecond = 0, DateTimeKind kind = DateTimeKind::Unspecified);

  static constexpr DateTime MinValue() { return DateTime(MinTicks); }
  static constexpr DateTime MaxValue() { return DateTime(MaxTicks); }
  // 1970-01-01 00:00:00 UTC.
  static constexpr DateTime UnixEpoch() { return DateTime(UnixEpochTicks, DateTimeKind::Utc); }

  // The current world's UtcClock (see utc_clock.h), else the system clock, as UTC.
  static DateTime UtcNow();
  // UtcNow() in the system time zone, kind Local.
  static DateTime Now();

  // True for Gregorian leap years (divisible by 4, except centuries not divisible by 400).
  static bool IsLeapYear(int year);
  // Days in the month (28-31); 0 for a year outside 1-9999 or a month outside 1-12.
  static int DaysInMonth(int year, int month);

  // Ticks since 0001-01-01 00:00:00 of this value's own clock.
  constexpr std::int64_t Ticks() const { return ticks_; }
  constexpr DateTimeKind Kind() const { return kind_; }
  // Same ticks, another kind (no conversion).
  constexpr DateTime SpecifyKind(DateTimeKind kind) const { return DateTime(ticks_, kind); }

  int Year() const;
  // 1-12.
  int Month() const;
  // 1-31.
  int Day() const;
  // 0-23.
  int Hour() const;
  // 0-59.
  int Minute() const;
  // 0-59.
  int Second() const;
  // 0-999.
  int Millisecond() const;
  engine::DayOfWeek DayOfWeek() const;
  // 1-366.
  int DayOfYear() const;
  // Midnight of the same day, same kind.
  DateTime Date() const;
  // Time since midnight.
  TimeSpan TimeOfDay() const;

  // As UTC. Local converts through the system time zone; Unspecified is taken as Local; Utc is
  // returned unchanged. Saturates at the range ends.
  DateTime ToUniversalTime() const;
  // As Local. Utc converts through the system time zone; Unspecified is taken as Utc; Local is
  // returned unchanged. Saturates at the range ends.
  DateTime ToLocalTime() const;

  // Unix time: a Utc instant from seconds / milliseconds since 1970-01-01 00:00:00 UTC
  // (negative values are before the epoch); saturates at MinValue/MaxValue.
  static DateTime FromUnixTimeSeconds(std::int64_t seconds);
  static DateTime FromUnixTimeMilliseconds(std::int64_t milliseconds);
  // Seconds / milliseconds since the Unix epoch, rounded down; Local is converted to UTC first,
  // Unspecified is read as UTC.
  std::int64_t ToUnixTimeSeconds() const;
  std::int64_t ToUnixTimeMilliseconds() const;

  // The packed 64-bit form: ticks in the low 62 bits, the kind in the top two. A Local value is
  // stored as its UTC instant so it reads back correctly in another time zone.
  std::int64_t ToBinary() const;
  // Reads the packed form; nullopt when the ticks are out of range.
  static std::optional<DateTime> FromBinary(std::int64_t data);

  // Adds a span; saturates at MinValue/MaxValue and keeps the kind.
  DateTime Add(TimeSpan span) const;
  // Adds a span; nullopt when the result would leave the range.
  std::optional<DateTime> TryAdd(TimeSpan span) const;
  // Adds (fractional) days / hours / minutes / seconds / milliseconds; saturates like Add.
  DateTime AddDays(double days) const { return Add(TimeSpan::FromDays(days)); }
  DateTime AddHours(double hours) const { return Add(TimeSpan::FromHours(hours)); }
  DateTime AddMinutes(double minutes) const { return Add(TimeSpan::FromMinutes(minutes)); }
  DateTime AddSeconds(double seconds) const { return Add(TimeSpan::FromSeconds(seconds)); }
  DateTime AddMilliseconds(double milliseconds) const { return Add(TimeSpan::FromMilliseconds(milliseconds)); }
  // Adds calendar months; the day is cut to the new month's length (Jan 31 + 1 = Feb 28/29).
  // Saturates at the range ends.
  DateTime AddMonths(int months) const;
  // Adds calendar years; Feb 29 becomes Feb 28 in a common year. Saturates at the range ends.
  DateTime AddYears(int years) const;

  DateTime operator+(TimeSpan span) const { return Add(span); }
  DateTime operator-(TimeSpan span) const { return Add(-span); }
  DateTime& operator+=(TimeSpan span) { return *this = Add(span); }
  DateTime& operator-=(TimeSpan span) { return *this = Add(-span); }
  // Difference of the tick counts (kinds are not reconciled).
  TimeSpan operator-(DateTime other) const { return TimeSpan(ticks_ - other.ticks_); }

  constexpr bool operator==(const DateTime& o) const { return ticks_ == o.ticks_; }
  constexpr std::strong_ordering operator<=>(const DateTime& o) const { return ticks_ <=> o.ticks_; }

  // "G" of the invariant culture: "MM/dd/yyyy HH:mm:ss", e.g. "12/23/2026 10:05:09".
  std::string ToString() const;
  // Standard formats "G", "g", "D", "d", "T", "t" (per culture), "o"/"O" (round trip,
  // "yyyy-MM-ddTHH:mm:ss.fffffffK"), "s" (sortable), "u" (universal sortable, no conversion);
  // otherwise a custom pattern: yyyy yy y, MMMM MMM MM M, dddd ddd dd d, HH H hh h, mm m, ss s,
  // f..fffffff, F..FFFFFFF, tt t, K, z zz zzz, '...' and "..." literals, \x escapes; ':' and '/'
  // are written as themselves.
  std::string ToString(std::string_view format, DateCulture culture = DateCulture::Invariant) const;

  // The invariant "G" form ("M/d/yyyy H:mm[:ss]" with one or two digits per field, or the date
  // alone) and the long date forms "d MMMM yyyy" / "dddd, d MMMM yyyy" (full or three-letter English
  // month names, any case). Kind Unspecified. Surrounding blanks are ignored.
  static std::optional<DateTime> ParseInvariant(std::string_view text);
  // ISO 8601: "yyyy-MM-dd" with an optional "THH:mm[:ss[.f...]]" (up to 7 fraction digits) and an
  // optional zone: "Z" gives a Utc value, "+hh:mm"/"-hh:mm" the instant converted to Local, none
  // Unspecified.
  static std::optional<DateTime> ParseIso8601(std::string_view text);
  // Any of the forms above (ISO first).
  static std::optional<DateTime> Parse(std::string_view text);

 private:
  std::int64_t ticks_ = 0;
  DateTimeKind kind_ = DateTimeKind::Unspecified;
};

}  // namespace engine
