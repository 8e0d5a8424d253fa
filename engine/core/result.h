#pragma once
// The outcome of an operation that can fail with messages: the value, or the errors that prevented it.

#include <string>
#include <vector>

namespace engine {

template <class T>
struct Result {
  T value{};
  std::vector<std::string> errors;
  bool ok() const { return errors.empty(); }
  explicit operator bool() const { return ok(); }
  // All errors, one per line.
  std::string ErrorText() const {
    std::string out;
    for (const auto& e : errors) out += (out.empty() ? "" : "\n") + e;
    return out;
  }
};

}  // namespace engine
