/*
 * Converts, clamps and stores the values given to the typed stats and reports changes. Every
 * numeric, date, bool or text Assign follows one path: take an accepted input or throw, cut it to
 * the bounds if there are any, return false if nothing changes, store it, then call
 * BaseStat::Assign. Storing comes before that call because it raises Changed, and listeners must
 * read the new value. A refused input leaves the stat as it was.
 */
#include "game/flow/stats/base_stat.h"

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace Orvanta::Plugins::OrvStats::Models {

namespace {
// A whole number from an integer or floating input, cut to [lo, hi]; nullopt for other inputs
// and NaN. Fractions round to the nearest integer, halves to even.
std::optional<std::int64_t> WholeNumber(const StatInput& in, std::int64_t lo, std::int64_t hi) {
  if (const auto* i = std::get_if<std::int64_t>(&in.value)) return std::clamp(*i, lo, hi);
  if (const auto* d = std::get_if<double>(&in.value)) {
    if (std::isnan(*d)) return std::nullopt;
    // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    double r = std::nearbyint(*d);
    // The bounds are compared as doubles before the cast, since casting a double outside the
    // 64-bit range is undefined. This also catches the infinities, and INT64_MAX, which as a
    // double rounds up to 2^63.
    if (r <= static_cast<double>(lo)) return lo;
    if (r >= static_cast<double>(hi)) return hi;
    return static_cast<std::int64_t>(r);
  }
  return std::nullopt;
}

std::string InputTypeName(const StatInput& in) {
  // The cases follow the order of the alternatives in StatInput's variant and must change with it.
  switch (in.value.index()) {
    case 0: return "Int64";
    case 1: return "Double";
    case 2: return "DateTime";
    case 3: return "Boolean";
    case 4: return "String";
    default: return ShortTypeName(std::get<std::any>(in.value).type());
  }
}
}  // namespace

std::string ShortTypeName(std::type_index type) {
  if (type == typeid(int)) return "Int32";
  if (type == typeid(float)) return "Single";
  if (type == typeid(double)) return "Double";
  if (type == typeid(std::int64_t)) return "Int64";
  if (type == typeid(bool)) return "Boolean";
  if (type == typeid(std::string)) return "String";
  if (type == typeid(engine::DateTime)) return "DateTime";
  int status = 0;
  // __cxa_demangle returns memory from malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // Drop the namespaces of the outer name, keep template arguments as written.
  std::size_t open = name.find('<');
  // Searching back from the first '<' skips any "::" inside template arguments: a::Box<b::Item>
  // becomes Box<b::Item>.
  std::size_t colon = name.rfind("::", open == std::string::npos ? std::string::npos : open);
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

CustomStatException::CustomStatException(std::type_index type)
    : std::runtime_error("Given Type: " + ShortTypeName(type) + " is NOT numerical") {}

// Setting true on a stat that is already dirty raises Changed again; clearing the flag is silent.
void BaseStat::SetIsDirty(bool value) {
  _isDirty = value;
  if (value && Changed.size() > 0) Changed.Raise();
}

// Reading needs the exact type: asking a float stat for an int throws, although Set would convert
// an int for it.
void BaseStat::ValidateType(std::type_index type) const {
  if (type != GetStatType())
    throw InvalidCastException("Specified cast is not valid: the stat holds " + ShortTypeName(GetStatType()) +
                               ", asked for " + ShortTypeName(type));
}

bool BaseStat::Assign(const StatInput&) {
  SetIsDirty(true);
  return true;
}

void BaseStat::RefuseInput(const StatInput& value) const {
  throw InvalidCastException("Specified cast is not valid: a " + ShortTypeName(GetStatType()) + " stat cannot take " +
                             InputTypeName(value));
}

// Min and Max are ints, so the clamped value fits the cast. With a minimum of 0 and a current
// value of 0, an input of -5 clamps to 0 and counts as no change.
bool IntStat::Assign(const StatInput& value) {
  std::optional<std::int64_t> v = WholeNumber(value, Min.Get(), Max.Get());
  if (!v) RefuseInput(value);
  int clamped = static_cast<int>(*v);
  if (clamped == Current.Get()) return false;
  Current = clamped;
  return BaseStat::Assign(value);
}

bool LongStat::Assign(const StatInput& value) {
  // Only converts, over the full 64-bit range; the stat's own bounds are applied in the next step.
  std::optional<std::int64_t> v = WholeNumber(value, INT64_MIN, INT64_MAX);
  if (!v) RefuseInput(value);
  std::int64_t clamped = std::min(Max.Get(), std::max(Min.Get(), *v));
  if (clamped == Current.Get()) return false;
  Current = clamped;
  return BaseStat::Assign(value);
}

bool FloatStat::Assign(const StatInput& value) {
  float f;
  if (const auto* d = std::get_if<double>(&value.value)) {
    f = static_cast<float>(*d);
  } else if (const auto* i = std::get_if<std::int64_t>(&value.value)) {
    f = static_cast<float>(*i);
  } else {
    RefuseInput(value);
  }
  // NaN passes through clamp and equals nothing, so if stored it would make every later Set of NaN
  // look like a change.
  if (std::isnan(f)) RefuseInput(value);
  float clamped = std::clamp(f, Min.Get(), Max.Get());
  if (clamped == Current.Get()) return false;
  Current = clamped;
  return BaseStat::Assign(value);
}

std::string FloatStat::ToText() const {
  char buf[32];
  // Gives the shortest text that reads back as the same float, whatever the locale. It writes no
  // terminator, so the end comes from r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, Current.Get());
  return std::string(buf, r.ptr);
}

bool DateStat::Assign(const StatInput& value) {
  const auto* d = std::get_if<engine::DateTime>(&value.value);
  if (!d) RefuseInput(value);
  // Bounds and equality are checked on ticks, so dates one tick apart count as different.
  std::int64_t clamped = std::min(Max.Get(), std::max(Min.Get(), d->Ticks()));
  if (clamped == Current.Get()) return false;
  Current = clamped;
  return BaseStat::Assign(value);
}

std::string DateStat::ToText() const { return engine::DateTime(Current.Get()).ToString("G"); }

bool BoolStat::Assign(const StatInput& value) {
  // Numbers are not converted: an input of 1 is refused, not read as true.
  const auto* b = std::get_if<bool>(&value.value);
  if (!b) RefuseInput(value);
  if (*b == Current.Get()) return false;
  Current = *b;
  return BaseStat::Assign(value);
}

void StringStat::Reconstruct(const std::string&) {}

bool StringStat::Assign(const StatInput& value) {
  // Character literals also arrive here as std::string, converted by StatInput::From.
  const auto* s = std::get_if<std::string>(&value.value);
  if (!s) RefuseInput(value);
  if (*s == Current.Get()) return false;
  Current.Set(*s);
  return BaseStat::Assign(value);
}

}  // namespace Orvanta::Plugins::OrvStats::Models
