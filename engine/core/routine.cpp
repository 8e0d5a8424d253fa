#include "engine/core/routine.h"

#include <string_view>
#include <vector>

namespace engine {

bool Routine::MoveNext() {
  if (!h_ || h_.done()) return false;
  h_.resume();
  if (h_.promise().error) {
    std::exception_ptr e = std::exchange(h_.promise().error, nullptr);
    std::rethrow_exception(e);
  }
  return !h_.done();
}

namespace {
#if defined(ENGINE_ROUTINE_ORIGIN_FROM_BUILTIN_FUNCTION)
// The type inside a TypeSpelling: "... [T = ns::Foo]" (clang) or "... [with T = ns::Foo]" (GCC).
std::string_view SpelledType(std::string_view pretty) {
  std::size_t eq = pretty.find("T = ");
  if (eq == std::string_view::npos || pretty.empty() || pretty.back() != ']') return {};
  return pretty.substr(eq + 4, pretty.size() - 1 - (eq + 4));
}
#endif
}  // namespace

RoutineOrigin Routine::Origin() const {
  if (!h_) return {};
#if defined(ENGINE_ROUTINE_ORIGIN_FROM_BUILTIN_FUNCTION)
  // Rebuilt in the shape the parser reads: "ns::Foo::Bar()" for members, "Bar()" for the rest.
  const promise_type& p = h_.promise();
  std::string_view function = p.origin;
  std::string_view cls = p.self ? SpelledType(p.self) : std::string_view();
  if (cls.empty() && function == "operator()") return RoutineOrigin::Parse("<lambda()>()");
  std::string signature = cls.empty() ? std::string(function) : std::string(cls) + "::" + std::string(function);
  return RoutineOrigin::Parse((signature + "()").c_str());
#else
  return RoutineOrigin::Parse(h_.promise().origin);
#endif
}

namespace {
std::string StripTemplateArgs(std::string_view s) {
  std::size_t lt = s.find('<');
  return std::string(lt == std::string_view::npos ? s : s.substr(0, lt));
}
}  // namespace

RoutineOrigin RoutineOrigin::Parse(const char* prettyFunction) {
  RoutineOrigin o;
  if (!prettyFunction) return o;
  o.function = prettyFunction;
  std::string_view s = o.function;
  if (auto w = s.find(" [with "); w != std::string_view::npos) s = s.substr(0, w);
  if (s.find("<lambda") != std::string_view::npos) {
    o.name = "<lambda>";
    return o;
  }
  std::size_t close = s.rfind(')');
  if (close == std::string_view::npos) return o;
  // Walk back to the '(' that opens the parameter list.
  int depth = 0;
  std::size_t open = std::string_view::npos;
  for (std::size_t i = close + 1; i-- > 0;) {
    if (s[i] == ')') ++depth;
    if (s[i] == '(' && --depth == 0) {
      open = i;
      break;
    }
  }
  if (open == std::string_view::npos || open == 0) return o;
  // The qualified name runs back to the blank that ends the return type (outside template args).
  std::size_t begin = 0;
  depth = 0;
  for (std::size_t i = open; i-- > 0;) {
    char c = s[i];
    if (c == '>') ++depth;
    if (c == '<') --depth;
    if (c == ' ' && depth == 0) {
      begin = i + 1;
      break;
    }
  }
  std::string_view qualified = s.substr(begin, open - begin);
  std::vector<std::string_view> parts;
  depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < qualified.size(); ++i) {
    char c = qualified[i];
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (depth == 0 && c == ':' && i + 1 < qualified.size() && qualified[i + 1] == ':') {
      parts.push_back(qualified.substr(start, i - start));
      start = i + 2;
      ++i;
    }
  }
  parts.push_back(qualified.substr(start));
  o.name = StripTemplateArgs(parts.back());
  // An anonymous namespace is not a class.
  if (parts.size() >= 2 && parts[parts.size() - 2].front() != '{' && parts[parts.size() - 2].front() != '(')
    o.declaringClass = StripTemplateArgs(parts[parts.size() - 2]);
  return o;
}

}  // namespace engine
