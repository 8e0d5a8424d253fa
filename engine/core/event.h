#pragma once
// Multicast events.
//
// Handlers run in subscription order. The same handler may be added twice and then runs twice.
// Remove takes away the most recent equal subscription. A raise calls exactly the handlers that
// were subscribed when it began: handlers that remove themselves or add others during a raise do
// not change that raise. Handlers are identified by (object, member function), by a plain
// function pointer, or by the token that Add returned.
//
// Subscribers that die first: when the subscriber is an engine object (a component, a scene object
// or its transform: anything with a life record) the subscription is bound to it. Once the
// object is gone its handlers are skipped, also later in a raise that is already running (an
// earlier handler may destroy it at once), and dropped from the list at the next raise or change.
// A handler may also destroy the event it was raised by. Everything else a handler
// touches must outlive the subscription or be removed in time; a ScopedConnection held by the
// subscriber does that on its own, and it is safe to release after the event itself is gone.
//
// A class that raises an event can hand out Sink() so that others subscribe without being able
// to raise or clear it.

#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/handle.h"

namespace engine {

// Identifies one subscription; 0 is never issued.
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
  bool hasMember = false;
  EventToken token = 0;

  template <class M>
  static HandlerId Of(const void* obj, M m) {
    static_assert(sizeof(M) <= 2 * sizeof(void*));
    HandlerId id;
    id.object = obj;
    std::memcpy(id.member.data(), &m, sizeof(M));
    id.hasMember = true;
    return id;
  }
  bool SameMember(const HandlerId& o) const { return hasMember && o.hasMember && member == o.member; }
};

// Engine objects and what lives and dies with one (a transform) have a life record.
template <class T>
concept HasLife = requires(const T& t) {
  { t.life() } -> std::convertible_to<const std::shared_ptr<Life>&>;
};

// The life record of an engine object, or nothing for other subscribers.
template <class T>
std::shared_ptr<const Life> LifeOf(T* obj) {
  if constexpr (HasLife<T>) {
    return obj ? obj->life() : nullptr;
  } else {
    return nullptr;
  }
}

// What a connection needs from an event of any signature.
class EventCore {
 public:
  virtual ~EventCore() = default;
  virtual bool RemoveToken(EventToken t) = 0;
};
}  // namespace detail

// Removes one subscription when it goes out of scope (or on Release). A released subscription is
// not called again, not even by a raise already under way, so a holder destroyed by an earlier
// handler is safe. Holds the event weakly: it may outlive the event. A component that keeps its
// connections as members is unsubscribed when it is destroyed.
class ScopedConnection {
 public:
  ScopedConnection() = default;
  ScopedConnection(std::weak_ptr<detail::EventCore> core, EventToken t, std::shared_ptr<detail::Life> link)
      : core_(std::move(core)), link_(std::move(link)), token_(t) {}
  ScopedConnection(ScopedConnection&& o) noexcept
      : core_(std::move(o.core_)), link_(std::move(o.link_)), token_(std::exchange(o.token_, 0)) {}
  ScopedConnection& operator=(ScopedConnection&& o) noexcept {
    if (this != &o) {
      Release();
      core_ = std::move(o.core_);
      link_ = std::move(o.link_);
      token_ = std::exchange(o.token_, 0);
    }
    return *this;
  }
  ScopedConnection(const ScopedConnection&) = delete;
  ScopedConnection& operator=(const ScopedConnection&) = delete;
  ~ScopedConnection() { Release(); }

  // Unsubscribes now; nothing when already released or the event is gone.
  void Release() {
    if (link_) link_->alive = false;
    if (auto core = core_.lock()) core->RemoveToken(token_);
    core_.reset();
    link_.reset();
    token_ = 0;
  }
  // Gives up the connection without unsubscribing; returns its token for Event::Remove.
  EventToken Detach() {
    core_.reset();
    link_.reset();
    return std::exchange(token_, 0);
  }
  // True while it still names a subscription of a living event.
  bool connected() const { return token_ != 0 && !core_.expired(); }

 private:
  std::weak_ptr<detail::EventCore> core_;
  std::shared_ptr<detail::Life> link_;
  EventToken token_ = 0;
};

template <class... Args>
class EventSink;

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() : core_(std::make_shared<Core>()) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Subscribes a callable; keep the token to remove it. A plain function pointer can also be
  // removed by passing the same pointer to Remove.
  template <class F>
    requires std::is_invocable_v<F&, Args...>
  EventToken Add(F&& f) {
    return core_->Push(EntryFor(std::forward<F>(f)));
  }
  // Subscribes a callable on behalf of `owner`: it is never called once owner is gone.
  template <class O, class F>
    requires detail::HasLife<O> && std::is_invocable_v<F&, Args...> &&
             (!std::is_member_pointer_v<std::decay_t<F>>)
  EventToken Add(O* owner, F&& f) {
    return core_->Push(EntryFor(owner, std::forward<F>(f)));
  }
  // Subscribes obj->fn. fn may be declared in a base of T, be const, and take its parameters by
  // value or by const reference. Bound to obj's life when obj is an engine object.
  template <class T, class M>
    requires std::is_member_function_pointer_v<M> && std::is_invocable_v<M, T*, Args...>
  EventToken Add(T* obj, M fn) {
    return core_->Push(EntryFor(obj, fn));
  }
  // Subscribes like Add and returns a connection that unsubscribes when it goes away.
  template <class... A>
  [[nodiscard]] ScopedConnection Connect(A&&... a) {
    Entry entry = EntryFor(std::forward<A>(a)...);
    auto link = std::make_shared<detail::Life>();
    entry.link = link;
    EventToken t = core_->Push(std::move(entry));
    return ScopedConnection(std::weak_ptr<detail::EventCore>(core_), t, std::move(link));
  }

  // Removes the subscription made with this token; false when there was none.
  bool Remove(EventToken t) { return core_->RemoveToken(t); }
  // Removes the most recent subscription of obj->fn; false when there was none.
  template <class T, class M>
    requires std::is_member_function_pointer_v<M>
  bool Remove(T* obj, M fn) {
    return core_->RemoveSame(detail::HandlerId::Of(obj, fn), detail::LifeOf(obj));
  }
  // Removes the most recent subscription of a plain function.
  template <class R, class... P>
  bool Remove(R (*fn)(P...)) {
    return core_->RemoveSame(detail::HandlerId::Of(nullptr, fn), nullptr);
  }

  // Calls every handler subscribed at this moment whose subscriber still exists, in order.
  void Raise(Args... args) const {
    if (!core_->list) return;
    // Entries an earlier raise found dead go now, while this event surely exists: a handler may
    // destroy the event, so a raise never touches it after the first call.
    if (core_->list->sawDead) core_->DropDead();
    std::shared_ptr<const List> snapshot = core_->list;
    if (!snapshot->guarded) {
      for (const Entry& e : *snapshot) e.handler(args...);
      return;
    }
    for (const Entry& e : *snapshot) {
      if (!Entry::Alive(e)) {
        snapshot->sawDead = true;
        continue;
      }
      e.handler(args...);
    }
  }
  void operator()(Args... args) const { Raise(std::forward<Args>(args)...); }

  // No handler whose subscriber still exists.
  bool empty() const { return size() == 0; }
  // Subscriptions whose subscriber still exists.
  std::size_t size() const {
    if (!core_->list) return 0;
    std::size_t n = 0;
    for (const Entry& e : *core_->list) n += Entry::Alive(e) ? 1 : 0;
    return n;
  }
  void Clear() { core_->list.reset(); }

  // The subscribing half of this event, for classes that raise it and let others listen.
  EventSink<Args...> Sink() { return EventSink<Args...>(*this); }

 private:
  struct Entry {
    detail::HandlerId id;
    std::shared_ptr<const detail::Life> life;  // the subscriber's; empty when not an engine object
    std::shared_ptr<const detail::Life> link;  // the connection's, when made by Connect
    Handler handler;
    static bool Alive(const Entry& e) { return (!e.life || e.life->alive) && (!e.link || e.link->alive); }
    bool guarded() const { return life || link; }
  };

  template <class F>
  static Entry EntryFor(F&& f) {
    Entry e;
    using D = std::decay_t<F>;
    if constexpr (std::is_pointer_v<D> && std::is_function_v<std::remove_pointer_t<D>>) {
      e.id = detail::HandlerId::Of(nullptr, static_cast<D>(f));
    }
    e.handler = Handler(std::forward<F>(f));
    return e;
  }
  template <class O, class F>
    requires detail::HasLife<O> && (!std::is_member_pointer_v<std::decay_t<F>>)
  static Entry EntryFor(O* owner, F&& f) {
    Entry e;
    e.life = detail::LifeOf(owner);
    e.handler = Handler(std::forward<F>(f));
    return e;
  }
  template <class T, class M>
    requires std::is_member_function_pointer_v<M>
  static Entry EntryFor(T* obj, M fn) {
    Entry e;
    e.id = detail::HandlerId::Of(obj, fn);
    e.life = detail::LifeOf(obj);
    e.handler = [obj, fn](Args... a) { std::invoke(fn, obj, std::forward<Args>(a)...); };
    return e;
  }
  struct List : std::vector<Entry> {
    using std::vector<Entry>::vector;
    bool guarded = false;          // some entry has a life record to check before its call
    mutable bool sawDead = false;  // a raise skipped an entry whose subscriber was gone
  };

  // Copy on write: a raise in progress keeps its own snapshot alive. Every copy leaves out the
  // entries of subscribers that are gone.
  struct Core final : detail::EventCore {
    std::shared_ptr<const List> list;

    std::shared_ptr<List> LiveCopy() const {
      auto next = std::make_shared<List>();
      if (list) {
        next->reserve(list->size() + 1);
        for (const Entry& e : *list)
          if (Entry::Alive(e)) {
            next->guarded = next->guarded || e.guarded();
            next->push_back(e);
          }
      }
      return next;
    }
    EventToken Push(Entry e) {
      EventToken t = e.id.token = detail::NextEventToken();
      auto next = LiveCopy();
      next->guarded = next->guarded || e.guarded();
      next->push_back(std::move(e));
      list = std::move(next);
      return t;
    }
    void DropDead() {
      if (list) list = LiveCopy();
    }
    bool RemoveToken(EventToken t) override {
      return EraseLast([t](const Entry& e) { return e.id.token == t; });
    }
    bool RemoveSame(const detail::HandlerId& id, const std::shared_ptr<const detail::Life>& life) {
      // An engine object is known by its life record, whichever base it is seen through.
      return EraseLast([&](const Entry& e) {
        return e.id.SameMember(id) && (life ? e.life == life : !e.life && e.id.object == id.object);
      });
    }
    template <class Pred>
    bool EraseLast(Pred matches) {
      if (!list) return false;
      for (std::size_t i = list->size(); i-- > 0;) {
        const Entry& e = (*list)[i];
        if (Entry::Alive(e) && matches(e)) {
          auto next = std::make_shared<List>(*list);
          next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
          list = std::move(next);
          return true;
        }
      }
      return false;
    }
  };

  std::shared_ptr<Core> core_;
};

// Subscription without raising: what a class exposes of an event it owns.
template <class... Args>
class EventSink {
 public:
  explicit EventSink(Event<Args...>& e) : event_(&e) {}
  // Same as Event::Add.
  template <class... A>
  EventToken Add(A&&... a) {
    return event_->Add(std::forward<A>(a)...);
  }
  // Same as Event::Connect.
  template <class... A>
  [[nodiscard]] ScopedConnection Connect(A&&... a) {
    return event_->Connect(std::forward<A>(a)...);
  }
  // Same as Event::Remove.
  template <class... A>
  bool Remove(A&&... a) {
    return event_->Remove(std::forward<A>(a)...);
  }

 private:
  Event<Args...>* event_;
};

}  // namespace engine
