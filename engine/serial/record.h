#pragma once
// Plain records to compact JSON and back.
//
// A record declares its members once, in the order they are written:
//
//   struct LevelProgress {
//     int level = 0;
//     std::string status;
//     std::vector<double> times;
//     std::optional<std::string> note;
//     static constexpr auto SerialMembers() {
//       return serial::Members(serial::Member("level", &LevelProgress::level),
//                              serial::Member("status", &LevelProgress::status),
//                              serial::Member("times", &LevelProgress::times),
//                              serial::Member("note", &LevelProgress::note));
//     }
//   };
//   Result<std::string> text = serial::ToJson(progress);  // {"level":3,"status":"ok",...}
//   Result<LevelProgress> back = serial::FromJson<LevelProgress>(text.value);
//
// Written form: no spaces; members in declaration order; doubles in the shortest form that reads
// back to the same bits, always with a "." or an exponent so that readers telling integers from
// doubles by the text see a double ("1.0", "1.0e-300"); floats in their own shortest form; strings
// with quotes, backslashes and control characters escaped and valid UTF-8 kept as it is (a byte
// that is not part of valid UTF-8 becomes U+FFFD); empty optionals as null; unordered maps with
// their keys sorted, so equal values give equal text.
//
// NaN and infinities are refused: ToJson fails and names the member, since JSON has no number for
// them and null would read back as a different value. FromJson refuses them too (1e999).
//
// Reading: the text must be one JSON value of the record's shape. A member missing from the text
// keeps its default (older saves lack newer members); unknown members are ignored; a value of the
// wrong type, an integer out of its type's range, a fraction for an integer, or malformed text
// fails with the member's path ("times[2]: expected a number, got string").
//
// Supported: bool, integers, float, double, enums (as their underlying integer), std::string,
// records, std::vector, std::optional, and std::map / std::unordered_map with std::string keys,
// nested freely. A module adds a type by specialising serial::Codec<T> (Write and Read below).

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/result.h"

namespace engine::serial {

using Json = nlohmann::ordered_json;

// One declared member: its JSON name and where it lives in the record.
template <class C, class T>
struct MemberRef {
  const char* name;
  T C::*pointer;
};

// Declares a member named `name` (the JSON member name, written as given).
template <class C, class T>
constexpr MemberRef<C, T> Member(const char* name, T C::*pointer) {
  return {name, pointer};
}

// The member list a record returns from its static SerialMembers().
template <class... M>
constexpr std::tuple<M...> Members(M... members) {
  return std::tuple<M...>(members...);
}

template <class T>
concept Record = requires { T::SerialMembers(); };

// What went wrong and where; the path is built while unwinding, innermost last.
struct Failure {
  std::string path;
  std::string message;
  // Text for the caller: "path: message", or the message alone at the top.
  std::string Text() const { return path.empty() ? message : path + ": " + message; }
};

template <class T>
struct Codec;

namespace detail {

// The type name a reader shows in "expected X, got Y".
inline const char* JsonKind(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "number";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "invalid";
  }
}

inline bool Expected(const char* what, const Json& j, Failure& f) {
  f.message = std::string("expected ") + what + ", got " + JsonKind(j);
  return false;
}

// Prefixes the failure's path with a member name or an index, as the failure unwinds.
inline bool InMember(std::string_view name, Failure& f) {
  f.path = f.path.empty() || f.path.front() == '[' ? std::string(name) + f.path : std::string(name) + "." + f.path;
  return false;
}
inline bool AtIndex(std::size_t i, Failure& f) {
  f.path = "[" + std::to_string(i) + "]" + (f.path.empty() || f.path.front() == '[' ? "" : ".") + f.path;
  return false;
}

// Appends s as a JSON string literal.
void WriteString(std::string& out, std::string_view s);

// Appends a finite double or float in the shortest round-trip form with a "." or exponent.
template <class F>
void WriteFloat(std::string& out, F value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;  // 64 bytes hold any shortest float or double
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  if (text.find_first_of(".e") == std::string_view::npos) {
    out += text;
    out += ".0";
  } else if (text.find('.') == std::string_view::npos) {
    std::size_t e = text.find('e');
    out += text.substr(0, e);
    out += ".0";
    out += text.substr(e);
  } else {
    out += text;
  }
}

}  // namespace detail

// ---- codecs: Write appends the JSON text of a value; Read fills a value from parsed JSON.
// Both return false and fill the Failure on error.

template <>
struct Codec<bool> {
  static bool Write(std::string& out, bool v, Failure&) {
    out += v ? "true" : "false";
    return true;
  }
  static bool Read(const Json& j, bool& v, Failure& f) {
    if (!j.is_boolean()) return detail::Expected("bool", j, f);
    v = j.get<bool>();
    return true;
  }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
  static bool Write(std::string& out, T v, Failure&) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    out.append(buf, end);
    return true;
  }
  static bool Read(const Json& j, T& v, Failure& f) {
    if (j.is_number_unsigned()) {
      auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return OutOfRange(j, f);
      v = static_cast<T>(u);
      return true;
    }
    if (j.is_number_integer()) {
      auto i = j.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (i < 0) return OutOfRange(j, f);
        if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return OutOfRange(j, f);
      } else {
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          return OutOfRange(j, f);
      }
      v = static_cast<T>(i);
      return true;
    }
    return detail::Expected("an integer", j, f);
  }

 private:
  static bool OutOfRange(const Json& j, Failure& f) {
    f.message = j.dump() + " is out of range for this integer";
    return false;
  }
};

template <class T>
  requires std::is_floating_point_v<T>
struct Codec<T> {
  static bool Write(std::string& out, T v, Failure& f) {
    if (!std::isfinite(v)) {
      f.message = "not a finite number (NaN and infinities have no JSON form)";
      return false;
    }
    detail::WriteFloat(out, v);
    return true;
  }

 private:
  // The least magnitude that rounds to infinity in T: its maximum plus half a unit in the last place.
  static double Limit() {
    using L = std::numeric_limits<T>;
    if constexpr (std::is_same_v<T, float>)
      return static_cast<double>(L::max()) + std::ldexp(1.0, L::max_exponent - L::digits - 1);
    else
      return std::numeric_limits<double>::infinity();
  }

 public:
  static bool Read(const Json& j, T& v, Failure& f) {
    if (!j.is_number()) return detail::Expected("a number", j, f);
    double d = j.get<double>();
    if (!std::isfinite(d) || std::fabs(d) >= Limit()) {
      f.message = "number out of range";
      return false;
    }
    v = static_cast<T>(d);
    return true;
  }
};

template <class T>
  requires std::is_enum_v<T>
struct Codec<T> {
  using U = std::underlying_type_t<T>;
  static bool Write(std::string& out, T v, Failure& f) { return Codec<U>::Write(out, static_cast<U>(v), f); }
  static bool Read(const Json& j, T& v, Failure& f) {
    U u{};
    if (!Codec<U>::Read(j, u, f)) return false;
    v = static_cast<T>(u);
    return true;
  }
};

template <>
struct Codec<std::string> {
  static bool Write(std::string& out, const std::string& v, Failure&) {
    detail::WriteString(out, v);
    return true;
  }
  static bool Read(const Json& j, std::string& v, Failure& f) {
    if (!j.is_string()) return detail::Expected("a string", j, f);
    v = j.get_ref<const std::string&>();
    return true;
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool Write(std::string& out, const std::optional<T>& v, Failure& f) {
    if (!v) {
      out += "null";
      return true;
    }
    return Codec<T>::Write(out, *v, f);
  }
  static bool Read(const Json& j, std::optional<T>& v, Failure& f) {
    if (j.is_null()) {
      v.reset();
      return true;
    }
    T inner{};
    if (!Codec<T>::Read(j, inner, f)) return false;
    v = std::move(inner);
    return true;
  }
};

template <class T, class A>
struct Codec<std::vector<T, A>> {
  static bool Write(std::string& out, const std::vector<T, A>& v, Failure& f) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      if (!Codec<T>::Write(out, v[i], f)) return detail::AtIndex(i, f);
    }
    out += ']';
    return true;
  }
  static bool Read(const Json& j, std::vector<T, A>& v, Failure& f) {
    if (!j.is_array()) return detail::Expected("an array", j, f);
    v.clear();
    v.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      T e{};
      if (!Codec<T>::Read(j[i], e, f)) return detail::AtIndex(i, f);
      v.push_back(std::move(e));
    }
    return true;
  }
};

namespace detail {
template <class Map>
bool WriteEntries(std::string& out, const std::vector<const typename Map::value_type*>& entries, Failure& f) {
  using V = typename Map::mapped_type;
  out += '{';
  bool first = true;
  for (const auto* e : entries) {
    if (!first) out += ',';
    first = false;
    WriteString(out, e->first);
    out += ':';
    if (!Codec<V>::Write(out, e->second, f)) return InMember(e->first, f);
  }
  out += '}';
  return true;
}
template <class Map>
bool ReadEntries(const Json& j, Map& m, Failure& f) {
  if (!j.is_object()) return Expected("an object", j, f);
  m.clear();
  for (auto it = j.begin(); it != j.end(); ++it) {
    typename Map::mapped_type value{};
    if (!Codec<typename Map::mapped_type>::Read(it.value(), value, f)) return InMember(it.key(), f);
    m.insert_or_assign(it.key(), std::move(value));
  }
  return true;
}
}  // namespace detail

template <class V, class C, class A>
struct Codec<std::map<std::string, V, C, A>> {
  using Map = std::map<std::string, V, C, A>;
  static bool Write(std::string& out, const Map& m, Failure& f) {
    std::vector<const typename Map::value_type*> entries;
    entries.reserve(m.size());
    for (const auto& e : m) entries.push_back(&e);
    return detail::WriteEntries<Map>(out, entries, f);
  }
  static bool Read(const Json& j, Map& m, Failure& f) { return detail::ReadEntries(j, m, f); }
};

template <class V, class H, class E, class A>
struct Codec<std::unordered_map<std::string, V, H, E, A>> {
  using Map = std::unordered_map<std::string, V, H, E, A>;
  static bool Write(std::string& out, const Map& m, Failure& f) {
    std::vector<const typename Map::value_type*> entries;
    entries.reserve(m.size());
    for (const auto& e : m) entries.push_back(&e);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    return detail::WriteEntries<Map>(out, entries, f);
  }
  static bool Read(const Json& j, Map& m, Failure& f) { return detail::ReadEntries(j, m, f); }
};

template <Record R>
struct Codec<R> {
  static bool Write(std::string& out, const R& r, Failure& f) {
    out += '{';
    bool first = true;
    bool ok = std::apply([&](const auto&... m) { return (WriteMember(out, r, m, first, f) && ...); },
                         R::SerialMembers());
    if (!ok) return false;
    out += '}';
    return true;
  }
  static bool Read(const Json& j, R& r, Failure& f) {
    if (!j.is_object()) return detail::Expected("an object", j, f);
    return std::apply([&](const auto&... m) { return (ReadMember(j, r, m, f) && ...); }, R::SerialMembers());
  }

 private:
  template <class T>
  static bool WriteMember(std::string& out, const R& r, const MemberRef<R, T>& m, bool& first, Failure& f) {
    if (!first) out += ',';
    first = false;
    detail::WriteString(out, m.name);
    out += ':';
    return Codec<T>::Write(out, r.*m.pointer, f) || detail::InMember(m.name, f);
  }
  template <class T>
  static bool ReadMember(const Json& j, R& r, const MemberRef<R, T>& m, Failure& f) {
    auto it = j.find(m.name);
    if (it == j.end()) return true;
    return Codec<T>::Read(*it, r.*m.pointer, f) || detail::InMember(m.name, f);
  }
};

// ---- entry points

// Appends the compact JSON of value to out; false (out unspecified) with the failure on error.
template <class T>
bool AppendJson(std::string& out, const T& value, Failure& failure) {
  return Codec<T>::Write(out, value, failure);
}

// The compact JSON of value, or the error that prevented it (a NaN or an infinity).
template <class T>
Result<std::string> ToJson(const T& value) {
  Result<std::string> result;
  Failure f;
  if (!Codec<T>::Write(result.value, value, f)) {
    result.value.clear();
    result.errors.push_back(f.Text());
  }
  return result;
}

// Parses text; nullopt with the parser's message in failure when it is not one JSON value.
std::optional<Json> Parse(std::string_view text, Failure& failure);

// Reads text into `into` (members missing from the text keep their values); false with the
// failure on error, `into` then partly filled.
template <class T>
bool ReadJson(std::string_view text, T& into, Failure& failure) {
  std::optional<Json> j = Parse(text, failure);
  return j && Codec<T>::Read(*j, into, failure);
}

// A T read from text (starting from T's defaults), or the error that prevented it.
template <class T>
Result<T> FromJson(std::string_view text) {
  Result<T> result;
  Failure f;
  if (!ReadJson(text, result.value, f)) {
    result.value = T{};
    result.errors.push_back(f.Text());
  }
  return result;
}

}  // namespace engine::serial
