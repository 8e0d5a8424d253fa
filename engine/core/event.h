#pragma once
// Multicast events.
//
// Handlers run in subscription order. The same handler may be added twice and then runs twice.
// Remove takes away the most recent equal subscription. A raise calls exactly the handlers that
// were subscribed when it began: handlers that remove themselves or add others during a raise do
// not change that raise. Handlers are identified by (object, member function), by a plain
// function pointer, or by the token that Add returned for a lambda.

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

// Identifies one lambda subscription; 0 is never issued.
using EventToken = std::uint64_t;

namespace detail {
inline EventToken NextEventToken() {
  static EventToken next = 0;
  return ++next;
}

// Identity of a handler: who (object or function) and which member, compared bytewise.
struct HandlerId {
  const void* object = nullptr;
  std::array<unsigned char, 2 * sizeof(void*)> member{};
  EventToken token = 0;

  template <class M>
  static HandlerId Of(const void* obj, M m) {
    static_assert(sizeof(M) <= 2 * sizeof(void*));
    HandlerId id;
    id.object = obj;
    std::memcpy(id.member.data(), &m, sizeof(M));
    return id;
  }
};
}  // namespace detail

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Subscribes a callable; keep the token to remove it. A plain function pointer can also be
  // removed by passing the same pointer to Remove.
  template <class F>
    requires std::is_invocable_v<F&, Args...>
  EventToken Add(F&& f) {
    detail::HandlerId id;
    using D = std::decay_t<F>;
    if constexpr (std::is_pointer_v<D> && std::is_function_v<std::remove_pointer_t<D>>) {
      id = detail::HandlerId::Of(nullptr, f);
    }
    id.token = detail::NextEventToken();
    Push(id, Handler(std::forward<F>(f)));
    return id.token;
  }
  // Subscribes obj->fn.
  template <class T, class R>
  void Add(T* obj, R (T::*fn)(Args...)) {
    Push(detail::HandlerId::Of(obj, fn), [obj, fn](Args... a) { (obj->*fn)(std::forward<Args>(a)...); });
  }
  // Removes the subscription made with this token; false when there was none.
  bool Remove(EventToken t) {
    return EraseWhere([t](const detail::HandlerId& e) { return e.token == t; });
  }
  // Removes the most recent subscription of obj->fn; false when there was none.
  template <class T, class R>
  bool Remove(T* obj, R (T::*fn)(Args...)) {
    return EraseSame(detail::HandlerId::Of(obj, fn));
  }
  // Removes the most recent subscription of a plain function.
  bool Remove(void (*fn)(Args...)) { return EraseSame(detail::HandlerId::Of(nullptr, fn)); }

  // Calls every handler subscribed at this moment, in order.
  void Raise(Args... args) const {
    std::shared_ptr<const List> snapshot = list_;
    if (!snapshot) return;
    for (const Entry& e : *snapshot) e.handler(args...);
  }
  void operator()(Args... args) const { Raise(std::forward<Args>(args)...); }

  bool empty() const { return !list_ || list_->empty(); }
  std::size_t size() const { return list_ ? list_->size() : 0; }
  void Clear() { list_.reset(); }

 private:
  struct Entry {
    detail::HandlerId id;
    Handler handler;
  };
  using List = std::vector<Entry>;

  // Copy on write: a raise in progress keeps its own snapshot alive.
  void Push(detail::HandlerId id, Handler h) {
    auto next = list_ ? std::make_shared<List>(*list_) : std::make_shared<List>();
    next->push_back({id, std::move(h)});
    list_ = std::move(next);
  }
  bool EraseSame(const detail::HandlerId& id) {
    return EraseWhere([&id](const detail::HandlerId& e) { return e.object == id.object && e.member == id.member; });
  }
  template <class Pred>
  bool EraseWhere(Pred matches) {
    if (!list_) return false;
    for (std::size_t i = list_->size(); i-- > 0;) {
      if (matches((*list_)[i].id)) {
        auto next = std::make_shared<List>(*list_);
        next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
        list_ = std::move(next);
        return true;
      }
    }
    return false;
  }

  std::shared_ptr<const List> list_;
};

// Removes a token subscription when it goes out of scope.
template <class... Args>
class ScopedConnection {
 public:
  ScopedConnection() = default;
  ScopedConnection(Event<Args...>& e, EventToken t) : event_(&e), token_(t) {}
  ScopedConnection(ScopedConnection&& o) noexcept : event_(std::exchange(o.event_, nullptr)), token_(o.token_) {}
  ScopedConnection& operator=(ScopedConnection&& o) noexcept {
    if (this != &o) {
      Release();
      event_ = std::exchange(o.event_, nullptr);
      token_ = o.token_;
    }
    return *this;
  }
  ~ScopedConnection() { Release(); }
  void Release() {
    if (event_) event_->Remove(token_);
    event_ = nullptr;
  }

 private:
  Event<Args...>* event_ = nullptr;
  EventToken token_ = 0;
};

}  // namespace engine
