#pragma once
// The errors of the stats store, and the short type names its messages use.

#include <stdexcept>
#include <string>
#include <typeindex>

namespace Orvanta::Plugins::OrvStats::Models {

// A stat asked for, or given, a value of a type it does not hold.
class InvalidCastException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A key that is not in the stats dictionary.
class KeyNotFoundException : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// A non-numeric type asked for its minimum or maximum.
class CustomStatException : public std::runtime_error {
 public:
  explicit CustomStatException(std::type_index type);
};

// The short name of a value type as messages show it: "Int32", "Single", "Int64", "Boolean",
// "String", "DateTime"; other types by their unqualified class name.
std::string ShortTypeName(std::type_index type);

}  // namespace Orvanta::Plugins::OrvStats::Models
