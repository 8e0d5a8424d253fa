#pragma once
// Typed stats: each holds one value (numbers also a minimum and maximum) masked in memory, clamps
// what it is given, marks itself dirty on every real change and then raises Changed.

#include <any>
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeindex>
#include <variant>

#include "engine/core/event.h"
#include "engine/datetime/datetime.h"
#include "engine/storage/obscured_value.h"
#include "game/flow/stats/stat_errors.h"

namespace Orvanta::Plugins::OrvStats::Models {

// A value handed to Set, before the stat converts it: integers widen to 64 bits, floating point
// to double, texts to std::string; anything else travels as is.
struct StatInput {
  std::variant<std::int64_t, double, engine::DateTime, bool, std::string, std::any> value;

  template <class T>
  static StatInput From(const T& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
      return {v};
    } else if constexpr (std::is_integral_v<D> && std::is_unsigned_v<D> && sizeof(D) >= sizeof(std::int64_t)) {
      return {static_cast<std::int64_t>(v > static_cast<D>(INT64_MAX) ? INT64_MAX : v)};
    } else if constexpr (std::is_integral_v<D>) {
      return {static_cast<std::int64_t>(v)};
    } else if constexpr (std::is_floating_point_v<D>) {
      return {static_cast<double>(v)};
    } else if constexpr (std::is_same_v<D, engine::DateTime>) {
      return {v};
    } else if constexpr (std::is_convertible_v<const T&, std::string>) {
      return {std::string(v)};
    } else {
      return {std::any(v)};
    }
  }
};

class BaseStat {
 public:
  virtual ~BaseStat() = default;

  // Raised once for every real change of the value.
  engine::Event<> Changed;

  bool IsDirty() const { return _isDirty; }
  // Stores the flag; turning it on raises Changed.
  void SetIsDirty(bool value);

  // The value as T; InvalidCastException when T is not the stat's type.
  template <class T>
  T Get() const {
    ValidateType(typeid(T));
    return std::any_cast<T>(Boxed());
  }
  // Gives the stat a new value (converted and clamped by the kind); true when it changed.
  // InvalidCastException for a value the kind cannot take.
  template <class T>
  bool Set(const T& value) {
    return Assign(StatInput::From(value));
  }

  // The type Get and Set work with.
  virtual std::type_index GetStatType() const = 0;
  // Throws InvalidCastException when `type` is not GetStatType().
  virtual void ValidateType(std::type_index type) const;
  // The value as log lines show it.
  virtual std::string ToText() const = 0;

 protected:
  // The current value boxed as GetStatType().
  virtual std::any Boxed() const = 0;
  // The kind's Set; this base only marks the stat dirty and reports a change.
  virtual bool Assign(const StatInput& value);
  // Throws the cast error for a value `value` that this stat cannot take.
  [[noreturn]] void RefuseInput(const StatInput& value) const;

 private:
  bool _isDirty = false;
};

// 32-bit integer stat.
class IntStat : public BaseStat {
 public:
  IntStat(int min, int max, int current) : Min(min), Max(max), Current(current) {}
  // Starts at min.
  IntStat(int min, int max) : IntStat(min, max, min) {}
  engine::storage::ObscuredValue<int> Min, Max, Current;
  std::type_index GetStatType() const override { return typeid(int); }
  std::string ToText() const override { return std::to_string(Current.Get()); }

 protected:
  std::any Boxed() const override { return Current.Get(); }
  bool Assign(const StatInput& value) override;
};

// 32-bit float stat.
class FloatStat : public BaseStat {
 public:
  FloatStat(float min, float max, float current) : Min(min), Max(max), Current(current) {}
  FloatStat(float min, float max) : FloatStat(min, max, min) {}
  engine::storage::ObscuredValue<float> Min, Max, Current;
  std::type_index GetStatType() const override { return typeid(float); }
  std::string ToText() const override;

 protected:
  std::any Boxed() const override { return Current.Get(); }
  bool Assign(const StatInput& value) override;
};

// 64-bit integer stat.
class LongStat : public BaseStat {
 public:
  LongStat(std::int64_t min, std::int64_t max, std::int64_t current) : Min(min), Max(max), Current(current) {}
  LongStat(std::int64_t min, std::int64_t max) : LongStat(min, max, min) {}
  engine::storage::ObscuredValue<std::int64_t> Min, Max, Current;
  std::type_index GetStatType() const override { return typeid(std::int64_t); }
  std::string ToText() const override { return std::to_string(Current.Get()); }

 protected:
  std::any Boxed() const override { return Current.Get(); }
  bool Assign(const StatInput& value) override;
};

// Date-time stat, held as a tick count; the bounds are the whole date range.
class DateStat : public BaseStat {
 public:
  explicit DateStat(std::int64_t currentTicks) : Current(currentTicks) {}
  DateStat() : DateStat(engine::DateTime::MinTicks) {}
  engine::storage::ObscuredValue<std::int64_t> Min{engine::DateTime::MinTicks}, Max{engine::DateTime::MaxTicks}, Current;
  std::type_index GetStatType() const override { return typeid(engine::DateTime); }
  // The invariant "G" form.
  std::string ToText() const override;

 protected:
  std::any Boxed() const override { return engine::DateTime(Current.Get()); }
  bool Assign(const StatInput& value) override;
};

class BoolStat : public BaseStat {
 public:
  explicit BoolStat(bool current) : Current(current) {}
  engine::storage::ObscuredValue<bool> Current;
  std::type_index GetStatType() const override { return typeid(bool); }
  std::string ToText() const override { return Current.Get() ? "True" : "False"; }

 protected:
  std::any Boxed() const override { return Current.Get(); }
  bool Assign(const StatInput& value) override;
};

class StringStat : public BaseStat {
 public:
  explicit StringStat(std::string_view current) : Current(current) {}
  engine::storage::ObscuredString Current;
  std::type_index GetStatType() const override { return typeid(std::string); }
  std::string ToText() const override { return Current.Get(); }
  // Rebuilds what the text describes (collections); nothing for a plain text.
  virtual void Reconstruct(const std::string& value);
  // True for the kinds that keep a collection as JSON text in Current.
  virtual bool HoldsCollection() const { return false; }

 protected:
  std::any Boxed() const override { return Current.Get(); }
  bool Assign(const StatInput& value) override;
};

}  // namespace Orvanta::Plugins::OrvStats::Models
