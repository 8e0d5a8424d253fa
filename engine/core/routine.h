#pragma once
// Routines: resumable functions driven once per frame by the world's scheduler.
//
//   engine::Routine Blink(int times) {
//     for (int i = 0; i < times; ++i) {
//       co_yield engine::WaitForSeconds{0.5f};   // scaled game time
//       co_yield nullptr;                         // next frame
//     }
//   }
//   component.StartRoutine(Blink(3));
//
// A Routine is also a plain step sequence: MoveNext() runs it to its next yield and Current() is
// what it yielded, so a routine can drive another one step by step and pass its waits on.
// Each routine remembers the function that produced it (class and function name).
//
// Beware of GCC 12: a lambda that captures a non-trivial value by copy, written inside the
// co_yield expression itself (co_yield WaitUntil{[ptr] { ... }}), is destroyed twice. Build such
// a wait in a named variable first and yield that, or capture by reference.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#if defined(__has_include)
#if __has_include(<source_location>)
#include <source_location>
#endif
#endif
#include <type_traits>

// How a routine learns its origin. With std::source_location the promise reads the coroutine's
// full signature. Without it (clang before 15 has no __builtin_source_location) the function name
// comes from __builtin_FUNCTION and the declaring class from the object a member routine passes
// to its promise first; a free routine whose first parameter is a class object then reads as a
// member of that class, and a static member routine as a free one.
#if defined(__cpp_lib_source_location)
#define ENGINE_ROUTINE_ORIGIN_FROM_SOURCE_LOCATION 1
#elif defined(__has_builtin)
#if __has_builtin(__builtin_FUNCTION)
#define ENGINE_ROUTINE_ORIGIN_FROM_BUILTIN_FUNCTION 1
#endif
#endif
#if !defined(ENGINE_ROUTINE_ORIGIN_FROM_SOURCE_LOCATION) && !defined(ENGINE_ROUTINE_ORIGIN_FROM_BUILTIN_FUNCTION)
#error "routines need std::source_location or __builtin_FUNCTION: keyed routines derive their keys from the origin"
#endif

namespace engine {

class Routine;
struct RoutineState;

namespace detail {
// The compiler's spelling of a function that names T in its signature.
template <class T>
const char* TypeSpelling() {
  return __PRETTY_FUNCTION__;
}
}  // namespace detail

// Resume in the next frame (also what `co_yield nullptr` means).
struct NextFrame {};
// Resume in the first frame in which at least `seconds` of scaled game time have passed.
struct WaitForSeconds {
  float seconds = 0;
};
// Resume in the first frame in which at least `seconds` of real time have passed (ignores time scale).
struct WaitForSecondsRealtime {
  float seconds = 0;
};
// Resume in the first frame (after this one) in which the predicate returns true.
struct WaitUntil {
  std::function<bool()> predicate;
};
// Resume in the first frame (after this one) in which the predicate returns false.
struct WaitWhile {
  std::function<bool()> predicate;
};
// Resume at the end of the current frame, after rendering.
struct WaitForEndOfFrame {};
// Resume after the next fixed physics step.
struct WaitForFixedUpdate {};

// A wait whose keep-waiting test runs once per frame.
class CustomYieldInstruction {
 public:
  virtual ~CustomYieldInstruction() = default;
  // True while the routine must keep waiting.
  virtual bool keepWaiting() = 0;
};

// Handle of a routine started on the scheduler; yield it to wait until that routine ends.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::weak_ptr<RoutineState> s) : state_(std::move(s)) {}
  // True while the routine has neither finished nor been stopped.
  bool Running() const;
  bool operator==(const RoutineHandle& o) const { return !state_.owner_before(o.state_) && !o.state_.owner_before(state_); }
  const std::weak_ptr<RoutineState>& state() const { return state_; }

 private:
  std::weak_ptr<RoutineState> state_;
};

using YieldInstruction = std::variant<NextFrame, WaitForSeconds, WaitForSecondsRealtime, WaitUntil, WaitWhile,
                                      WaitForEndOfFrame, WaitForFixedUpdate, std::shared_ptr<Routine>,
                                      std::shared_ptr<CustomYieldInstruction>, RoutineHandle>;

// Which function produced a routine, parsed from its signature.
struct RoutineOrigin {
  std::string function;        // the producing function as the compiler spells it
  std::string declaringClass;  // "Foo" for Foo::Bar(); empty for free functions and lambdas
  std::string name;            // "Bar"

  static RoutineOrigin Parse(const char* prettyFunction);
};

class Routine {
 public:
  struct promise_type {
#if defined(ENGINE_ROUTINE_ORIGIN_FROM_SOURCE_LOCATION)
    promise_type(std::source_location where = std::source_location::current())
        : origin(where.function_name()) {}
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
#else
    promise_type() = default;
    // A member routine passes its object first.
    template <class Self, class... Rest>
      requires std::is_class_v<Self>
    promise_type(Self&, Rest&...) : self(detail::TypeSpelling<std::remove_cv_t<Self>>()) {}
    // The default argument is read where the coroutine is, so it names the routine function.
    Routine get_return_object(const char* function = __builtin_FUNCTION()) {
      origin = function;
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
#endif
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    std::suspend_always yield_value(std::nullptr_t) { return Set(NextFrame{}); }
    std::suspend_always yield_value(Routine&& inner);
    template <class T>
      requires std::is_constructible_v<YieldInstruction, T&&>
    std::suspend_always yield_value(T&& instruction) {
      return Set(YieldInstruction(std::forward<T>(instruction)));
    }
    template <class T>
      requires std::is_base_of_v<CustomYieldInstruction, T>
    std::suspend_always yield_value(std::shared_ptr<T> wait) {
      return Set(std::shared_ptr<CustomYieldInstruction>(std::move(wait)));
    }
    std::suspend_always Set(YieldInstruction i) {
      current = std::move(i);
      return {};
    }

    const char* origin = "";
#if defined(ENGINE_ROUTINE_ORIGIN_FROM_BUILTIN_FUNCTION)
    const char* self = nullptr;  // TypeSpelling of the declaring class, when known
#endif
    YieldInstruction current;
    std::exception_ptr error;
  };

  Routine() = default;
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Routine() { Destroy(); }

  // True for a routine that came from a routine function (false when default-constructed).
  explicit operator bool() const { return static_cast<bool>(h_); }
  // Runs to the next yield; false when the routine has ended. Rethrows what the routine threw.
  bool MoveNext();
  // What the last step yielded.
  const YieldInstruction& Current() const { return h_.promise().current; }
  // Takes what the last step yielded, leaving NextFrame in its place.
  YieldInstruction TakeCurrent() { return std::exchange(h_.promise().current, NextFrame{}); }
  bool Done() const { return !h_ || h_.done(); }
  // Where this routine came from; empty fields for a default-constructed routine.
  RoutineOrigin Origin() const;

 private:
  explicit Routine(std::coroutine_handle<promise_type> h) : h_(h) {}
  void Destroy() {
    if (h_) h_.destroy();
    h_ = {};
  }
  std::coroutine_handle<promise_type> h_;
};

inline std::suspend_always Routine::promise_type::yield_value(Routine&& inner) {
  return Set(std::make_shared<Routine>(std::move(inner)));
}

}  // namespace engine
