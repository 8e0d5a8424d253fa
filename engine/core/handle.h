#pragma once
// Handles that can tell when their object is gone.
//
// Every scene object and component owns a small shared "life" record that is marked dead when
// the object is really destroyed (at the end of the frame in which Destroy was called). A Handle
// shares that record, so `if (handle)` answers "does it still exist?" long after the object's
// memory has been freed.

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

#include "engine/core/block_pool.h"

namespace engine {

namespace detail {
struct Life {
  bool alive = true;
};
}  // namespace detail

// Base of everything a Handle can point at. Objects and their life records come from the block
// pool, so a scene's objects lie together in memory (see block_pool.h).
class Object {
 public:
  Object() : life_(std::allocate_shared<detail::Life>(detail::PoolAllocator<detail::Life>{})) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() { life_->alive = false; }

  static void* operator new(std::size_t bytes) { return detail::PoolAllocate(bytes); }
  static void operator delete(void* p, std::size_t bytes) noexcept { detail::PoolFree(p, bytes); }
  // Over-aligned types keep the general allocator.
  static void* operator new(std::size_t bytes, std::align_val_t a) { return ::operator new(bytes, a); }
  static void operator delete(void* p, std::size_t bytes, std::align_val_t a) noexcept { ::operator delete(p, bytes, a); }

  const std::shared_ptr<detail::Life>& life() const { return life_; }

 protected:
  // Marks this object as gone for every handle, before its memory is released.
  void MarkDead() { life_->alive = false; }

 private:
  std::shared_ptr<detail::Life> life_;
};

template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(std::nullptr_t) {}
  Handle(T* p) : life_(p ? p->life() : nullptr), ptr_(p) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Handle(const Handle<U>& o) : life_(o.life_), ptr_(o.ptr_) {}

  // The object, or nullptr when it no longer exists (or the handle is empty).
  T* get() const { return life_ && life_->alive ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  // Identity, whether alive or not.
  template <class U>
  bool operator==(const Handle<U>& o) const {
    return static_cast<const void*>(ptr_) == static_cast<const void*>(o.ptr_) && life_ == o.life_;
  }
  void reset() {
    life_.reset();
    ptr_ = nullptr;
  }

 private:
  template <class U>
  friend class Handle;
  std::shared_ptr<detail::Life> life_;
  T* ptr_ = nullptr;
};

// True when the object behind h still exists.
template <class T>
bool Exists(const Handle<T>& h) {
  return static_cast<bool>(h);
}

}  // namespace engine
