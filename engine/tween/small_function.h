#pragma once
// A move-only callable with inline storage, for callbacks that are stored once and called often.
//
// Callables up to kInline bytes live inside the object, so storing the usual small lambda (a
// pointer or two of captures) allocates nothing, and moving it never allocates. Larger callables
// fall back to one heap block made at construction.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace engine {

template <class Sig, std::size_t kInline = 32>
class SmallFunction;

template <class R, class... Args, std::size_t kInline>
class SmallFunction<R(Args...), kInline> {
 public:
  SmallFunction() = default;
  SmallFunction(std::nullptr_t) {}

  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, SmallFunction> && std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
  SmallFunction(F&& f) {
    using D = std::decay_t<F>;
    if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D>) {
      if (!f) return;
    }
    if constexpr (sizeof(D) <= kInline && alignof(D) <= alignof(std::max_align_t) &&
                  std::is_nothrow_move_constructible_v<D>) {
      ::new (static_cast<void*>(buffer_)) D(std::forward<F>(f));
      invoke_ = [](void* p, Args... a) -> R { return (*static_cast<D*>(p))(std::forward<Args>(a)...); };
      manage_ = [](void* dst, void* src) {
        if (dst) ::new (dst) D(std::move(*static_cast<D*>(src)));
        static_cast<D*>(src)->~D();
      };
    } else {
      D* heap = new D(std::forward<F>(f));
      ::new (static_cast<void*>(buffer_)) D*(heap);
      invoke_ = [](void* p, Args... a) -> R { return (**static_cast<D**>(p))(std::forward<Args>(a)...); };
      manage_ = [](void* dst, void* src) {
        D* q = *static_cast<D**>(src);
        if (dst)
          ::new (dst) D*(q);
        else
          delete q;
      };
    }
  }

  SmallFunction(SmallFunction&& o) noexcept { MoveFrom(o); }
  SmallFunction& operator=(SmallFunction&& o) noexcept {
    if (this != &o) {
      Reset();
      MoveFrom(o);
    }
    return *this;
  }
  SmallFunction(const SmallFunction&) = delete;
  SmallFunction& operator=(const SmallFunction&) = delete;
  ~SmallFunction() { Reset(); }

  // Calls the stored callable; it must not be empty.
  R operator()(Args... a) { return invoke_(buffer_, std::forward<Args>(a)...); }
  explicit operator bool() const { return invoke_ != nullptr; }
  // Destroys the stored callable, leaving this empty.
  void Reset() {
    if (manage_) manage_(nullptr, buffer_);
    invoke_ = nullptr;
    manage_ = nullptr;
  }

 private:
  void MoveFrom(SmallFunction& o) {
    if (!o.invoke_) return;
    o.manage_(buffer_, o.buffer_);
    invoke_ = std::exchange(o.invoke_, nullptr);
    manage_ = std::exchange(o.manage_, nullptr);
  }

  alignas(std::max_align_t) unsigned char buffer_[kInline];
  R (*invoke_)(void*, Args...) = nullptr;
  void (*manage_)(void* dst, void* src) = nullptr;  // moves src into dst (or only destroys it when dst is null)
};

}  // namespace engine
