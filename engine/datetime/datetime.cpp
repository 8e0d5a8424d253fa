/*
 * Implements time spans and calendar dates as 64-bit tick counts, a tick being the seventh decimal
 * of a second. A DateTime counts ticks from 0001-01-01 and carries a kind (Utc, Local or
 * Unspecified) that decides how zone conversions treat it. DaysFromCivil and CivilFromDays
 * translate between day numbers and dates, and construction, the date getters, month arithmetic
 * and formatting build on them. Span arithmetic saturates and most date arithmetic clamps to the
 * valid range, while creation, TryAdd, FromBinary and parsing return nullopt for bad input. Local
 * time uses the system time zone, looked up anew for each conversion.
 */
#include "engine/datetime/datetime.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>

#include "engine/core/world.h"
#include "engine/datetime/utc_clock.h"

namespace engine {
namespace {

constexpr std::int64_t kTicksPerSecond = TimeSpan::TicksPerSecond;
constexpr std::int64_t kTicksPerDay = TimeSpan::TicksPerDay;
// Cycle lengths with their leap days: 400 * 365 + 97, 100 * 365 + 24 and 4 * 365 + 1. The 100-year
// figure fits a century whose last year is not a leap year; the fourth century of a cycle has one
// day more, which CivilFromDays handles.
constexpr std::int64_t kDaysPer400Years = 146'097;
constexpr std::int64_t kDaysPer100Years = 36'524;
constexpr std::int64_t kDaysPer4Years = 1'461;

// Days before the first of each month in a common and a leap year.
constexpr std::array<int, 13> kDaysToMonth365 = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
// The thirteenth entry is the length of the year, so table[month] - table[month - 1] also works
// for December.
constexpr std::array<int, 13> kDaysToMonth366 = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

constexpr std::array<std::string_view, 12> kMonthNames = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};
// Starts with Sunday because ToString indexes it with the DayOfWeek value, in which Sunday is 0.
constexpr std::array<std::string_view, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // An addition overflows only when both operands have the same sign, so the sign of b tells which
  // end was passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

std::int64_t SaturatingMul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // Equal signs mean the true product is positive. A zero operand cannot overflow, so it never
  // gets here.
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) == (b < 0) ? INT64_MAX : INT64_MIN;
  return r;
}

// value * unit ticks, rounded to the nearest tick; NaN gives 0, out-of-range values saturate.
TimeSpan SpanFrom(double value, std::int64_t unit) {
  if (std::isnan(value)) return TimeSpan::Zero();
  // Halves round away from zero. A double holds whole ticks exactly only up to 2^53, so longer
  // spans lose the last digits.
  const double ticks = std::round(value * static_cast<double>(unit));
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (ticks >= 9223372036854775808.0) return TimeSpan::MaxValue();
  // The bounds are tested before the cast because converting a double that does not fit in int64
  // is undefined. Infinities end here or in the test above.
  if (ticks <= -9223372036854775808.0) return TimeSpan::MinValue();
  return TimeSpan(static_cast<std::int64_t>(ticks));
}

// Pulls a tick count back to the nearest end of the range DateTime allows; zone offsets and large
// Unix times can push it out.
std::int64_t ClampTicks(std::int64_t ticks) {
  return ticks < DateTime::MinTicks ? DateTime::MinTicks : (ticks > DateTime::MaxTicks ? DateTime::MaxTicks : ticks);
}

// Days from 0001-01-01 to the given valid date.
std::int64_t DaysFromCivil(int year, int month, int day) {
  // The month is used as an index without a check, so callers validate it first.
  const auto& table = DateTime::IsLeapYear(year) ? kDaysToMonth366 : kDaysToMonth365;
  // The number of complete years before this one. For 1970-01-01 it is 1969, giving 718685 + 492 -
  // 19 + 4 = 719162 days.
  const std::int64_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + table[month - 1] + day - 1;
}

// Month, day and dayOfYear count from 1.
struct Civil {
  int year, month, day, dayOfYear;
};

// Splits a day number (0 = 0001-01-01) into year, month and day.
Civil CivilFromDays(std::int64_t n) {
  // Peels off 400-, 100-, 4- and 1-year blocks in turn. Day 146096 (0400-12-31) shows both
  // corrections: the century quotient is 4 and becomes 3, leaving 36524; 24 four-year blocks leave
  // 1460; the year quotient is 4 and becomes 3, leaving 365. The year is 300 + 96 + 3 + 1 = 400,
  // and day 365 of a leap year is December 31.
  const std::int64_t y400 = n / kDaysPer400Years;
  n -= y400 * kDaysPer400Years;
  std::int64_t y100 = n / kDaysPer100Years;
  if (y100 == 4) y100 = 3;  // the last day of a 400-year cycle
  n -= y100 * kDaysPer100Years;
  const std::int64_t y4 = n / kDaysPer4Years;
  n -= y4 * kDaysPer4Years;
  std::int64_t y1 = n / 365;
  if (y1 == 4) y1 = 3;  // the last day of a leap year
  n -= y1 * 365;
  const int year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  const auto& table = DateTime::IsLeapYear(year) ? kDaysToMonth366 : kDaysToMonth365;
  // The search stops at 12 at the latest, since table[12] is the length of the year and n is below
  // it.
  int month = 1;
  while (n >= table[month]) ++month;
  return {year, month, static_cast<int>(n - table[month - 1] + 1), static_cast<int>(n + 1)};
}

// The system time zone's offset from UTC at a UTC instant, in seconds.
std::int64_t LocalOffsetAtUtc(std::int64_t unixSeconds) {
  // localtime_r gives the local clock fields and timegm reads them back as if they were UTC, so
  // the difference is the offset. At instant 0 in a zone two hours ahead, the fields say 02:00 and
  // the result is 7200.
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  // An instant the library cannot convert is treated as having no offset.
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<std::int64_t>(timegm(&tm)) - unixSeconds;
}

// Rounds down where plain division rounds toward zero, which matters before 1970: -5 ticks belong
// to second -1, not to second 0. Used with positive divisors here.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Offset in ticks that turns a UTC tick count into local time.
std::int64_t OffsetTicksForUtc(std::int64_t utcTicks) {
  return LocalOffsetAtUtc(FloorDiv(utcTicks - DateTime::UnixEpochTicks, kTicksPerSecond)) * kTicksPerSecond;
}

// Offset in ticks of a local clock reading. A reading inside a forward gap or a backward overlap
// takes the offset before the change, the usual answer for both.
std::int64_t OffsetTicksForLocal(std::int64_t localTicks) {
  const std::int64_t first = OffsetTicksForUtc(localTicks);
  const std::int64_t second = OffsetTicksForUtc(localTicks - first);
  if (first == second) return first;
  const std::int64_t third = OffsetTicksForUtc(localTicks - second);
  return third == second ? second : first;
}

// The sign comes before the padding and does not count as a digit: -5 with two digits gives "-05".
// Longer numbers are not cut.
void AppendNumber(std::string& out, std::int64_t value, int minDigits) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out += '-';
  // The test also guards the unsigned subtraction, which would wrap for numbers longer than
  // minDigits.
  if (static_cast<int>(digits.size()) < minDigits) out.append(minDigits - digits.size(), '0');
  out += digits;
}

void AppendOffset(std::string& out, std::int64_t offsetTicks, int form) {
  // form 1: "+h", 2: "+hh", 3: "+hh:mm"
  out += offsetTicks < 0 ? '-' : '+';
  // Splits the magnitude, so -5 h 30 min gives "-05:30". Forms 1 and 2 leave the minutes out.
  const std::int64_t minutes = (offsetTicks < 0 ? -offsetTicks : offsetTicks) / TimeSpan::TicksPerMinute;
  AppendNumber(out, minutes / 60, form == 1 ? 1 : 2);
  if (form == 3) {
    out += ':';
    AppendNumber(out, minutes % 60, 2);
  }
}

// Length of the run of `c` starting at i.
int RunLength(std::string_view s, std::size_t i, char c) {
  int n = 0;
  while (i + n < s.size() && s[i + n] == c) ++n;
  return n;
}

// Expands a one-letter format into a pattern for DateTime::ToString; an empty result means the
// letter has no standard meaning. The culture affects only G, g, D and d. The Z in 'u' is literal
// text: the time is not converted to UTC.
std::string_view StandardPattern(char letter, DateCulture culture) {
  const bool gb = culture == DateCulture::EnGb;
  switch (letter) {
    case 'G': return gb ? "dd/MM/yyyy HH:mm:ss" : "MM/dd/yyyy HH:mm:ss";
    case 'g': return gb ? "dd/MM/yyyy HH:mm" : "MM/dd/yyyy HH:mm";
    case 'D': return gb ? "dd MMMM yyyy" : "dddd, dd MMMM yyyy";
    case 'd': return gb ? "dd/MM/yyyy" : "MM/dd/yyyy";
    case 'T': return "HH:mm:ss";
    case 't': return "HH:mm";
    case 'o':
    case 'O': return "yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fffffffK";
    case 's': return "yyyy'-'MM'-'dd'T'HH':'mm':'ss";
    case 'u': return "yyyy'-'MM'-'dd HH':'mm':'ss'Z'";
    default: return {};
  }
}

// ---- parsing

class Scanner {
 public:
  // Walks over a view without copying it, so the text must outlive the scanner. Methods that fail
  // may already have consumed characters; a caller that wants to try another form has to Rewind.
  explicit Scanner(std::string_view s) : s_(s) {}
  bool AtEnd() const { return i_ == s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[i_]; }
  bool Accept(char c) {
    // Peek answers '\0' at the end, so the extra test keeps the end of the text from matching a
    // '\0' argument.
    if (Peek() != c || AtEnd()) return false;
    ++i_;
    return true;
  }
  // Reads between minDigits and maxDigits decimal digits; the count read goes to `count`.
  bool Digits(int minDigits, int maxDigits, int& value, int* count = nullptr) {
    int n = 0;
    value = 0;
    // Stops at maxDigits and leaves further digits in place: "20245" read with a limit of 4 gives
    // 2024, and the leftover 5 makes the next check fail. No caller asks for more than 7 digits,
    // so the int cannot overflow.
    while (n < maxDigits && !AtEnd() && s_[i_] >= '0' && s_[i_] <= '9') {
      value = value * 10 + (s_[i_] - '0');
      ++i_;
      ++n;
    }
    if (count) *count = n;
    return n >= minDigits;
  }
  // Takes ASCII letters only and may return an empty view, which matches no month or day name.
  std::string_view Word() {
    const std::size_t start = i_;
    while (!AtEnd() && ((s_[i_] >= 'a' && s_[i_] <= 'z') || (s_[i_] >= 'A' && s_[i_] <= 'Z'))) ++i_;
    return s_.substr(start, i_ - start);
  }
  void SkipBlanks() {
    while (!AtEnd() && s_[i_] == ' ') ++i_;
  }
  bool SkipBlanksAtLeastOne() {
    const std::size_t start = i_;
    SkipBlanks();
    return i_ > start;
  }
  std::size_t Position() const { return i_; }
  void Rewind(std::size_t at) { i_ = at; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only A to Z, so the result does not depend on the process locale.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// 1-12 for a full or three-letter English month name, 0 otherwise.
int MonthFromName(std::string_view word) {
  for (int m = 0; m < 12; ++m)
    if (EqualsIgnoreCase(word, kMonthNames[m]) || EqualsIgnoreCase(word, kMonthNames[m].substr(0, 3))) return m + 1;
  return 0;
}

bool IsDayName(std::string_view word) {
  for (auto name : kDayNames)
    if (EqualsIgnoreCase(word, name) || EqualsIgnoreCase(word, name.substr(0, 3))) return true;
  return false;
}

// " H:mm[:ss]" after a date; true when nothing or a valid time follows.
bool ParseOptionalTime(Scanner& in, int& hour, int& minute, int& second) {
  // Clears the outputs first, so a date without a time means midnight and a time without seconds
  // has zero seconds. Values are not range-checked here; Create rejects an hour of 25.
  hour = minute = second = 0;
  if (in.AtEnd()) return true;
  if (!in.SkipBlanksAtLeastOne()) return false;
  if (!in.Digits(1, 2, hour) || !in.Accept(':') || !in.Digits(1, 2, minute)) return false;
  // Once the second colon is there, seconds must follow: "10:30:" is refused.
  if (in.Accept(':') && !in.Digits(1, 2, second)) return false;
  return in.AtEnd();
}

}  // namespace

// ---------------------------------------------------------------- TimeSpan

TimeSpan TimeSpan::FromParts(std::int64_t days, std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                             std::int64_t milliseconds) {
  // Saturation happens part by part, not on the final sum: after the days alone have reached the
  // maximum, negative hours still lower the result from there.
  std::int64_t t = SaturatingMul(days, TicksPerDay);
  t = SaturatingAdd(t, SaturatingMul(hours, TicksPerHour));
  t = SaturatingAdd(t, SaturatingMul(minutes, TicksPerMinute));
  t = SaturatingAdd(t, SaturatingMul(seconds, TicksPerSecond));
  t = SaturatingAdd(t, SaturatingMul(milliseconds, TicksPerMillisecond));
  return TimeSpan(t);
}

TimeSpan TimeSpan::FromDays(double days) { return SpanFrom(days, TicksPerDay); }
TimeSpan TimeSpan::FromHours(double hours) { return SpanFrom(hours, TicksPerHour); }
TimeSpan TimeSpan::FromMinutes(double minutes) { return SpanFrom(minutes, TicksPerMinute); }
TimeSpan TimeSpan::FromSeconds(double seconds) { return SpanFrom(seconds, TicksPerSecond); }
TimeSpan TimeSpan::FromMilliseconds(double milliseconds) { return SpanFrom(milliseconds, TicksPerMillisecond); }

TimeSpan TimeSpan::Duration() const { return ticks_ < 0 ? -*this : *this; }
TimeSpan TimeSpan::operator+(TimeSpan other) const { return TimeSpan(SaturatingAdd(ticks_, other.ticks_)); }
TimeSpan TimeSpan::operator-(TimeSpan other) const {
  std::int64_t r;
  // Subtraction can only pass the upper end when the subtracted value is negative.
  if (__builtin_sub_overflow(ticks_, other.ticks_, &r)) return other.ticks_ < 0 ? MaxValue() : MinValue();
  return TimeSpan(r);
}
// The smallest int64 has no positive counterpart, so its negation, and with it Duration, gives
// MaxValue.
TimeSpan TimeSpan::operator-() const { return ticks_ == INT64_MIN ? MaxValue() : TimeSpan(-ticks_); }

std::string TimeSpan::ToString() const {
  std::string out;
  // Work on the magnitude as unsigned so MinValue has no overflow.
  const std::uint64_t magnitude =
      ticks_ < 0 ? static_cast<std::uint64_t>(-(ticks_ + 1)) + 1 : static_cast<std::uint64_t>(ticks_);
  if (ticks_ < 0) out += '-';
  const std::uint64_t days = magnitude / TicksPerDay;
  const std::uint64_t rest = magnitude % TicksPerDay;
  // Days appear only when not zero, and the fraction likewise but always with seven digits: 1 day,
  // 2 h, 3 min and 4.5 s give "1.02:03:04.5000000".
  if (days) out += std::to_string(days) + '.';
  AppendNumber(out, static_cast<std::int64_t>(rest / TicksPerHour), 2);
  out += ':';
  AppendNumber(out, static_cast<std::int64_t>(rest / TicksPerMinute % 60), 2);
  out += ':';
  AppendNumber(out, static_cast<std::int64_t>(rest / TicksPerSecond % 60), 2);
  if (const std::uint64_t fraction = rest % TicksPerSecond) {
    out += '.';
    AppendNumber(out, static_cast<std::int64_t>(fraction), 7);
  }
  return out;
}

// ---------------------------------------------------------------- DateTime: construction

std::optional<DateTime> DateTime::FromTicks(std::int64_t ticks, DateTimeKind kind) {
  if (ticks < MinTicks || ticks > MaxTicks) return std::nullopt;
  return DateTime(ticks, kind);
}

std::optional<DateTime> DateTime::Create(int year, int month, int day, int hour, int minute, int second,
                                         int millisecond, DateTimeKind kind) {
  // Has to come before DaysFromCivil: DaysInMonth answers 0 for a year outside 1-9999 or a month
  // outside 1-12, which keeps the table index and the tick count in range.
  const int monthDays = DaysInMonth(year, month);
  if (monthDays == 0 || day < 1 || day > monthDays) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  if (millisecond < 0 || millisecond > 999) return std::nullopt;
  const std::int64_t ticks = DaysFromCivil(year, month, day) * kTicksPerDay + hour * TimeSpan::TicksPerHour +
                             minute * TimeSpan::TicksPerMinute + second * kTicksPerSecond +
                             millisecond * TimeSpan::TicksPerMillisecond;
  return DateTime(ticks, kind);
}

DateTime DateTime::UtcNow() {
  // The current world's clock takes precedence over the system clock. FindService is used so that
  // asking for the time does not create a clock in the world; it finds only a service registered
  // as exactly UtcClock.
  if (World* w = World::Current())
    if (const UtcClock* clock = w->FindService<UtcClock>()) return clock->UtcNow();
  return SystemUtcNow();
}

DateTime DateTime::Now() { return UtcNow().ToLocalTime(); }

bool DateTime::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Zero marks an invalid year or month; Create relies on it.
int DateTime::DaysInMonth(int year, int month) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return 0;
  const auto& table = IsLeapYear(year) ? kDaysToMonth366 : kDaysToMonth365;
  return table[month] - table[month - 1];
}

// ---------------------------------------------------------------- components

int DateTime::Year() const { return CivilFromDays(ticks_ / kTicksPerDay).year; }
// Each date getter splits the whole day number again. Code that needs several fields calls
// CivilFromDays once, as AddMonths and ToString do.
int DateTime::Month() const { return CivilFromDays(ticks_ / kTicksPerDay).month; }
int DateTime::Day() const { return CivilFromDays(ticks_ / kTicksPerDay).day; }
int DateTime::DayOfYear() const { return CivilFromDays(ticks_ / kTicksPerDay).dayOfYear; }
int DateTime::Hour() const { return static_cast<int>(ticks_ / TimeSpan::TicksPerHour % 24); }
int DateTime::Minute() const { return static_cast<int>(ticks_ / TimeSpan::TicksPerMinute % 60); }
int DateTime::Second() const { return static_cast<int>(ticks_ / kTicksPerSecond % 60); }
int DateTime::Millisecond() const { return static_cast<int>(ticks_ / TimeSpan::TicksPerMillisecond % 1000); }
// 0001-01-01 was a Monday.
engine::DayOfWeek DateTime::DayOfWeek() const {
  // Day 0 must give 1 for Monday, hence the added 1. For 1970-01-01, 719163 % 7 = 4, a Thursday.
  return static_cast<engine::DayOfWeek>((ticks_ / kTicksPerDay + 1) % 7);
}
DateTime DateTime::Date() const { return DateTime(ticks_ - ticks_ % kTicksPerDay, kind_); }
TimeSpan DateTime::TimeOfDay() const { return TimeSpan(ticks_ % kTicksPerDay); }

// ---------------------------------------------------------------- zones and Unix time

DateTime DateTime::ToUniversalTime() const {
  // An Unspecified value is taken as local time here, while ToLocalTime takes it as UTC, so the
  // same value is shifted in either direction depending on the call.
  if (kind_ == DateTimeKind::Utc) return *this;
  return DateTime(ClampTicks(ticks_ - OffsetTicksForLocal(ticks_)), DateTimeKind::Utc);
}

DateTime DateTime::ToLocalTime() const {
  if (kind_ == DateTimeKind::Local) return *this;
  // The offset can carry a value near either end out of range, so the result is clamped.
  return DateTime(ClampTicks(ticks_ + OffsetTicksForUtc(ticks_)), DateTimeKind::Local);
}

DateTime DateTime::FromUnixTimeSeconds(std::int64_t seconds) {
  // Product and sum saturate before the clamp, so any int64 input lands on a valid date at worst
  // at one end of the range.
  return DateTime(ClampTicks(SaturatingAdd(UnixEpochTicks, SaturatingMul(seconds, kTicksPerSecond))),
                  DateTimeKind::Utc);
}

DateTime DateTime::FromUnixTimeMilliseconds(std::int64_t milliseconds) {
  return DateTime(
      ClampTicks(SaturatingAdd(UnixEpochTicks, SaturatingMul(milliseconds, TimeSpan::TicksPerMillisecond))),
      DateTimeKind::Utc);
}

std::int64_t DateTime::ToUnixTimeSeconds() const {
  // Only Local values are converted. An Unspecified value counts as UTC here, unlike in
  // ToUniversalTime.
  const std::int64_t utc = kind_ == DateTimeKind::Local ? ToUniversalTime().ticks_ : ticks_;
  // Rounds down, so half a second before 1970 gives -1.
  return FloorDiv(utc - UnixEpochTicks, kTicksPerSecond);
}

std::int64_t DateTime::ToUnixTimeMilliseconds() const {
  const std::int64_t utc = kind_ == DateTimeKind::Local ? ToUniversalTime().ticks_ : ticks_;
  return FloorDiv(utc - UnixEpochTicks, TimeSpan::TicksPerMillisecond);
}

namespace {
// The low 62 bits hold the ticks and the top two the kind; both kind bits clear means Unspecified.
constexpr std::int64_t kTicksMask = 0x3FFF'FFFF'FFFF'FFFF;
constexpr std::uint64_t kKindUtcBit = 0x4000'0000'0000'0000;
constexpr std::uint64_t kKindLocalBit = 0x8000'0000'0000'0000;
constexpr std::int64_t kTicksCeiling = 0x4000'0000'0000'0000;  // 2^62: the UTC tick field wraps here
}  // namespace

std::int64_t DateTime::ToBinary() const {
  // Local values are stored as their UTC instant, so reading them back in another zone gives the
  // same moment on that zone's clock.
  if (kind_ == DateTimeKind::Local) {
    // A local reading near the start of the range can be negative as UTC; it is stored modulo 2^62.
    std::int64_t utc = ticks_ - OffsetTicksForLocal(ticks_);
    // Midnight of 0001-01-01 one hour ahead of UTC becomes -36,000,000,000 and is stored as 2^62
    // minus that amount. ToUniversalTime would clamp it instead and lose the reading.
    if (utc < 0) utc += kTicksCeiling;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(utc) | kKindLocalBit);
  }
  const std::uint64_t kindBits = kind_ == DateTimeKind::Utc ? kKindUtcBit : 0;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(ticks_) | kindBits);
}

std::optional<DateTime> DateTime::FromBinary(std::int64_t data) {
  const std::uint64_t bits = static_cast<std::uint64_t>(data);
  std::int64_t ticks = data & kTicksMask;
  // Tested before the UTC bit, so data with both bits set is read as Local.
  if (bits & kKindLocalBit) {
    if (ticks > kTicksCeiling - kTicksPerDay) ticks -= kTicksCeiling;  // undo the wrap of ToBinary
    // A day of slack on each side admits instants that lie outside the range as UTC but inside it
    // as local time.
    if (ticks < -kTicksPerDay || ticks > MaxTicks + kTicksPerDay) return std::nullopt;
    return DateTime(ClampTicks(ticks + OffsetTicksForUtc(ticks)), DateTimeKind::Local);
  }
  // No lower test is needed, since the mask has removed the sign bit.
  if (ticks > MaxTicks) return std::nullopt;
  return DateTime(ticks, (bits & kKindUtcBit) ? DateTimeKind::Utc : DateTimeKind::Unspecified);
}

// ---------------------------------------------------------------- arithmetic

DateTime DateTime::Add(TimeSpan span) const {
  return DateTime(ClampTicks(SaturatingAdd(ticks_, span.Ticks())), kind_);
}

std::optional<DateTime> DateTime::TryAdd(TimeSpan span) const {
  std::int64_t r;
  // Rejects what Add would clamp; both leave the kind as it is.
  if (__builtin_add_overflow(ticks_, span.Ticks(), &r) || r < MinTicks || r > MaxTicks) return std::nullopt;
  return DateTime(r, kind_);
}

DateTime DateTime::AddMonths(int months) const {
  const Civil c = CivilFromDays(ticks_ / kTicksPerDay);
  // Counts months from year 0, so January of year 1 is 12, and in 64 bits, so no int argument
  // overflows. January 31, 2024 plus one month gives 24289, which is year 2024, month 2.
  const std::int64_t index = static_cast<std::int64_t>(c.year) * 12 + (c.month - 1) + months;
  // At either end the result is the limit itself, without the original time of day.
  if (index < 12) return DateTime(MinTicks, kind_);
  if (index >= 12 * 10000) return DateTime(MaxTicks, kind_);
  const int year = static_cast<int>(index / 12);
  const int month = static_cast<int>(index % 12) + 1;
  // The day shrinks to the length of the target month: January 31 becomes February 29 in 2024.
  const int day = std::min(c.day, DaysInMonth(year, month));
  return DateTime(DaysFromCivil(year, month, day) * kTicksPerDay + ticks_ % kTicksPerDay, kind_);
}

DateTime DateTime::AddYears(int years) const {
  const std::int64_t months = static_cast<std::int64_t>(years) * 12;
  // 120,000 months are 10,000 years, enough to pass either end from any date, so the clamp changes
  // no result and keeps the value within int.
  return AddMonths(static_cast<int>(std::clamp<std::int64_t>(months, -120'000, 120'000)));
}

// ---------------------------------------------------------------- formatting

std::string DateTime::ToString() const { return ToString("G"); }

std::string DateTime::ToString(std::string_view format, DateCulture culture) const {
  if (format.empty()) format = "G";
  if (format.size() == 1) {
    // A single letter without a standard pattern stays as it is and is read as a custom pattern:
    // "y" gives the short year.
    const std::string_view standard = StandardPattern(format[0], culture);
    if (!standard.empty()) format = standard;
  }
  const Civil c = CivilFromDays(ticks_ / kTicksPerDay);
  const auto dow = static_cast<int>(DayOfWeek());
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    const char ch = format[i];
    // The length of the run picks the form, and each case must advance i itself or the loop would
    // not end.
    const int n = RunLength(format, i, ch);
    switch (ch) {
      case 'y':
        // For 2005, "y" gives 5 and "yy" gives 05; three or more letters pad the full year, so
        // year 800 in "yyyy" is 0800.
        if (n == 1) AppendNumber(out, c.year % 100, 1);
        else if (n == 2) AppendNumber(out, c.year % 100, 2);
        else AppendNumber(out, c.year, n);
        i += n;
        break;
      case 'M':
        if (n >= 4) out += kMonthNames[c.month - 1];
        else if (n == 3) out += kMonthNames[c.month - 1].substr(0, 3);
        else AppendNumber(out, c.month, n);
        i += n;
        break;
      case 'd':
        if (n >= 4) out += kDayNames[dow];
        else if (n == 3) out += kDayNames[dow].substr(0, 3);
        else AppendNumber(out, c.day, n);
        i += n;
        break;
      case 'H':
        AppendNumber(out, Hour(), std::min(n, 2));
        i += n;
        break;
      case 'h':
        // On the 12-hour clock both midnight and noon show as 12.
        AppendNumber(out, Hour() % 12 == 0 ? 12 : Hour() % 12, std::min(n, 2));
        i += n;
        break;
      case 'm':
        AppendNumber(out, Minute(), std::min(n, 2));
        i += n;
        break;
      case 's':
        AppendNumber(out, Second(), std::min(n, 2));
        i += n;
        break;
      case 'f':
      case 'F': {
        const int digits = std::min(n, 7);
        std::int64_t fraction = ticks_ % kTicksPerSecond;
        // Cuts digits off without rounding: 1234567 with "fff" loses four and gives 123. The
        // padding below then restores leading zeros, as in "05" for 0.05 s.
        for (int k = digits; k < 7; ++k) fraction /= 10;
        std::string text;
        AppendNumber(text, fraction, digits);
        if (ch == 'F') {
          while (!text.empty() && text.back() == '0') text.pop_back();
          // A trailing-zero-free empty fraction also drops the separator written just before it.
          if (text.empty() && !out.empty() && out.back() == '.') out.pop_back();
        }
        out += text;
        i += n;
        break;
      }
      case 't':
        out += Hour() < 12 ? (n == 1 ? "A" : "AM") : (n == 1 ? "P" : "PM");
        i += n;
        break;
      case 'K':
        if (kind_ == DateTimeKind::Utc) out += 'Z';
        else if (kind_ == DateTimeKind::Local) AppendOffset(out, OffsetTicksForLocal(ticks_), 3);
        // Advances by one letter, not by the run, so "KK" writes the zone twice. An Unspecified
        // value writes nothing.
        i += 1;
        break;
      case 'z': {
        // Unlike K, z also writes an offset for an Unspecified value, taking it as local time.
        const std::int64_t offset = kind_ == DateTimeKind::Utc ? 0 : OffsetTicksForLocal(ticks_);
        AppendOffset(out, offset, std::min(n, 3));
        i += n;
        break;
      }
      case '\'':
      case '"': {
        const std::size_t end = format.find(ch, i + 1);
        // An unclosed quote takes the rest of the format as literal text.
        const std::size_t stop = end == std::string_view::npos ? format.size() : end;
        out.append(format.substr(i + 1, stop - i - 1));
        i = stop == format.size() ? stop : stop + 1;
        break;
      }
      case '\\':
        if (i + 1 < format.size()) out += format[i + 1];
        // A lone backslash at the end writes nothing, and i then passes the end, which stops the
        // loop.
        i += 2;
        break;
      default:
        // Separators such as ':' and '/' are copied as they stand, whatever the culture.
        out += ch;
        i += 1;
        break;
    }
  }
  return out;
}

// ---------------------------------------------------------------- parsing

std::optional<DateTime> DateTime::ParseInvariant(std::string_view text) {
  // With slashes the month comes first, so "03/04/2024" is March 4 and text written with the EnGb
  // 'd' pattern is not read back as written.
  text = Trim(text);
  Scanner in(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (in.Peek() >= '0' && in.Peek() <= '9') {
    // Leading digits may be a month or a day; only the character after them tells, so the position
    // is kept for a second attempt.
    const std::size_t start = in.Position();
    // "M/d/yyyy[ H:mm[:ss]]"
    if (in.Digits(1, 2, month) && in.Accept('/')) {
      // After the first slash no other form can match, so a failure here is final.
      if (!in.Digits(1, 2, day) || !in.Accept('/') || !in.Digits(4, 4, year)) return std::nullopt;
      if (!ParseOptionalTime(in, hour, minute, second)) return std::nullopt;
      return Create(year, month, day, hour, minute, second);
    }
    // "d MMMM yyyy[ H:mm[:ss]]"
    in.Rewind(start);
    if (!in.Digits(1, 2, day) || !in.SkipBlanksAtLeastOne()) return std::nullopt;
  } else {
    // "dddd, d MMMM yyyy"
    if (!IsDayName(in.Word()) || !in.Accept(',')) return std::nullopt;
    // Blanks after the comma are optional, and the day name is not compared with the date.
    in.SkipBlanks();
    if (!in.Digits(1, 2, day) || !in.SkipBlanksAtLeastOne()) return std::nullopt;
  }
  month = MonthFromName(in.Word());
  if (month == 0 || !in.SkipBlanksAtLeastOne() || !in.Digits(4, 4, year)) return std::nullopt;
  if (!ParseOptionalTime(in, hour, minute, second)) return std::nullopt;
  return Create(year, month, day, hour, minute, second);
}

std::optional<DateTime> DateTime::ParseIso8601(std::string_view text) {
  text = Trim(text);
  Scanner in(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Field widths are fixed: "2024-1-5" is refused.
  if (!in.Digits(4, 4, year) || !in.Accept('-') || !in.Digits(2, 2, month) || !in.Accept('-') ||
      !in.Digits(2, 2, day))
    return std::nullopt;
  std::int64_t fractionTicks = 0;
  DateTimeKind kind = DateTimeKind::Unspecified;
  std::int64_t offsetTicks = 0;
  // A date alone is accepted and means midnight, Unspecified; a zone can only follow a time.
  if (in.Accept('T')) {
    if (!in.Digits(2, 2, hour) || !in.Accept(':') || !in.Digits(2, 2, minute)) return std::nullopt;
    if (in.Accept(':')) {
      if (!in.Digits(2, 2, second)) return std::nullopt;
      if (in.Accept('.') || in.Accept(',')) {
        int digits = 0, value = 0;
        if (!in.Digits(1, 7, value, &digits)) return std::nullopt;
        fractionTicks = value;
        // Scales the digits to ticks: ".5" reads as 5 and is multiplied by ten six times, giving
        // 5,000,000, half a second. An eighth digit stays unread and fails the end check.
        for (int k = digits; k < 7; ++k) fractionTicks *= 10;
      }
    }
    if (in.Accept('Z')) {
      kind = DateTimeKind::Utc;
    } else if (in.Peek() == '+' || in.Peek() == '-') {
      const bool negative = in.Peek() == '-';
      in.Accept(in.Peek());
      int oh = 0, om = 0;
      if (!in.Digits(2, 2, oh)) return std::nullopt;
      // Accepts "+hh", "+hh:mm" and "+hhmm".
      if (in.Accept(':')) {
        if (!in.Digits(2, 2, om)) return std::nullopt;
      } else if (!in.AtEnd() && !in.Digits(2, 2, om)) {
        return std::nullopt;
      }
      if (oh > 14 || om > 59) return std::nullopt;
      offsetTicks = (oh * TimeSpan::TicksPerHour + om * TimeSpan::TicksPerMinute) * (negative ? -1 : 1);
      kind = DateTimeKind::Local;
    }
  }
  if (!in.AtEnd()) return std::nullopt;
  auto base = Create(year, month, day, hour, minute, second);
  if (!base) return std::nullopt;
  // The fraction is added after Create, which takes no more than milliseconds. It is less than a
  // second, so it cannot leave the range.
  DateTime value(base->Ticks() + fractionTicks, DateTimeKind::Unspecified);
  if (kind == DateTimeKind::Utc) return value.SpecifyKind(DateTimeKind::Utc);
  if (kind == DateTimeKind::Local) {
    std::int64_t r;
    // The offset is subtracted to reach UTC, and an instant outside the range is refused, not
    // clamped: 0001-01-01T00:00+01:00 fails.
    if (__builtin_sub_overflow(value.Ticks(), offsetTicks, &r) || r < MinTicks || r > MaxTicks) return std::nullopt;
    // The result is on the system zone's clock and the offset in the text is not kept: 12:00+02:00
    // is 10:00 UTC, then shifted to local time.
    return DateTime(r, DateTimeKind::Utc).ToLocalTime();
  }
  return value;
}

std::optional<DateTime> DateTime::Parse(std::string_view text) {
  // No text fits both parsers: the ISO form starts with four digits, while the other accepts at
  // most two or a day name.
  if (auto iso = ParseIso8601(text)) return iso;
  return ParseInvariant(text);
}

}  // namespace engine
